// The page's service worker: keeps the page and its files, so that a page once loaded plays
// offline. The page is asked of the network first (an update shows as soon as it is published)
// and comes from the copy when the network fails; the other files are named after their
// content, so the copy of one is never out of date. A new version waits until no page of the old
// one is open, then removes the old copy. web/publish.js writes the line below.
'use strict';
const Version = '', Files = [];
const Kept = 'q71-' + Version;
const Page = new URL('./', self.registration.scope).href;

self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(Kept).then((cache) => cache.addAll([Page, ...Files])));
});

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('q71-') && n !== Kept).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    e.respondWith(fetch(request).catch(async () => {
      const kept = await caches.match(Page, { cacheName: Kept });
      if (kept) return kept;
      throw new Error('offline, and the page was not kept');
    }));
    return;
  }
  e.respondWith(caches.match(request, { cacheName: Kept }).then((kept) => kept || fetch(request)));
});
