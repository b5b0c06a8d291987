#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Runs the copy of the page for a web host (tolvarin-VERSION-web.zip) as a
// web host would serve it: unpacked, under http://127.0.0.1:PORT/tolvarin/
// from a server of this script's own on a free port, in Debian's Chromium
// driven by playwright-core, with a profile of its own on disk (a browser's
// private profile installs nothing and keeps no worker). One case at a
// time: the zip's files; installable, with no error; a reload offline that
// still reads files; a new version that replaces the old and deletes its
// copy; a second build of the same version, taken the same way (made by
// make_page.py, --make-page, from the worker's template, --worker-template);
// files shared to it and files the system opens with it; files served
// with the wrong type or missing; and the main cases again as a phone, by
// touch. The rows of the files must be what the black-box table says
// Tolvarin prints for them.
//
//   check_web_app.js --zip build-web/tolvarin-VERSION-web.zip --page build-web/tolvarin-VERSION.html \
//       --chromium /usr/lib/chromium/chromium --npm-dir build-web/tests/npm --python python3 \
//       --blackbox tests/checks/blackbox.py --make-page web/make_page.py --worker-template web/sw.js \
//       --case offline
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const {guarded} = require("../support/engine_drivers");
const {SKIP, parseArguments, readTableRows, loadCases, expectedOf, shownAs} = require("../support/page_expected");

const CASES = {
  files: caseFiles,
  installable: context => caseInstallable(context, false),
  installable_phone: context => caseInstallable(context, true),
  offline: context => caseOffline(context, false),
  offline_phone: context => caseOffline(context, true),
  update: caseUpdate,
  rebuild: caseRebuild,
  share: context => caseShare(context, false),
  share_phone: context => caseShare(context, true),
  launch_queue: caseLaunchQueue,
  wrong_types: caseWrongTypes,
};

// Where the copy is served: a folder of the host, as most hosts give one.
const BASE = "/tolvarin/";
const FILES = ["index.html", "manifest.webmanifest", "sw.js", "icon-192.png", "icon-512.png",
               "icon-maskable-512.png"];
const TYPES = {".html": "text/html; charset=utf-8", ".webmanifest": "application/manifest+json",
               ".js": "text/javascript", ".png": "image/png"};
// The phone: playwright-core's own description of one (412 px wide, touch,
// no hover), in Chromium.
const PHONE = "Pixel 7";

// A form on the host, outside the copy's folder, that posts files as a
// phone's share sheet does, to the manifest's share_target; and one that
// posts no file at all.
const SHARE_FORM = `<!DOCTYPE html><meta charset="utf-8"><title>share</title><link rel="icon" href="data:,">
<form id="with-files" method="post" enctype="multipart/form-data" action="${BASE}share">
<input type="file" name="files" multiple><button id="send">Share</button></form>
<form id="no-files" method="post" enctype="multipart/form-data" action="${BASE}share">
<input type="hidden" name="title" value="nothing"><button id="send-nothing">Share nothing</button></form>`;

// The web host: the site's files under BASE, each with its type, and none
// kept by the browser's own HTTP cache. `override` maps a file to another
// type, a status or other bytes; `requests` lists the paths asked for.
function startServer(site) {
  const server = {override: {}, requests: [], sockets: new Set(), site};
  server.http = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    server.requests.push(request.method + " " + url.pathname);
    if (url.pathname === "/share-form.html") {
      response.writeHead(200, {"Content-Type": "text/html; charset=utf-8"});
      response.end(SHARE_FORM);
      return;
    }
    let name = url.pathname.startsWith(BASE) ? url.pathname.slice(BASE.length) : null;
    if (name === "") name = "index.html";
    const given = name && server.override[name] || {};
    const file = name !== null && FILES.includes(name) ? path.join(server.site, name) : null;
    if (!file || given.status) {
      response.writeHead(given.status || 404, {"Content-Type": "text/plain"});
      response.end("not here\n");
      return;
    }
    response.writeHead(200, {"Content-Type": given.type || TYPES[path.extname(name)],
                             "Cache-Control": "no-cache"});
    response.end(given.bytes || fs.readFileSync(file));
  });
  server.http.on("connection", socket => {
    server.sockets.add(socket);
    socket.on("close", () => server.sockets.delete(socket));
  });
  return new Promise(resolve => server.http.listen(0, "127.0.0.1", () => {
    server.url = `http://127.0.0.1:${server.http.address().port}`;
    server.stop = () => new Promise(done => {
      server.http.close(done);
      for (const socket of server.sockets) socket.destroy();
    });
    resolve(server);
  }));
}

