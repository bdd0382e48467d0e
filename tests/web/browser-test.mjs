// The browser build in headless Chromium, as a player on a touch screen
// would meet it: the age gate, the menus into Smith1 in free mode (the
// game's own click script, passed by the page's address), touches that move
// the cat into something so the score rises, a level screenshot that is not
// blank, and experience points that are still there after a reload. Prints
// the load figures and checks their budgets.
//
//   node tests/web/browser-test.mjs PAGE_DIR ARTIFACT_DIR
// Needs puppeteer-core (tests/web/package.json) and Chromium on PATH.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { createServer } from './serve.mjs';

const [pageDir, artifacts] = process.argv.slice(2);
if (!pageDir || !artifacts) {
  console.error('usage: node browser-test.mjs PAGE_DIR ARTIFACT_DIR');
  process.exit(2);
}
const require = createRequire(path.resolve(process.env.ZB_NODE_MODULES || 'build/web-test/node_modules') + '/');
const puppeteer = require('puppeteer-core');
fs.mkdirSync(artifacts, { recursive: true });

const BUDGET = { firstLoadBytes: 15e6, menuMs: 5000, levelMs: 8000 };
const failures = [];
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures.push(what);
};

const chromium = (() => {
  for (const c of ['chromium', 'chromium-browser', 'google-chrome']) {
    try { return execFileSync('sh', ['-c', `command -v ${c}`]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH');
})();

const server = createServer(pageDir);
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/`;

const args = ['--headless=new', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--window-size=960,600',
  '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, protocolTimeout: 120000 });

// One page load: the game's JSON state lines (its --dump on the console) are
// collected with the time they arrived.
async function open(query, { context = browser, viewport = { width: 960, height: 600, hasTouch: true, isMobile: false },
  beforeLoad = null } = {}) {
  const page = await context.newPage();
  await page.setViewport(viewport);
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  const run = { page, lines: [], logs: [], errors: [], t0: Date.now() };
  page.on('console', (m) => {
    const text = m.text();
    if (text.startsWith('{')) {
      try {
        const j = JSON.parse(text);
        j.at = Date.now() - run.t0;
        if (j.type === 'log') run.logs.push(j.text); else run.lines.push(j);
      } catch { /* not a state line */ }
    }
  });
  page.on('pageerror', (e) => run.errors.push(String(e)));
  await page.goto(base + query, { waitUntil: 'load' });
  return run;
}
const dumpArgs = (extra) => ['--dump', '-', '--dump-every', '10', ...extra].map((a) => 'arg=' + encodeURIComponent(a)).join('&');
async function until(run, what, pred, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const hit = run.lines.find(pred);
    if (hit) return hit;
    if (Date.now() > end || run.errors.length) {
      const l = run.lines.at(-1) || {};
      console.log(`  (${what}: not seen in ${ms} ms; last line: scene ${l.scene}, frame ${l.frame}, at ${l.at} ms; ` +
        `last log lines: ${run.logs.slice(-3).join(' | ')})`);
      if (run.errors.length) console.log('  page errors: ' + run.errors.join(' | '));
      return null;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
const last = (run) => run.lines.at(-1) || {};

// The share of pixels that differ from the most common colour: a blank or
// one-colour frame is near 0.
async function variety(page, file) {
  await page.screenshot({ path: file });
  return page.evaluate(async (src) => {
    const img = new Image();
    img.src = src;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width; c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const counts = new Map();
    for (let i = 0; i < d.length; i += 16) {
      const k = (d[i] >> 4) << 8 | (d[i + 1] >> 4) << 4 | (d[i + 2] >> 4);
      counts.set(k, (counts.get(k) || 0) + 1);
    }
    const top = Math.max(...counts.values());
    return { share: 1 - top / (d.length / 16), colours: counts.size };
  }, 'data:image/png;base64,' + fs.readFileSync(file).toString('base64'));
}

// Waits for the click script to end; returns its last line ("UiScript:
// done", or the line that failed or timed out), or undefined.
async function scriptEnded(run, ms) {
  const ended = (t) => t.includes('UiScript: done') || /UiScript: line \d+ (failed|timed out)/.test(t);
  const end = Date.now() + ms;
  while (Date.now() < end && !run.logs.some(ended) && !run.errors.length) await new Promise((r) => setTimeout(r, 200));
  return run.logs.find(ended);
}

// Waits until the game has drawn `frames` more frames (its state lines).
async function frames(run, n) {
  const from = last(run).frame || 0;
  const end = Date.now() + 30000;
  while (Date.now() < end && (last(run).frame || 0) < from + n) await new Promise((r) => setTimeout(r, 100));
}

// The drawn "Action1" button, measured from two screenshots of the same
// still screen, one with the touch overlay and one without: the lowest
// changed pixel on the right half is the bottom of that button's circle, and
// the changed run up its column is the diameter (device pixels).
async function measureButton(page, withOverlay, without) {
  const url = (f) => 'data:image/png;base64,' + fs.readFileSync(f).toString('base64');
  return page.evaluate(async (a, b) => {
    const load = async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, c.width, c.height);
    };
    const [p, q] = [await load(a), await load(b)];
    const w = p.width, h = p.height;
    const changed = (x, y) => {
      const i = (y * w + x) * 4;
      return Math.abs(p.data[i] - q.data[i]) + Math.abs(p.data[i + 1] - q.data[i + 1]) +
        Math.abs(p.data[i + 2] - q.data[i + 2]) > 12;
    };
    let bottom = -1, cx = -1;
    for (let y = h - 1; y >= 0 && bottom < 0; --y) {
      const xs = [];
      for (let x = w >> 1; x < w; ++x) if (changed(x, y)) xs.push(x);
      if (xs.length) { bottom = y; cx = xs[xs.length >> 1]; }
    }
    if (bottom < 0) return null;
    let top = bottom;
    while (top > 0 && changed(cx, top - 1)) --top;
    let right = cx;
    const cy = Math.round((top + bottom) / 2);
    while (right + 1 < w && changed(right + 1, cy)) ++right;
    return { width: w, height: h, cx, cy, diameter: bottom - top + 1, right, bottom };
  }, url(withOverlay), url(without));
}

// A finger on the stick (left half) pushing forward while another taps the
// jump button (right, lower) now and then: both at once.
async function touchPlay(page, seconds) {
  const cdp = await page.createCDPSession();
  const stick = { x: 200, y: 420, id: 1 };
  const send = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  await send('touchStart', [stick]);
  const end = Date.now() + seconds * 1000;
  let i = 0;
  while (Date.now() < end) {
    const thumb = { x: 200, y: 340, id: 1 };
    await send('touchMove', [thumb]);
    if (++i % 20 === 0) {
      await send('touchStart', [thumb, { x: 880, y: 500, id: 2 }]);
      await new Promise((r) => setTimeout(r, 80));
      await send('touchEnd', [thumb]);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  await send('touchEnd', []);
  await cdp.detach();
}

const script = [
  'set PolicyCanvas/AgeGate/Card/AgePicker 30',
  'click PolicyCanvas/AgeGate/Card/Ok',
  'scene Menu',
  'click Menu/Canvas/Start/Singleplayer',
  'click Menu/Canvas/Character/Card/Select',
  'click Menu/Canvas/LocalHost/Card/Modes/Free',
  'click Menu/Canvas/LocalHost/Card/Create',
  'scene Smith1',
].join('\n');

let exitCode = 0;
try {
  // --- First visit: age gate, menus, level --------------------------------
  server.bytesSent = 0;
  const first = await open('?' + dumpArgs(['--spawn-near', 'BallLiving', '--spawn-offset', '0,0,1.2']) +
                           '&ui-script=' + encodeURIComponent(script));
  const gate = await until(first, 'age gate', (l) => l.scene === 'Policy', 60000);
  check(gate !== null, 'the page loads and shows the age gate (scene Policy)');
  const menu = await until(first, 'menu', (l) => l.scene === 'Menu', 90000);
  check(menu !== null, 'the click script reaches the menu');
  if (menu) await variety(first.page, path.join(artifacts, 'web-menu.png'));
  const level = await until(first, 'level', (l) => l.scene === 'Smith1' && l.cats > 0, 180000);
  check(level !== null && level.mode === 'Free', 'the click script gets into Smith1 in free mode');
  const firstLoadBytes = server.bytesSent;
  if (level) {
    await new Promise((r) => setTimeout(r, 1500));  // the cat is placed, the camera settles
    const before = last(first);
    await touchPlay(first.page, 8);
    await new Promise((r) => setTimeout(r, 1000));
    const after = last(first);
    const moved = before.catList && after.catList &&
      Math.hypot(after.catList[0].pos[0] - before.catList[0].pos[0], after.catList[0].pos[2] - before.catList[0].pos[2]);
    check(moved > 0.3, `touches move the cat (${(moved || 0).toFixed(2)} units)`);
    check(after.score > (before.score || 0), `the cat knocks something over: score ${before.score} -> ${after.score}`);
    // The knock and the jumps played their sounds: every clip (Ogg Vorbis)
    // was found and decoded in the page.
    const clipWarnings = first.logs.filter((t) => /^Audio( clip|: clip)/.test(t));
    check(clipWarnings.length === 0, 'the sounds decode in the page' +
      (clipWarnings.length ? ': ' + clipWarnings.slice(0, 3).join(' | ') : ' (no clip warnings)'));
    const shot = await variety(first.page, path.join(artifacts, 'web-smith1.png'));
    check(shot.share > 0.2 && shot.colours > 20, `the level screenshot is not blank (${(shot.share * 100).toFixed(0)}% off the main colour, ${shot.colours} colours)`);
    // Frames per second in the level, from the game's own frame counter.
    const a = last(first); const ta = Date.now();
    await new Promise((r) => setTimeout(r, 3000));
    const b = last(first);
    const fps = (b.frame - a.frame) / ((Date.now() - ta) / 1000);
    const mem = await first.page.evaluate(() => (window.Module && Module.HEAPU8) ? Module.HEAPU8.length : 0);
    const points = b.points;
    // Play time earns points all along; closing the tab may lose up to a
    // second of them (the copy to IndexedDB runs at most once a second).
    const perSecond = Math.max(0, (b.points - a.points) / ((b.at - a.at) / 1000));
    console.log(`figures: first load ${(firstLoadBytes / 1e6).toFixed(2)} MB transferred; menu's first frame ` +
      `${menu.at} ms; level's first frame ${level.at} ms after the page opened (script clicks included); ` +
      `${fps.toFixed(1)} fps in the level; wasm memory ${(mem / 1048576).toFixed(0)} MB`);
    // Budgets are reported, not enforced: a loaded machine is slower, and a
    // test must not fail on speed.
    const lastMenu = first.lines.filter((l) => l.scene === 'Menu').at(-1);
    const levelLoad = lastMenu ? level.at - lastMenu.at : level.at;
    const budget = (ok, what) => console.log(`${ok ? 'within budget' : 'OVER BUDGET  '} ${what}`);
    budget(firstLoadBytes <= BUDGET.firstLoadBytes, `first load ${(firstLoadBytes / 1e6).toFixed(2)} MB (budget ${BUDGET.firstLoadBytes / 1e6} MB)`);
    budget(menu.at <= BUDGET.menuMs, `menu's first frame ${menu.at} ms (budget ${BUDGET.menuMs} ms)`);
    budget(levelLoad <= BUDGET.levelMs, `level's first frame ${levelLoad} ms after the menu's last (budget ${BUDGET.levelMs} ms)`);
    // The page goes away: it is hidden first, as a tab being closed is.
    await first.page.close({ runBeforeUnload: true });

    // --- Second visit: the progress came back from IndexedDB ---------------
    const again = await open('?' + dumpArgs([]));
    const back = await until(again, 'state after reload', (l) => l.type === 'start', 60000);
    check(back !== null && points > 0 && back.points >= points - perSecond * 1.5 - 1e-3,
      `after a reload the experience points are still there (${points.toFixed(2)} before, ` +
      `${back && back.points.toFixed(2)} after, earning ${perSecond.toFixed(2)} a second)`);
    const menuAgain = await until(again, 'menu after reload', (l) => l.scene === 'Menu', 90000);
    check(menuAgain !== null, 'after a reload the stored age lets the game go on to the menu by itself');
    await again.page.close();
  }
  if (first.errors.length) check(false, 'no page errors: ' + first.errors.join(' | '));

  // --- A new visitor on a phone whose browser speaks German ---------------
  // A fresh browser profile (nothing stored), a DPR 2 portrait screen, then
  // turned to landscape; the menu's "More games" opens in a new tab.
  const phone = await browser.createBrowserContext();
  const portrait = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  const phoneScript = [
    'set PolicyCanvas/AgeGate/Card/AgePicker 30',
    'click PolicyCanvas/AgeGate/Card/Ok',
    'scene Menu',
    'wait 1',
    'click Menu/Canvas/Start/MoreGamesButton',
  ].join('\n');
  const german = await open('?' + dumpArgs([]) + '&ui-script=' + encodeURIComponent(phoneScript), {
    context: phone, viewport: portrait,
    beforeLoad: () => {
      Object.defineProperty(navigator, 'language', { get: () => 'de-DE' });
      Object.defineProperty(navigator, 'languages', { get: () => ['de-DE', 'de', 'en'] });
    },
  });
  const gStart = await until(german, 'start in German', (l) => l.type === 'start', 60000);
  check(gStart !== null && gStart.language === 'de',
    `the browser's language picks the game's: navigator.language de-DE -> ${gStart && gStart.language}`);
  const newTab = await phone.waitForTarget((t) => t.type() === 'page' && t.url().startsWith('https://'),
    { timeout: 90000 }).catch(() => null);
  check(newTab !== null && newTab.url() === 'https://play.google.com/store/apps/developer?id=Zembrolt',
    `"More games" opens its address in a new tab (${newTab ? newTab.url() : 'no new tab'})`);
  const pages = await phone.pages();
  check(pages.includes(german.page) && !german.page.isClosed(), 'the game\'s own tab stays open beside it');
  if (newTab) { const p = await newTab.page(); if (p) await p.close(); }
  // The drawing buffer follows the device pixel ratio and the orientation.
  const canvasSize = () => german.page.evaluate(() => {
    const c = document.getElementById('canvas');
    return { w: c.width, h: c.height, cssW: c.clientWidth, cssH: c.clientHeight, dpr: window.devicePixelRatio };
  });
  const settle = async (want) => {
    const end = Date.now() + 20000;
    let got = await canvasSize();
    while (Date.now() < end && !(got.w === want.w && got.h === want.h)) {
      await new Promise((r) => setTimeout(r, 200));
      got = await canvasSize();
    }
    return got;
  };
  let size = await settle({ w: 780, h: 1688 });
  check(size.w === 780 && size.h === 1688,
    `portrait on a DPR 2 phone: the canvas draws at ${size.w}x${size.h} pixels for ${size.cssW}x${size.cssH} CSS (dpr ${size.dpr})`);
  await german.page.setViewport({ ...portrait, width: 844, height: 390 });
  size = await settle({ w: 1688, h: 780 });
  check(size.w === 1688 && size.h === 780, `turned to landscape: the canvas follows (${size.w}x${size.h} pixels)`);
  await variety(german.page, path.join(artifacts, 'web-phone-landscape.png'));
  if (german.errors.length) check(false, 'no page errors on the phone: ' + german.errors.join(' | '));
  await german.page.close();
  await phone.close();

  // --- Touch targets keep their size at device pixel ratios 1, 2 and 3 -----
  // On a phone-sized screen the overlay's "Action1" button is measured as
  // drawn (age gate, a still screen); a finger held on the drawn button
  // presses it (it brightens), so drawing and hit-testing agree.
  for (const dpr of [1, 2, 3]) {
    const ctx = await browser.createBrowserContext();
    const viewport = { width: 390, height: 844, deviceScaleFactor: dpr, isMobile: true, hasTouch: true };
    const run = await open('?' + dumpArgs([]), { context: ctx, viewport });
    const gate = await until(run, `age gate at DPR ${dpr}`, (l) => l.scene === 'Policy', 90000);
    if (gate) {
      await frames(run, 20);
      const on = path.join(artifacts, `web-touch-dpr${dpr}.png`);
      const off = path.join(artifacts, `web-touch-dpr${dpr}-off.png`);
      await run.page.screenshot({ path: on });
      await run.page.keyboard.press('Shift');  // the keyboard takes over: the overlay hides
      await frames(run, 20);
      await run.page.screenshot({ path: off });
      const b = await measureButton(run.page, on, off);
      const cssDiameter = b ? b.diameter / dpr : 0;
      check(b !== null && cssDiameter >= 44 && cssDiameter <= 70,
        `DPR ${dpr}: the jump button is drawn ${cssDiameter.toFixed(1)} CSS px across (${b ? b.diameter : 0} device px; ~44 pt or more)`);
      check(b !== null && b.cx > 0.75 * b.width && b.bottom > 0.85 * b.height && b.right < b.width,
        `DPR ${dpr}: it sits in the bottom-right corner of the screen (centre ${b && b.cx},${b && b.cy} of ${b && b.width}x${b && b.height})`);
      if (b) {
        // Hold a finger on the drawn button, beside its chevron.
        const at = { x: (b.cx + 0.3 * b.diameter) / dpr, y: b.cy / dpr, id: 1 };
        const cdp = await run.page.createCDPSession();
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
        await frames(run, 20);
        const held = path.join(artifacts, `web-touch-dpr${dpr}-held.png`);
        await run.page.screenshot({ path: held });
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        await cdp.detach();
        const lit = await measureButton(run.page, held, on);
        check(lit !== null && Math.abs(lit.cx - b.cx) <= b.diameter / 4 && Math.abs(lit.bottom - b.bottom) <= b.diameter / 4,
          `DPR ${dpr}: a finger on the drawn button presses it (${lit ? `brightened down to ${lit.cx},${lit.bottom}` : 'nothing changed'})`);
      }
    }
    if (run.errors.length) check(false, `no page errors at DPR ${dpr}: ` + run.errors.join(' | '));
    await run.page.close();
    await ctx.close();
  }

  // --- Fullscreen only on the player's gesture ------------------------------
  // The settings' toggle pressed by the click script (no gesture of the
  // player's) leaves the page as it is and says why; a real key press (F11)
  // makes the page fullscreen and a second one leaves it.
  {
    const ctx = await browser.createBrowserContext();
    const fsScript = [
      'set PolicyCanvas/AgeGate/Card/AgePicker 30',
      'click PolicyCanvas/AgeGate/Card/Ok',
      'scene Menu',
      'click Menu/Canvas/Start/SettingsButton',
      'click Menu/Canvas/Settings/Card/Fullscreen/Toggle',
      'waitlog fullscreen needs a tap',
    ].join('\n');
    const run = await open('?' + dumpArgs([]) + '&ui-script=' + encodeURIComponent(fsScript), { context: ctx });
    const isFull = () => run.page.evaluate(() => !!document.fullscreenElement);
    const waitFull = async (want) => {
      const end = Date.now() + 15000;
      while (Date.now() < end && (await isFull()) !== want) await new Promise((r) => setTimeout(r, 200));
      return isFull();
    };
    const ended = await scriptEnded(run, 120000);
    check(ended && ended.includes('UiScript: done') && !(await isFull()),
      `the fullscreen toggle without a gesture leaves the page as it is and says so (${ended || 'script did not end'})`);
    await run.page.keyboard.press('F11');
    check(await waitFull(true), 'a key press (F11) makes the page fullscreen');
    await variety(run.page, path.join(artifacts, 'web-fullscreen.png'));
    await run.page.keyboard.press('F11');
    check(!(await waitFull(false)), 'a second F11 leaves fullscreen');
    if (run.errors.length) check(false, 'no page errors in the fullscreen part: ' + run.errors.join(' | '));
    await run.page.close();
    await ctx.close();
  }

  // --- A browser that gives no storage (private mode, IndexedDB off) -------
  // The game runs on memory and the menu tells the player so.
  const noStorage = await browser.createBrowserContext();
  const noticeScript = [
    'set PolicyCanvas/AgeGate/Card/AgePicker 30',
    'click PolicyCanvas/AgeGate/Card/Ok',
    'scene Menu',
    'waitfor MessageBox/Box',
    'expect MessageBox/Box/Text progress lasts until the tab closes',
  ].join('\n');
  const memory = await open('?' + dumpArgs([]) + '&ui-script=' + encodeURIComponent(noticeScript), {
    context: noStorage,
    beforeLoad: () => { Object.defineProperty(window, 'indexedDB', { get: () => undefined }); },
  });
  const memMenu = await until(memory, 'menu without storage', (l) => l.scene === 'Menu', 90000);
  const ended = await scriptEnded(memory, 30000);
  check(memMenu !== null && ended && ended.includes('UiScript: done'),
    `without IndexedDB the game goes on in memory and the menu shows the notice (${ended || 'script did not end'})`);
  await variety(memory.page, path.join(artifacts, 'web-no-storage.png'));
  if (memory.errors.length) check(false, 'no page errors without storage: ' + memory.errors.join(' | '));
  await memory.page.close();
  await noStorage.close();
} catch (e) {
  console.error(e);
  exitCode = 1;
} finally {
  await browser.close();
  server.close();
}
if (failures.length) exitCode = 1;
console.log(exitCode ? `browser test: ${failures.length} failure(s)` : 'browser test: passed');
process.exit(exitCode);
