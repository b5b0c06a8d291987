// SPDX-License-Identifier: MIT
// The service worker of the copy for a web host: it keeps the page and the
// files it loads for use offline and serves them from that copy, and takes
// the files that a phone shares to the installed page. Each version of the
// files comes with its own worker, whose cache is named by their hash: a new
// one keeps them afresh, takes over the open pages and deletes every older
// copy.
"use strict";

const CACHE = "@CACHE@";
const FILES = @FILES@;
const PAGE = "index.html";
const SCOPE = new URL(self.registration.scope);
const SHARE = new URL("share", SCOPE).href;
// What the host must serve each kind of file as: a page of another type is
// not run, a worker not taken, and an icon or manifest may be refused.
const TYPES = {html: "text/html", webmanifest: "application/manifest+json", png: "image/png"};
// A share is held for the page it leads to at most this long.
const SHARE_HELD_MS = 60 * 1000;

// Tells every page of this copy, controlled or not yet, what went wrong.
async function tell(text) {
  for (const client of await self.clients.matchAll({type: "window", includeUncontrolled: true})) {
    client.postMessage({type: "problem", text});
  }
}

self.addEventListener("install", event => {
  event.waitUntil((async () => {
    // Every file is fetched before any is kept, so that no copy lacks one.
    const fetched = [], missing = [], mistyped = [];
    for (const file of FILES) {
      let response = null;
      try {
        response = await fetch(file, {cache: "reload"});
      } catch (error) {
        // said below
      }
      if (!response || !response.ok) {
        missing.push(file + (response ? " (" + response.status + ")" : ""));
        continue;
      }
      const type = (response.headers.get("Content-Type") || "").split(";")[0].trim().toLowerCase();
      const wanted = TYPES[file.slice(file.lastIndexOf(".") + 1)];
      if (type !== wanted) mistyped.push(file + " as " + (type || "no type") + ", not " + wanted);
      fetched.push([file, response]);
    }
    if (missing.length) {
      await tell((self.registration.active ? "The new version is not kept, and the one kept before stays" :
                  "This copy is not kept for offline use") + ": the web host did not give " +
                 missing.join(", ") + ". Put every file of the zip in the page's folder.");
      throw new Error("not kept: " + missing.join(", "));
    }
    const cache = await caches.open(CACHE);
    for (const [file, response] of fetched) await cache.put(file, response);
    if (mistyped.length) {
      await tell("The web host serves " + mistyped.join("; ") +
                 ": set these types in its configuration, or the browser may not install this page.");
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", event => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== CACHE && name.startsWith("tolvarin-")) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// Shares by their id, until their page asks for them.
const shares = new Map();

// The share's files are held, and the browser sent on to the page, which
// asks for them by the number in its address.
async function takeShare(request, handed) {
  const id = crypto.randomUUID();
  let files = [], failed = "";
  try {
    // A form's empty file field comes as a nameless empty file.
    files = (await request.formData()).getAll("files")
      .filter(value => typeof value !== "string" && (value.name || value.size));
  } catch (error) {
    failed = error.message;
  }
  shares.set(id, {files, failed, handed});
  setTimeout(() => shares.delete(id), SHARE_HELD_MS);
  return Response.redirect(new URL("?share=" + id, SCOPE).href, 303);
}

self.addEventListener("fetch", event => {
  const request = event.request, url = new URL(request.url);
  if (request.method === "POST" && url.href === SHARE) {
    let handed;
    const given = new Promise(resolve => { handed = resolve; });
    event.respondWith(takeShare(request, handed));
    event.waitUntil(Promise.race([given, new Promise(resolve => setTimeout(resolve, SHARE_HELD_MS))]));
    return;
  }
  if (request.method !== "GET" || url.origin !== SCOPE.origin) return;
  const page = request.mode === "navigate" &&
    (url.pathname === SCOPE.pathname || url.pathname === SCOPE.pathname + PAGE);
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const kept = await cache.match(page ? PAGE : request, {ignoreSearch: true});
    return kept || fetch(request);
  })());
});

self.addEventListener("message", event => {
  const data = event.data || {};
  if (data.type !== "shared") return;
  const share = shares.get(data.id);
  shares.delete(data.id);
  event.source.postMessage({type: "shared", files: share ? share.files : null,
                            failed: share ? share.failed : ""});
  if (share) share.handed();
});