// A browser with a profile of its own, as a desktop or as the phone.
async function launch(context, phone) {
  const {chromium, devices, args, work} = context;
  const profile = fs.mkdtempSync(path.join(work, "profile-"));
  const device = phone ? {...devices[PHONE]} : {};
  delete device.defaultBrowserType;
  // Chromium's sandbox needs a user other than root.
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: args.chromium, headless: true, timeout: 0,
    args: process.getuid() === 0 ? ["--no-sandbox"] : [], ...device});
  // Playwright's own limit, 30 s a wait, is one that a busy machine
  // reaches: every wait here is bounded by the hang guard instead.
  browser.setDefaultTimeout(0);
  context.browsers.push(browser);
  const page = browser.pages()[0] || await browser.newPage();
  page.on("pageerror", error => context.failures.push(`script error: ${error.message}`));
  // A policy violation is said on the console as an error.
  page.on("console", message => {
    if (message.type() === "error") context.failures.push(`console: ${message.text()}`);
  });
  return {browser, page};
}

// Opens the copy and waits until its worker has kept it and controls it.
async function openControlled(page, server) {
  await page.goto(server.url + BASE);
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller ||
    new Promise(resolve => navigator.serviceWorker.addEventListener("controllerchange", resolve))));
}

// The copies kept, each as its name and how many files it holds, once the
// newest worker has done taking over (the page gets its new controller
// before that worker has deleted the older copies).
const cacheNames = page => page.evaluate(async () => {
  const worker = (await navigator.serviceWorker.ready).active;
  if (worker.state !== "activated") {
    await new Promise(resolve => worker.addEventListener("statechange", () => {
      if (worker.state === "activated") resolve();
    }));
  }
  const names = await caches.keys();
  return Promise.all(names.map(async name => `${name}: ${(await (await caches.open(name)).keys()).length} files`));
});
// A copy of every file but the worker.
const whole = name => `${name}: ${FILES.length - 1} files`;
const workerCache = site => /const CACHE = "([^"]+)"/.exec(fs.readFileSync(path.join(site, "sw.js"), "utf8"))[1];

async function waitShown(page, shown) {
  await page.waitForSelector(`#summary[data-shown="${shown}"]`, {state: "attached"});
}

// The black-box table's files of at most a mebibyte (a share sends them
// whole), each under a name of its own.
function dataFiles(context) {
  const {entries, work} = context;
  const seen = new Set(), files = [];
  for (const entry of entries) {
    if (entry.folder || fs.statSync(entry.path).size > 1 << 20) continue;
    let name = path.basename(entry.path), file = entry.path;
    if (seen.has(name)) {
      name = entry.case + path.extname(name);
      file = path.join(work, name);
      if (!fs.existsSync(file)) fs.linkSync(entry.path, file);
    }
    seen.add(name);
    files.push({...expectedOf({...entry, path: file}, name), path: file});
  }
  return files;
}

// Every row of the table, read by scrolling through it (the document holds
// only the rows in view), without the marks of a compare.
const tableRows = async page => (await page.evaluate(readTableRows))
  .map(row => row && {name: row.name, size: row.size, status: row.status, levels: row.levels});

