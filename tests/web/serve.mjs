// A static server for the browser build's page folder: the right types for
// wasm, brotli or gzip when the browser takes it (compressed once, kept in
// memory), nothing outside the folder. Used by scripts/web.sh and the
// browser test.
//
//   node tests/web/serve.mjs DIR [PORT] [HOST]     (default 8080 127.0.0.1)
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.json': 'application/json', '.png': 'image/png', '.txt': 'text/plain',
};

export function createServer(root) {
  root = path.resolve(root);
  const cache = new Map();  // "file|encoding" -> {mtime, body}
  const server = http.createServer((req, res) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(root, '.' + path.posix.normalize(rel));
    if (file !== root && !file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    // A test may hold a file back or refuse it: server.hold(path) gives
    // {until: a promise} or {status}, or nothing.
    const rule = server.hold ? server.hold(rel) : null;
    if (rule && rule.status) {
      res.writeHead(rule.status, { 'Content-Type': 'text/plain' }).end('held back');
      return;
    }
    Promise.resolve(rule && rule.until).then(() => send(file, req, res));
  });
  const send = (file, req, res) => {
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      const accept = String(req.headers['accept-encoding'] || '');
      const enc = /\bbr\b/.test(accept) ? 'br' : /\bgzip\b/.test(accept) ? 'gzip' : '';
      const key = file + '|' + enc;
      let hit = cache.get(key);
      if (!hit || hit.mtime !== st.mtimeMs) {
        const raw = fs.readFileSync(file);
        const body = enc === 'br'
          ? zlib.brotliCompressSync(raw, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 9 } })
          : enc === 'gzip' ? zlib.gzipSync(raw, { level: 9 }) : raw;
        hit = { mtime: st.mtimeMs, body };
        cache.set(key, hit);
      }
      const headers = {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Length': hit.body.length,
        'Cache-Control': 'no-cache',
        'Vary': 'Accept-Encoding',
      };
      if (enc) headers['Content-Encoding'] = enc;
      res.writeHead(200, headers);
      if (req.method !== 'HEAD') {
        server.bytesSent += hit.body.length;
        const name = path.relative(root, file);
        server.bytesByFile[name] = (server.bytesByFile[name] || 0) + hit.body.length;
      }
      res.end(req.method === 'HEAD' ? undefined : hit.body);
    });
  };
  server.bytesSent = 0;  // body bytes sent, compressed as sent
  server.bytesByFile = {};  // the same per file (its path below the folder)
  server.hold = null;
  return server;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2];
  const port = Number(process.argv[3] || 8080);
  const host = process.argv[4] || '127.0.0.1';
  if (!dir || !fs.existsSync(path.join(dir, 'index.html'))) {
    console.error('usage: node serve.mjs PAGE_DIR [PORT] [HOST]  (PAGE_DIR holds index.html)');
    process.exit(2);
  }
  createServer(dir).listen(port, host, () => console.log(`serving ${path.resolve(dir)} on http://${host}:${port}/`));
}
