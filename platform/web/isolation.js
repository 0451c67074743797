// isolation.js — the page's service worker: it gives every response of the page's own origin the
// two headers of cross-origin isolation, so that a static host that sends none still gives the
// page shared memory for its threads. The page (shell.html) registers it and reloads once.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (new URL(request.url).origin !== self.location.origin) return;  // nothing of other origins
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;  // a fetch would throw
  event.respondWith(fetch(request).then((response) => {
    if (response.type === 'opaqueredirect' || response.status === 0) return response;
    const headers = new Headers(response.headers);
    headers.set('Cross-Origin-Opener-Policy', 'same-origin');
    headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
    return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
  }));
});
