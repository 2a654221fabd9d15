#!/usr/bin/env node
// A static file server for the browser edition on localhost, with the two
// headers that give the page cross-origin isolation (its threaded build),
// and Cross-Origin-Resource-Policy: cross-origin, so that a course
// platform's page, isolated or not, may frame it.
// Usage: node tools/web-serve.js ROOT [PORT]   (PORT 0: any free port, printed)
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || 'build-web/site');
const port = Number(process.argv[3] || 8080);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
  '.ttf': 'font/ttf', '.hxl': 'text/plain; charset=utf-8', '.png': 'image/png', '.css': 'text/css; charset=utf-8',
  '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml', '.toml': 'text/plain; charset=utf-8',
};

const server = http.createServer((req, res) => {
  const headers = {
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cross-Origin-Resource-Policy': 'cross-origin',
    'Cache-Control': 'no-cache',
  };
  let name;
  try {
    name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  } catch (e) {
    res.writeHead(400, headers);
    return res.end('bad request\n');
  }
  // Only files below the root are served.
  const file = path.join(root, path.normalize(name).replace(/^(\.\.[\/\\])+/, ''));
  if (!file.startsWith(root + path.sep) && file !== root) {
    res.writeHead(403, headers);
    return res.end('forbidden\n');
  }
  const target = name.endsWith('/') ? path.join(file, 'index.html') : file;
  fs.stat(target, (err, st) => {
    if (err || !st.isFile() || (req.method !== 'GET' && req.method !== 'HEAD')) {
      res.writeHead(err || !st.isFile() ? 404 : 405, headers);
      return res.end(err || !st.isFile() ? 'not found\n' : 'method not allowed\n');
    }
    headers['Content-Type'] = types[path.extname(target).toLowerCase()] || 'application/octet-stream';
    headers['Content-Length'] = st.size;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') return res.end();
    fs.createReadStream(target).pipe(res);
  });
});

server.listen(port, '127.0.0.1', () => {
  console.log(`hhcalc: serving ${root} at http://localhost:${server.address().port}/`);
});
