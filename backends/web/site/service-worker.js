'use strict';
// Keeps the page's files so that, once opened, it starts with no network: every request is answered from
// the cache first, and the cache is filled when the worker is installed. A new build names a new cache.

const cacheName = 'orvane-@ORVANE_WEB_BUILD@';
const files = ['./', 'index.html', 'orvane.wasm', 'manifest.webmanifest', 'orvane.svg', 'orvane-256.png'];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(caches.keys()
                        .then((names) => Promise.all(names.filter((name) => name !== cacheName)
                                                          .map((name) => caches.delete(name))))
                        .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
    event.respondWith(caches.match(event.request, {ignoreSearch: true})
                          .then((cached) => cached ?? fetch(event.request)));
});