// The table must hold a row for each file, as Tolvarin prints it.
async function compareRows(failures, label, page, files) {
  const shown = await tableRows(page);
  const byName = new Map(shown.filter(Boolean).map(row => [row.name, row]));
  if (shown.length !== files.length) failures.push(`${label}: ${shown.length} rows for ${files.length} files`);
  for (const file of files) {
    const want = shownAs(file);
    const got = byName.get(file.name);
    if (JSON.stringify(got) !== JSON.stringify(want)) {
      failures.push(`${label}: ${file.name}\n  expected: ${JSON.stringify(want)}\n  actual:   ${JSON.stringify(got)}`);
    }
  }
}

// Chooses files through "Choose files": on the phone by a tap and the file
// chooser it opens.
async function choose(page, paths, phone) {
  if (!phone) return page.setInputFiles("#files", paths);
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.tap("#choose-files")]);
  return chooser.setFiles(paths);
}

// Opens a file's row (by a tap on the phone): its report must be what
// Tolvarin prints.
async function checkReport(failures, label, page, file, phone) {
  // The rows are drawn anew on each scroll: the row is scrolled to first,
  // and that drawing let happen, so that the row touched is the one drawn.
  await page.evaluate(async name => {
    const frame = () => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const row = Array.from(document.querySelectorAll("#rows th button")).find(node => node.textContent === name);
    if (row) row.scrollIntoView({block: "center"});
    await frame();
    await frame();
  }, file.name);
  const button = page.locator("#rows th button", {hasText: file.name}).first();
  await (phone ? button.tap() : button.click());
  const report = await page.evaluate(() => ({name: document.getElementById("report-name").textContent,
                                             text: document.getElementById("report-text").textContent}));
  if (report.name !== file.name || report.text !== file.stdout) {
    failures.push(`${label}: ${file.name} opens ${JSON.stringify(report)}`);
  }
}

const noteOf = page => page.evaluate(() => {
  const note = document.getElementById("app-note");
  return note && !note.hidden ? note.textContent : "";
});

// Until the page's note says what pattern matches: false, with what it
// said, only where that never comes (the hang guard's end).
async function waitNote(page, pattern) {
  try {
    await guarded(page.waitForFunction(source => {
      const note = document.getElementById("app-note");
      return note && !note.hidden && new RegExp(source).test(note.textContent);
    }, pattern.source), `the note ${pattern}`);
  } catch (error) {
    return false;
  }
  return true;
}

