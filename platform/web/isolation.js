// isolation.js — the page's service worker. It gives every response of the page's own origin the
// two headers of cross-origin isolation, so that a static host that sends none still gives the
// page shared memory for its threads; the page (shell.html) registers it and reloads once. It
// also keeps the page's files in a cache as they are fetched, so that a page visited once starts
// offline. The network comes first, asked to check with the host (no-cache), and the cache only
// where there is none: a new build under the same address is what the next visit gets.
const CACHE = 'raridize';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

function isolated(response) {
  const headers = new Headers(response.headers);
  headers.set('Cross-Origin-Opener-Policy', 'same-origin');
  headers.set('Cross-Origin-Embedder-Policy', 'require-corp');
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

async function answer(request) {
  // A navigation's request cannot be copied with options of its own; its address can.
  const fresh = request.mode === 'navigate' ? new Request(request.url, { cache: 'no-cache', credentials: 'same-origin' })
    : new Request(request, { cache: 'no-cache' });
  let response;
  try {
    response = await fetch(fresh);
  } catch (offline) {
    const kept = await caches.match(request, { ignoreSearch: request.mode === 'navigate' });
    if (kept) return kept;
    throw offline;
  }
  if (response.type === 'opaqueredirect' || response.status === 0) return response;
  const answered = isolated(response);
  if (request.method === 'GET' && response.status === 200 && !request.headers.has('range')) {
    const cache = await caches.open(CACHE);
    await cache.put(request.mode === 'navigate' ? request.url.split('?')[0] : request, answered.clone());
  }
  return answered;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (new URL(request.url).origin !== self.location.origin) return;  // nothing of other origins
  if (request.cache === 'only-if-cached' && request.mode !== 'same-origin') return;  // a fetch would throw
  event.respondWith(answer(request));
});
