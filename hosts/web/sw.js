// The page's service worker: keeps the page's few files so that it loads and
// runs with no network. Each request goes to the network first, so a page
// served anew is seen at once, and what comes back is kept; when the network
// fails, the kept copy answers. Asking first costs little: the browser's own
// cache asks the server whether each file changed (each answer names its
// version, ETag and Last-Modified), and serve.py's "304 Not Modified" is
// headers alone, so a second visit is sent some 2 KB where the first was
// sent the whole page. The cache's name carries the version, and a new
// version's worker drops the caches of others.
'use strict';

var CACHE = 'lumivex-@PROJECT_VERSION@';
// The program's script kept is the one load.js loads here, by the same test
// of WebAssembly SIMD.
function simd() {
  try {
    return typeof WebAssembly === 'object' && WebAssembly.validate(new Uint8Array([
      0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,
      0x03, 0x02, 0x01, 0x00, 0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b]));
  } catch (e) {
    return false;
  }
}
var FILES = ['./', 'index.html', 'load.js', simd() ? 'lumivex-simd.js' : 'lumivex.js', 'manifest.webmanifest',
             'lumivex-32.png', 'lumivex-128.png', 'lumivex-256.png'];

self.addEventListener('install', function(e) {
  e.waitUntil(caches.open(CACHE).then(function(c) { return c.addAll(FILES); }).then(function() {
    return self.skipWaiting();
  }));
});

self.addEventListener('activate', function(e) {
  e.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(n) { return n !== CACHE; }).map(function(n) { return caches.delete(n); }));
  }).then(function() { return self.clients.claim(); }));
});

self.addEventListener('fetch', function(e) {
  var req = e.request;
  if (req.method !== 'GET' || new URL(req.url).origin !== self.location.origin) return;
  e.respondWith(fetch(req).then(function(res) {
    if (res.ok) {
      var copy = res.clone();
      caches.open(CACHE).then(function(c) { return c.put(req, copy); });
    }
    return res;
  }).catch(function() {
    // the page's settings are in its query: any of them is the same page
    return caches.open(CACHE).then(function(c) {
      return c.match(req, {ignoreSearch: req.mode === 'navigate'});
    }).then(function(hit) { return hit || Response.error(); });
  }));
});