// The zip: exactly the copy's files in one folder; the page the same as the
// one-file page but for what lets it load its manifest, icons and worker;
// a manifest whose addresses stay in the copy's folder and whose icons are
// there in the sizes it says; a worker that keeps every other file.
async function caseFiles(context) {
  const {failures, site, listed, args} = context;
  const top = path.basename(args.zip, ".zip") + "/";
  if (JSON.stringify(listed.slice().sort()) !== JSON.stringify(FILES.map(name => top + name).sort())) {
    failures.push(`the zip holds ${JSON.stringify(listed)}, not ${FILES.join(", ")} in ${top}`);
  }
  const hosted = fs.readFileSync(path.join(site, "index.html"), "utf8");
  const single = fs.readFileSync(args.page, "utf8");
  const policyOf = text => (/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/.exec(text) || [])[1];
  const policy = policyOf(hosted) || "";
  const added = "manifest-src 'self'; worker-src 'self'; img-src 'self'; ";
  const hashes = text => text.replace(/'sha256-[^']*'/g, "HASH");
  if (hashes(policy) !== hashes(policyOf(single) || "").replace("default-src 'none'; ", "default-src 'none'; " + added)) {
    failures.push(`the web copy's policy is not the one-file page's with ${added}: ${policy}`);
  }
  if (/manifest-src|worker-src|img-src/.test(policyOf(single) || "")) {
    failures.push("the one-file page's policy allows a manifest, worker or image");
  }
  if (/serviceWorker|launchQueue|rel="(manifest|icon)"/.test(single)) {
    failures.push("the one-file page holds the web copy's parts");
  }
  const scriptOf = text => (/<script>([\s\S]*)<\/script>/.exec(text) || [])[1] || "";
  if (!scriptOf(hosted).startsWith(scriptOf(single)) || scriptOf(hosted) === scriptOf(single)) {
    failures.push("the web copy's script is not the one-file page's with a part for the web host after it");
  }
  const markup = text => text.replace(/<script>[\s\S]*<\/script>/, "").replace(/<meta http-equiv[^>]*>/, "");
  const head = ['<link rel="manifest" href="manifest.webmanifest">', '<link rel="icon" href="icon-192.png" type="image/png">',
                '<link rel="apple-touch-icon" href="icon-maskable-512.png">', '<meta name="theme-color" content="#343d4b">'];
  // For search engines, the manifest's description.
  const {description} = JSON.parse(fs.readFileSync(path.join(site, "manifest.webmanifest"), "utf8"));
  const escaped = String(description).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  head.push(`<meta name="description" content="${escaped}">`);
  if (!description || markup(hosted).replace(head.join("\n") + "\n", "") !== markup(single)) {
    failures.push("the web copy's markup is not the one-file page's with its manifest, icon, theme and description lines");
  }
  if (/:\/\//.test(hosted)) failures.push("the web copy names a URL");
  const manifest = JSON.parse(fs.readFileSync(path.join(site, "manifest.webmanifest"), "utf8"));
  // No id: it would be read against the host's root, and two copies in two
  // folders of one host would be one app.
  if ("id" in manifest) failures.push(`the manifest names an id: ${manifest.id}`);
  for (const [field, want] of [["start_url", "./"], ["scope", "./"], ["display", "standalone"],
                               ["name", "Tolvarin"], ["short_name", "Tolvarin"]]) {
    if (manifest[field] !== want) failures.push(`the manifest's ${field} is ${JSON.stringify(manifest[field])}`);
  }
  for (const field of ["theme_color", "background_color"]) {
    if (!/^#[0-9a-f]{6}$/.test(manifest[field] || "")) failures.push(`the manifest's ${field} is not a colour`);
  }
  const purposes = [];
  for (const icon of manifest.icons || []) {
    const file = path.join(site, icon.src);
    const png = fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0);
    const size = png.length > 24 && png.toString("latin1", 1, 4) === "PNG" ?
      `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}` : "not a PNG";
    if (/[:/]/.test(icon.src) || size !== icon.sizes || icon.type !== "image/png") {
      failures.push(`the manifest's icon ${JSON.stringify(icon)} is ${size}`);
    }
    purposes.push(icon.purpose + " " + icon.sizes);
  }
  for (const want of ["any 192x192", "any 512x512", "maskable 512x512"]) {
    if (!purposes.includes(want)) failures.push(`the manifest has no ${want} icon`);
  }
  const share = manifest.share_target || {};
  const fileParams = share.params && share.params.files || [];
  if (share.action !== "share" || share.method !== "POST" || share.enctype !== "multipart/form-data" ||
      fileParams.length !== 1 || fileParams[0].name !== "files" || !fileParams[0].accept.includes("*/*")) {
    failures.push(`the manifest's share_target does not take files of any type: ${JSON.stringify(share)}`);
  }
  const handlers = manifest.file_handlers || [];
  if (handlers.length !== 1 || handlers[0].action !== "./" ||
      !(handlers[0].accept["application/octet-stream"] || []).includes(".dat")) {
    failures.push(`the manifest's file_handlers do not take data files: ${JSON.stringify(handlers)}`);
  }
  const kept = JSON.parse(/const FILES = (\[.*\]);/.exec(fs.readFileSync(path.join(site, "sw.js"), "utf8"))[1]);
  if (JSON.stringify(kept.slice().sort()) !== JSON.stringify(FILES.filter(name => name !== "sw.js").sort())) {
    failures.push(`the worker keeps ${JSON.stringify(kept)}`);
  }
}

// Chromium finds nothing that stops an install, and reads the manifest
// without an error (its file handler too, which Chromium's answer leaves
// out), and with its share target, and as the copy's own, whatever folder
// of the host it is in. The page asks
// for nothing outside the copy (no /favicon.ico), and reads files.
async function caseInstallable(context, phone) {
  const {failures, server} = context;
  const {page} = await launch(context, phone);
  await openControlled(page, server);
  const client = await page.context().newCDPSession(page);
  const {installabilityErrors} = await client.send("Page.getInstallabilityErrors");
  if (installabilityErrors.length) failures.push(`installability errors: ${JSON.stringify(installabilityErrors)}`);
  const manifest = await client.send("Page.getAppManifest");
  if (manifest.errors.length) failures.push(`manifest errors: ${JSON.stringify(manifest.errors)}`);
  const parsed = manifest.manifest || {}, base = server.url + BASE;
  if (!parsed.shareTarget || parsed.shareTarget.action !== base + "share" || parsed.startUrl !== base ||
      parsed.scope !== base || parsed.id !== base) {
    failures.push(`Chromium reads the manifest as ${JSON.stringify(parsed)}`);
  }
  await client.detach();
  const files = dataFiles(context);
  await choose(page, files.map(file => file.path), phone);
  await waitShown(page, 1);
  await compareRows(failures, "installable", page, files);
  await checkReport(failures, "installable", page, files[0], phone);
  const outside = server.requests.filter(request => !request.startsWith("GET " + BASE));
  if (outside.length) failures.push(`requests outside the copy: ${outside.join(", ")}`);
  const note = await noteOf(page);
  if (note) failures.push(`the page says: ${note}`);
}

// With the host gone and the browser offline, a reload still shows the page
// from the worker's copy, and it reads files.
async function caseOffline(context, phone) {
  const {failures, server} = context;
  const {browser, page} = await launch(context, phone);
  await openControlled(page, server);
  await server.stop();
  await browser.setOffline(true);
  await page.reload();
  const online = await page.evaluate(() => navigator.onLine);
  if (online) failures.push("the browser did not go offline");
  const files = dataFiles(context);
  await choose(page, files.map(file => file.path), phone);
  await waitShown(page, 1);
  await compareRows(failures, "offline", page, files);
  await checkReport(failures, "offline", page, files[files.length - 1], phone);
}

// A new version on the host: a page with no files shown goes over to it by
// itself; one with files shown keeps them and says to reload. Each time
// only the newest copy is kept, and that one is served offline; a version
// of which the host lacks a file leaves the copy before in place.
async function caseUpdate(context) {
  const {failures, server, site} = context;
  const {browser, page} = await launch(context, false);
  await openControlled(page, server);
  const first = workerCache(site);
  let names = await cacheNames(page);
  if (JSON.stringify(names) !== JSON.stringify([whole(first)])) failures.push(`kept first: ${JSON.stringify(names)}`);
  const original = {page: fs.readFileSync(path.join(site, "index.html"), "utf8"),
                    worker: fs.readFileSync(path.join(site, "sw.js"), "utf8")};
  const version = /<footer>Tolvarin ([^<]+)<\/footer>/.exec(original.page)[1];
  // A version as the host would serve it: its page and its worker, whose
  // cache is named anew.
  const serveVersion = label => {
    const cache = `${first}-${label}`;
    server.override = {
      "index.html": {bytes: original.page.replace(`<footer>Tolvarin ${version}<`, `<footer>Tolvarin ${label}<`)},
      "sw.js": {bytes: original.worker.replace(`const CACHE = "${first}"`, `const CACHE = "${cache}"`)},
    };
    return cache;
  };
  const footer = () => page.textContent("footer");

  const second = serveVersion("9.0.0");
  await page.reload();
  await guarded(page.waitForFunction(() => document.querySelector("footer").textContent === "Tolvarin 9.0.0"),
                "the new version's page").catch(() => {});
  if (await footer() !== "Tolvarin 9.0.0") failures.push(`after the new version the page is ${await footer()}`);
  names = await cacheNames(page);
  if (JSON.stringify(names) !== JSON.stringify([whole(second)])) failures.push(`kept second: ${JSON.stringify(names)}`);

  const files = dataFiles(context).slice(0, 3);
  await choose(page, files.map(file => file.path), false);
  await waitShown(page, 1);
  const third = serveVersion("9.1.0");
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then(registration => registration.update()));
  if (!await waitNote(page, /A new version of this page is kept: reload the page/)) {
    failures.push(`with files shown, the new version says ${JSON.stringify(await noteOf(page))}`);
  }
  if (await footer() !== "Tolvarin 9.0.0") failures.push(`the page with files shown went to ${await footer()}`);
  await compareRows(failures, "update, files kept", page, files);
  names = await cacheNames(page);
  if (JSON.stringify(names) !== JSON.stringify([whole(third)])) failures.push(`kept third: ${JSON.stringify(names)}`);

  // A version of which the host lacks a file is not taken: the one before
  // stays, and serves offline.
  serveVersion("9.2.0");
  server.override["icon-512.png"] = {status: 404};
  await page.evaluate(() => navigator.serviceWorker.getRegistration()
    .then(registration => registration.update()).catch(() => {}));
  if (!await waitNote(page, /The new version is not kept, and the one kept before stays: the web host did not give icon-512\.png \(404\)/)) {
    failures.push(`a version without a file says ${JSON.stringify(await noteOf(page))}`);
  }
  names = await cacheNames(page);
  if (JSON.stringify(names) !== JSON.stringify([whole(third)])) failures.push(`kept after a version without a file: ${JSON.stringify(names)}`);

  await server.stop();
  await browser.setOffline(true);
  await page.reload();
  if (await footer() !== "Tolvarin 9.1.0") failures.push(`offline, the page is ${await footer()}`);
}

