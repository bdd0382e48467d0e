// A browser player and a desktop player in one room on one server started
// with one command: zembrolt-server serves the page (--web-root) and the
// rooms on one loopback port. Headless Chromium opens the page, which
// connects to the server it came from; Anna hosts a room through the menus.
// A native headless game (Ben) joins it by its id over ENet. Each sees the
// other's cat move, Ben's jump and meow reach the page, a chat line goes each
// way, and Anna (the master) kicks Ben, who lands in the menu. Last, the
// server hangs without closing its sockets, and the page must notice.
//
//   node tests/web/room-test.mjs PAGE_DIR GAME_BIN SERVER_BIN ARTIFACT_DIR
// Needs puppeteer-core (tests/web/package.json) and Chromium on PATH.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import dgram from 'node:dgram';
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';

const [pageDir, gameBin, serverBin, artifacts] = process.argv.slice(2);
if (!pageDir || !gameBin || !serverBin || !artifacts) {
  console.error('usage: node room-test.mjs PAGE_DIR GAME_BIN SERVER_BIN ARTIFACT_DIR');
  process.exit(2);
}
const require = createRequire(path.resolve(process.env.ZB_NODE_MODULES || 'build/web-test/node_modules') + '/');
const puppeteer = require('puppeteer-core');
fs.mkdirSync(artifacts, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zembrolt-room-test-'));
const assets = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../assets');

const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const chromium = (() => {
  for (const c of ['chromium', 'chromium-browser', 'google-chrome']) {
    try { return execFileSync('sh', ['-c', `command -v ${c}`]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH');
})();

async function freePort(udp) {
  if (udp) {
    const s = dgram.createSocket('udp4');
    await new Promise((r) => s.bind(0, '127.0.0.1', r));
    const port = s.address().port;
    s.close();
    return port;
  }
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const port = s.address().port;
  await new Promise((r) => s.close(r));
  return port;
}

/// A child process with its output in a log file; `exited` settles with its code.
function start(bin, args, log) {
  const out = fs.openSync(log, 'w');
  const child = spawn(bin, args, { stdio: ['ignore', out, out] });
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r(code ?? signal)));
  return child;
}
async function waitExit(child, ms) {
  let timer;
  const code = await Promise.race([child.exited, new Promise((r) => { timer = setTimeout(() => r('timed out'), ms); })]);
  clearTimeout(timer);  // a pending timer would keep node running after the test
  if (code === 'timed out') child.kill('SIGKILL');
  return code;
}
const readLines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '').split('\n')
  .filter((l) => l.startsWith('{')).map((l) => { try { return JSON.parse(l); } catch { return null; } })
  .filter((l) => l);
const remoteCat = (line, actor) => (line.catList || []).find((c) => !c.mine && c.owner === actor);
const travelled = (points) => points.length < 2 ? 0
  : Math.hypot(points.at(-1)[0] - points[0][0], points.at(-1)[2] - points[0][2]);

const udpPort = await freePort(true);
const webPort = await freePort(false);
const server = start(serverBin, ['--bind', '127.0.0.1', '--port', String(udpPort), '--admin-port', '0',
  '--ws-port', String(webPort), '--web-root', pageDir], path.join(work, 'server.log'));
let ben = null;
let browser = null;
let anna = null;  // the page's state lines, log lines, errors and WebSockets
let exitCode = 0;

const log = 'Level/HUD/Chat/Log/Text';
const ageGate = ['set PolicyCanvas/AgeGate/Card/AgePicker 30', 'click PolicyCanvas/AgeGate/Card/Ok', 'scene Menu'];
// Anna, in the page: hosts through the menus, answers Ben's greeting, kicks
// him once he said ok (the test walks her cat in between).
const annaScript = [
  'timeout 60', ...ageGate, 'setint ChatEnabled 1',
  'click Menu/Canvas/Start/Multiplayer',
  'click Menu/Canvas/Character/Card/Select',
  'type Menu/Canvas/Nickname/Card/Input Anna',
  'click Menu/Canvas/Nickname/Card/Okay',
  'click Menu/Canvas/Browser/Card/Host',
  'type Menu/Canvas/HostGame/Card/RoomName Web Den',
  'click Menu/Canvas/HostGame/Card/Modes/Free',
  'click Menu/Canvas/HostGame/Card/Create',
  'scene Smith1',
  `expect ${log} Ben</color> joined.`,
  `expect ${log} <color=yellow>Ben:</color> hello Anna`,
  'click Level/HUD/Chat/ChatButton',
  'keyboard hi Ben',
  `expect ${log} <color=lime>Anna:</color> hi Ben`,
  `expect ${log} <color=yellow>Ben:</color> ok`,
  'click Level/HUD/Players/Toggle',
  'clickin Level/HUD/Players/Panel/List Ben Kick',
  `expect ${log} Ben</color> disconnected.`,
].join('\n');
// Ben, native: into the level by the room id, walks, jumps and meows (his
// input file), greets Anna, waits for her answer, then a while (the test
// walks Anna's cat meanwhile) before his last line; is kicked to the menu.
const benScript = [
  'timeout 60', 'setint ChatEnabled 1',
  'scene Smith1',
  'waitfor Level/HUD/Chat/Log',
  'click Level/HUD/Chat/ChatButton',
  'keyboard hello Anna',
  `expect ${log} <color=lime>Ben:</color> hello Anna`,
  `expect ${log} <color=yellow>Anna:</color> hi Ben`,
  'wait 8',
  'click Level/HUD/Chat/ChatButton',
  'keyboard ok',
  'scene Menu',
  'waitfor Menu/Canvas/Start',
].join('\n');

try {
  // The server is up once it serves the page.
  const base = `http://127.0.0.1:${webPort}/`;
  let served = false;
  for (let i = 0; i < 100 && !served; ++i) {
    try { served = (await fetch(base)).ok; } catch { await sleep(100); }
  }
  check(served, `zembrolt-server --web-root serves the page on ${base}`);
  if (!served) throw new Error('no server');

  const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=960,600',
    '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, protocolTimeout: 120000 });
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 600 });
  anna = { lines: [], logs: [], errors: [], sockets: [] };
  page.on('console', (m) => {
    const text = m.text();
    if (!text.startsWith('{')) return;
    try {
      const j = JSON.parse(text);
      if (j.type === 'log') anna.logs.push(`[${j.level}] ${j.text}`); else anna.lines.push(j);
    } catch { /* not a state line */ }
  });
  page.on('pageerror', (e) => anna.errors.push(String(e)));
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  cdp.on('Network.webSocketCreated', (e) => anna.sockets.push(e.url));
  // No ?server=: the page finds its rooms where it came from.
  const query = ['--dump', '-', '--dump-every', '10'].map((a) => 'arg=' + encodeURIComponent(a)).join('&') +
    '&ui-script=' + encodeURIComponent(annaScript);
  await page.goto(base + '?' + query, { waitUntil: 'load' });

  const until = async (what, pred, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const hit = anna.lines.find(pred);
      if (hit) return hit;
      if (Date.now() > end || anna.errors.length) {
        console.log(`  (${what}: not seen in ${ms} ms; last line ${JSON.stringify(anna.lines.at(-1) || null).slice(0, 300)})`);
        if (anna.errors.length) console.log('  page errors: ' + anna.errors.join(' | '));
        return null;
      }
      await sleep(100);
    }
  };
  const hosted = await until('room', (l) => l.scene === 'Smith1' && typeof l.room === 'string' && l.cats > 0, 240000);
  check(hosted !== null, `the page hosts a room through the menus${hosted ? ` (room ${hosted.room})` : ''}`);
  check(anna.sockets.length > 0 && anna.sockets.every((u) => u.startsWith(`ws://127.0.0.1:${webPort}`)),
    `the page's WebSocket goes to the server it came from (${anna.sockets.join(', ')})`);
  if (!hosted) throw new Error('no room');
  const annaActor = hosted.actor;

  fs.writeFileSync(path.join(work, 'ben.txt'), benScript);
  fs.writeFileSync(path.join(work, 'ben.input'),
    '150 stick 0.4 1\n250 press Action1\n290 press Action2\n330 press Action1\n370 press Action2\n400 stick 0 0\n');
  ben = start(gameBin, ['--headless', '--realtime', '--dt', '0.02', '--frames', '6000', '--dump-every', '5',
    '--log-level', 'debug', '--until-script-done', '--no-embedded-server', '--age', '30',
    '--assets', assets, '--data-dir', path.join(work, 'ben'),
    '--server', `127.0.0.1:${udpPort}`, '--join', hosted.room, '--nickname', 'Ben',
    '--input', path.join(work, 'ben.input'), '--ui-script', path.join(work, 'ben.txt'),
    '--dump', path.join(work, 'ben.jsonl')], path.join(work, 'ben.log'));

  const joined = await until('Ben in the room', (l) => l.players === 2 && (l.catList || []).some((c) => !c.mine), 60000);
  check(joined !== null, 'Ben joins the page\'s room by its id');
  // Once Ben has Anna's line (her chat is closed again), Anna walks, jumps
  // and meows while Ben's script waits.
  const benLog = path.join(work, 'ben.log');
  let answered = false;
  for (let i = 0; i < 900 && joined && !answered && ben.exitCode === null; ++i) {
    answered = fs.readFileSync(benLog, 'utf8').includes(`line ${benScript.split('\n').indexOf('wait 8')} expect done`);
    if (!answered) await sleep(100);
  }
  if (answered) {
    await page.keyboard.down('KeyW');
    await sleep(1500);
    await page.keyboard.press('Space');
    await sleep(1500);
    await page.keyboard.press('KeyE');
    await page.keyboard.up('KeyW');
  }
  const benCode = await waitExit(ben, 90000);
  const kicked = await until('the kick', (l) => l.uiScript === 'done' || l.uiScript === 'failed', 30000);
  await page.screenshot({ path: path.join(artifacts, 'web-room.png') });

  const lb = readLines(path.join(work, 'ben.jsonl'));
  const benEnd = lb.filter((l) => l.type === 'end').at(-1) || {};
  const benActor = (lb.find((l) => l.actor) || {}).actor;
  // Ben's cat on the page: its walk, jump and meow.
  const benOnPage = anna.lines.map((l) => remoteCat(l, benActor)).filter((c) => c);
  check(benOnPage.length > 0 && travelled(benOnPage.map((c) => c.pos)) > 0.5,
    `the page sees Ben's cat move (${travelled(benOnPage.map((c) => c.pos)).toFixed(2)} units)`);
  const rpcs = (name) => Math.max(0, ...benOnPage.map((c) => (c.rpcs || {})[name] || 0));
  check(rpcs('Jump_RPC') >= 1 && rpcs('Meow_RPC') >= 1,
    `the page sees Ben's cat jump and meow (${rpcs('Jump_RPC')} jumps, ${rpcs('Meow_RPC')} meows)`);
  // Anna's cat in Ben's game.
  const annaInBen = lb.map((l) => remoteCat(l, annaActor)).filter((c) => c);
  check(annaInBen.length > 0 && travelled(annaInBen.map((c) => c.pos)) > 0.3,
    `Ben sees Anna's cat move (${travelled(annaInBen.map((c) => c.pos)).toFixed(2)} units)`);
  // The scripts waited for each other's chat lines: both done means both
  // lines arrived, and Ben ended on the start screen after the kick.
  check(benEnd.uiScript === 'done', `Ben got Anna's line and was kicked to the menu (script ${benEnd.uiScript}, scene ${benEnd.scene}, exit ${benCode})`);
  check(kicked !== null && kicked.uiScript === 'done', 'Anna got Ben\'s line and kicked him (her script is done)');
  const last = anna.lines.at(-1) || {};
  check(last.scene === 'Smith1' && last.players === 1, `Anna stays in her room, alone (${last.players} player(s))`);

  // Alone in her room Anna is sent nothing but keep-alives: longer than the
  // time-out (15 s) she stays connected.
  const aloneFrom = anna.logs.length;
  await sleep(17000);
  const alone = anna.lines.at(-1) || {};
  check(alone.inRoom === true && alone.players === 1 && !anna.logs.slice(aloneFrom).some((t) => /lost/.test(t)),
    'alone in her room for 17 s, the page stays connected');

  // The server hangs without closing anything (stopped): the page hears no
  // more keep-alives and must call the connection lost after its time-out,
  // not hang on forever.
  const logsBefore = anna.logs.length;
  const linesBefore = anna.lines.length;
  const stoppedAt = Date.now();
  server.kill('SIGSTOP');
  const noticed = () => anna.logs.slice(logsBefore).some((t) => /lost|Reconnecting/i.test(t)) ||
    anna.lines.slice(linesBefore).some((l) => l.inRoom === false);
  while (!noticed() && Date.now() - stoppedAt < 45000) await sleep(200);
  const after = ((Date.now() - stoppedAt) / 1000).toFixed(1);
  server.kill('SIGCONT');
  check(noticed() && after >= 10, `the page notices a server that went silent without closing (after ${after} s)`);
} catch (e) {
  console.error(e);
  exitCode = 1;
} finally {
  if (ben && ben.exitCode === null) ben.kill('SIGKILL');
  if (browser) await browser.close();
  if (anna) fs.writeFileSync(path.join(work, 'page.log'), anna.logs.concat(anna.errors).join('\n') + '\n');
  server.kill('SIGTERM');
  await waitExit(server, 10000);
  for (const f of ['server.log', 'page.log', 'ben.log', 'ben.jsonl']) {
    if (fs.existsSync(path.join(work, f))) fs.copyFileSync(path.join(work, f), path.join(artifacts, 'room-test-' + f));
  }
}
if (failures.length || exitCode) {
  console.log(`room test: ${failures.length} check(s) failed; logs in ${artifacts}/room-test-*`);
  process.exit(1);
}
fs.rmSync(work, { recursive: true, force: true });
console.log('room test: all checks passed');
