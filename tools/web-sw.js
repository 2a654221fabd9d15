#!/usr/bin/env node
// Writes the site's service worker (sw.js): it keeps every file of the site
// (build-web/site/) in a cache named after their contents, so that the page
// starts offline after a first visit, and a site published anew replaces
// the cache (the old one is removed once the new worker runs).
// Usage: node tools/web-sw.js SITE_DIR
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const site = path.resolve(process.argv[2] || 'build-web/site');
const files = [];
(function walk(dir) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p);
    else if (e.name !== 'sw.js') files.push(path.relative(site, p).split(path.sep).join('/'));
  }
})(site);
const hash = crypto.createHash('sha256');
for (const f of files) hash.update(f + '\0').update(fs.readFileSync(path.join(site, f)));
const version = 'hhcalc-' + hash.digest('hex').slice(0, 16);

fs.writeFileSync(path.join(site, 'sw.js'), `// The site's files, kept for offline use (made by tools/web-sw.js).
'use strict';
const CACHE = ${JSON.stringify(version)};
// The lessons' figures, and the build the page does not run (sw.js?build=
// threads or single, as the page registers it), are kept once they have
// been fetched, not with the first visit, which they would make larger
// than the program.
const BUILD = new URL(self.location.href).searchParams.get('build');
const OTHER = { threads: /^hhcalc-single\\./, single: /^hhcalc\\.(js|wasm|worker\\.js)$/ }[BUILD] || /^$/;
const FILES = ${JSON.stringify(['./', ...files.filter((f) => !f.startsWith('lessons/images/'))], null, 1)}
  .filter((f) => !OTHER.test(f));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});

// The caches of earlier versions of the site go once this one runs.
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('hhcalc-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

// The site's own files from the cache (the address's query does not
// matter: ?settings= opens the same page); one not kept yet from the
// network, and kept; anything else from the network.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(caches.open(CACHE).then((c) => c.match(event.request, { ignoreSearch: true }).then((hit) => hit ||
    fetch(event.request).then((r) => {
      if (r.ok && r.type === 'basic') c.put(event.request, r.clone());
      return r;
    }))));
});
`);
console.log(`web-sw: ${files.length} files in cache ${version}`);