// Two builds of one version whose files differ (the page's bytes, by a
// comment), each made by make_page.py as the build makes the copy: served
// the second after the first was installed, the installed copy takes it,
// keeps it alone, and serves it offline. The worker's cache is named by the
// hash of the files, not the version alone, so the second build's worker
// differs from the first's, which is what makes the browser take it.
async function caseRebuild(context) {
  const {failures, server, site, work, args} = context;
  const hosted = fs.readFileSync(path.join(site, "index.html"), "utf8");
  const version = /<footer>Tolvarin ([^<]+)<\/footer>/.exec(hosted)[1];
  const builds = ["first", "second"].map(label => {
    const folder = path.join(work, `build-${label}`);
    childProcess.execFileSync(args.python, ["-B", "-c", `import sys
sys.path.insert(0, sys.argv[1])
import make_page
with open(sys.argv[3], encoding="utf-8") as f:
    page = f.read().replace("</body>", "<!-- the " + sys.argv[6] + " build -->\\n</body>")
with open(sys.argv[4], encoding="utf-8") as f:
    worker = f.read()
make_page.make_web_dir(sys.argv[2], page, worker, sys.argv[5], sys.argv[7])
`, path.dirname(path.resolve(args.make_page)), folder, path.join(site, "index.html"),
      path.resolve(args.worker_template), site, label, version]);
    return {label, folder, cache: workerCache(folder)};
  });
  const [first, second] = builds;
  if (first.cache === second.cache) {
    failures.push(`two builds of ${version} whose pages differ name one cache: ${first.cache}`);
  }
  const built = page => page.evaluate(() => {
    const found = /the (\w+) build/.exec(document.documentElement.innerHTML);
    return found ? found[1] : null;
  });
  server.site = first.folder;
  const {browser, page} = await launch(context, false);
  await openControlled(page, server);
  if (await built(page) !== "first") failures.push(`the first build shows as ${await built(page)}`);

  server.site = second.folder;
  // The browser compares the worker it is served with the one it holds:
  // a worker that is the same byte for byte is no update.
  const taken = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    return Boolean(registration.installing || registration.waiting);
  });
  if (!taken) {
    failures.push("the second build of the same version is not taken: its worker is the first's byte for byte");
    return;
  }
  await page.reload();
  await guarded(page.waitForFunction(() => /the second build/.test(document.documentElement.innerHTML)),
                "the second build's page");
  const names = await cacheNames(page);
  if (JSON.stringify(names) !== JSON.stringify([whole(second.cache)])) {
    failures.push(`kept after the second build: ${JSON.stringify(names)}`);
  }
  await server.stop();
  await browser.setOffline(true);
  await page.reload();
  if (await built(page) !== "second") failures.push(`offline, the page is the ${await built(page)} build`);
}

// Files shared to the copy, as Android's share sheet sends them (a form
// posted to the share target): the worker takes them and the page shows
// their rows. A share with no file, or one the worker no longer holds,
// says so.
async function caseShare(context, phone) {
  const {failures, server} = context;
  const {page} = await launch(context, phone);
  await openControlled(page, server);
  const files = dataFiles(context);
  await page.goto(server.url + "/share-form.html");
  await page.setInputFiles("#with-files input[type=file]", files.map(file => file.path));
  await Promise.all([page.waitForURL(server.url + BASE), phone ? page.tap("#send") : page.click("#send")]);
  await waitShown(page, 1);
  await compareRows(failures, "share", page, files);
  await checkReport(failures, "share", page, files[0], phone);
  if (page.url() !== server.url + BASE) failures.push(`after the share the address is ${page.url()}`);

  for (const [label, go, said] of [
    ["no file", async () => {
      await page.goto(server.url + "/share-form.html");
      await Promise.all([page.waitForURL(server.url + BASE), page.click("#send-nothing")]);
    }, /The share held no files: share the data files themselves/],
    ["a share no longer held", () => page.goto(server.url + BASE + "?share=gone"),
     /The shared files are no longer held: share them again/],
  ]) {
    await go();
    if (!await waitNote(page, said)) failures.push(`${label}: the page says ${JSON.stringify(await noteOf(page))}`);
    const rows = await page.$$eval("#rows tr[aria-rowindex]", nodes => nodes.length);
    if (rows) failures.push(`${label}: ${rows} rows`);
  }
}

// Files that the system opens with the installed copy come to the page
// through launchQueue. No driver can make the system launch it with files,
// so the page's launchQueue is one that this test holds, and it gives the
// page real file handles (of the origin's private file system) as a launch
// would; Chromium's reading of the manifest's file_handlers is checked by
// the installable case.
async function caseLaunchQueue(context) {
  const {failures, server} = context;
  const {page} = await launch(context, false);
  await page.addInitScript(() => {
    const queue = {setConsumer: consumer => { queue.consumer = consumer; }};
    Object.defineProperty(window, "launchQueue", {value: queue, configurable: true});
  });
  await openControlled(page, server);
  const files = dataFiles(context);
  const given = files.map(file => ({name: file.name, bytes: Array.from(fs.readFileSync(file.path))}));
  await page.evaluate(async given => {
    const folder = await navigator.storage.getDirectory();
    const handles = [];
    for (const file of given) {
      const handle = await folder.getFileHandle(file.name, {create: true});
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(file.bytes));
      await writable.close();
      handles.push(handle);
    }
    if (!window.launchQueue.consumer) throw new Error("the page set no launchQueue consumer");
    window.launchQueue.consumer({targetURL: location.href, files: handles});
  }, given);
  await waitShown(page, 1);
  await compareRows(failures, "launch", page, files);
  await checkReport(failures, "launch", page, files[1], false);
}

// A host that serves a file of the copy with the wrong type, or not at all:
// the page says what is wrong and what to set, and still reads files. A
// file of the wrong type is kept all the same (the page works offline); a
// worker refused or a file missing leaves no copy at all, rather than one
// that lacks a file.
async function caseWrongTypes(context) {
  const {failures, server} = context;
  const files = dataFiles(context).slice(0, 2);
  for (const [file, given, said, kept] of [
    ["sw.js", {type: "text/plain"}, /not kept for offline use: .*text\/plain.* serve sw\.js as text\/javascript/, false],
    ["manifest.webmanifest", {type: "text/plain"},
     /serves manifest\.webmanifest as text\/plain, not application\/manifest\+json: set these types/, true],
    ["icon-512.png", {type: "application/octet-stream"},
     /serves icon-512\.png as application\/octet-stream, not image\/png: set these types/, true],
    ["icon-maskable-512.png", {status: 404},
     /not kept for offline use: the web host did not give icon-maskable-512\.png \(404\)\. Put every file/, false],
  ]) {
    const label = `${file} served as ${JSON.stringify(given)}`;
    server.override = {[file]: given};
    const {page, browser} = await launch(context, false);
    await page.goto(server.url + BASE);
    if (!await waitNote(page, said)) failures.push(`${label}: the page says ${JSON.stringify(await noteOf(page))}`);
    const copies = (await page.evaluate(() => caches.keys())).length;
    if (copies !== (kept ? 1 : 0)) failures.push(`${label}: ${copies} copies kept`);
    await choose(page, files.map(entry => entry.path), false);
    await waitShown(page, 1);
    await compareRows(failures, label, page, files);
    await browser.close();
    context.browsers.pop();
  }
  // A policy violation or failed fetch said on the console is the case's
  // own doing here.
  context.failures.splice(0, context.failures.length,
                          ...failures.filter(failure => !/^console: /.test(failure)));
}

async function main() {
  const args = parseArguments(process.argv.slice(2));
  if (args.list) {
    console.log(Object.keys(CASES).join("\n"));
    return 0;
  }
  if (!CASES[args.case]) throw new Error(`no such case: ${args.case}`);
  const module = path.join(path.resolve(args.npm_dir), "node_modules", "playwright-core");
  if (!fs.existsSync(module)) {
    console.log(`skipped: no playwright-core in ${args.npm_dir} (web.npm_ci installs it)`);
    return SKIP;
  }
  const {chromium, devices} = require(module);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-web-app-"));
  const context = {args, chromium, devices, work, failures: [], browsers: []};
  let server = null;
  try {
    context.entries = loadCases(args.python, args.blackbox, work);
    // Unpacked as a user would, by Python's zipfile.
    const unpacked = path.join(work, "unpacked");
    context.listed = JSON.parse(childProcess.execFileSync(args.python, ["-c",
      "import json, sys, zipfile\narchive = zipfile.ZipFile(sys.argv[1])\narchive.extractall(sys.argv[2])\n" +
      "print(json.dumps(archive.namelist()))", path.resolve(args.zip), unpacked], {encoding: "utf8"}));
    context.site = path.join(unpacked, path.basename(args.zip, ".zip"));
    server = context.server = await startServer(context.site);
    // A step that throws ends the case; what failed before it is said too.
    await CASES[args.case](context).catch(error => context.failures.push(error.stack || String(error)));
  } finally {
    for (const browser of context.browsers) await browser.close().catch(() => {});
    if (server) await server.stop();
    fs.rmSync(work, {recursive: true, force: true});
  }
  for (const failure of context.failures) console.log("FAIL " + failure);
  if (!context.failures.length) console.log(`ok ${args.case}`);
  return context.failures.length ? 1 : 0;
}

main().then(status => process.exit(status), error => {
  console.log("FAIL " + (error.stack || error));
  process.exit(1);
});
