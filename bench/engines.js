#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Measures the page in each engine that the page's tests run it in:
// Chromium (headless, playwright-core), Firefox (firefox-esr over WebDriver
// BiDi) and WebKitGTK (MiniBrowser by WebKitWebDriver, under Xvfb), the two
// last through tests/support/engine_drivers.js. For each number of files of
// 300 bytes (a valid record at byte 249), chosen through the page's file
// picker (#files) in a fresh page: the time in the page's own clock from the
// choice (the picker's input or change event, whichever comes first) to the
// moment #summary carries data-shown="1"; and each engine's floor, the same
// files chosen in the same page with the page's handlers kept from the
// events (a capturing listener on the window stops them) and read by a bare
// script of the benchmark's, 64 reads in flight, nothing drawn, every
// record checked, in each bare way it knows; the fastest is the floor.
//
// With --zip, also the offline start of the installed copy in Chromium: the
// hosted copy served on 127.0.0.1 and opened in a persistent profile until
// its worker controls it; then the browser closed, the server stopped, the
// same profile started again offline, the copy opened and one file chosen:
// the time from the navigation's start to the report shown.
//
// Prints JSON for bench.py.
//
//   engines.js --page build-web/tolvarin-VERSION.html --npm-dir build-web/tests/npm \
//       --chromium /usr/lib/chromium/chromium --firefox /usr/bin/firefox-esr \
//       --webkit-driver /usr/bin/WebKitWebDriver --xvfb /usr/bin/Xvfb \
//       --minibrowser /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser \
//       [--engines chromium,firefox,webkit] [--counts 1000,10000] \
//       [--zip build-web/tolvarin-VERSION-web.zip --python python3]
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const drivers = require("../tests/support/engine_drivers");
const {bareReads} = require("./bare_reads");
const {loadModule} = require("../tests/support/page_module");

const FILE_SIZE = 300;
const RECORD_OFFSET = 249;
const RECORD = [0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0];
// All that the page needs of a file: the record's end, from the page's
// own module.
let recordEnd = null;
const pageRecordEnd = () => recordEnd === null ? (recordEnd = loadModule(option("page")).recordEnd) : recordEnd;
const READS = 64;
const BASE = "/tolvarin/";
const TYPES = {".html": "text/html; charset=utf-8", ".webmanifest": "application/manifest+json",
               ".js": "text/javascript", ".png": "image/png"};

// Runs vary: 1,000 files are chosen three times and the median taken,
// more files once.
const repeats = count => count <= 1000 ? 3 : 1;

function option(name, fallback) {
  const at = process.argv.indexOf("--" + name);
  if (at < 0) {
    if (fallback === undefined) throw new Error("--" + name + " is required");
    return fallback;
  }
  return process.argv[at + 1];
}

const median = values => values.slice().sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// In the page, before the choice: the time of the picker's first input or
// change event, and of the moment #summary carries data-shown="1". With a
// bare read named, the page's own handlers never see the events: the
// benchmark's reads the files instead, and its end is the time taken.
// From the change event to the end, the longest the page's thread was held:
// the longest gap between the ticks of a timer that runs all along (which
// the browser may hold back to 4 ms at most), and where the engine has
// them (Chromium), the longest task of 50 ms or more that the thread ran.
function arm(bareReadsOf, read, reads, offset, record, end) {
  const bench = window.benchRun = {start: null, end: null, error: null, gap: 0, task: 0};
  const watch = () => {
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      bench.gap = Math.max(bench.gap, now - last);
      last = now;
      if (bench.end === null && !bench.error) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    if (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes("longtask")) {
      const since = performance.now();
      new PerformanceObserver(list => {
        for (const entry of list.getEntries()) {
          if (entry.startTime >= since && (bench.end === null || entry.startTime < bench.end)) bench.task = Math.max(bench.task, entry.duration);
        }
      }).observe({entryTypes: ["longtask"]});
    } else {
      bench.task = null;
    }
  };
  const picker = document.getElementById("files");
  const chosen = read ? bareReadsOf()[read] : null;
  const bare = chosen && (file => chosen(file, end));
  const started = event => {
    if (event.target !== picker) return;
    if (bench.start === null) bench.start = performance.now();
    if (event.type === "change") watch();
    if (!bare) return;
    event.stopImmediatePropagation();
    if (event.type !== "change") return;
    const files = Array.from(picker.files);
    let next = 0;
    const worker = async () => {
      while (next < files.length) {
        const bytes = await bare(files[next++]);
        for (let i = 0; i < record.length; ++i) {
          if (bytes[offset + i] !== record[i]) throw new Error(`a record read wrong: ${files[next - 1].name}`);
        }
      }
    };
    Promise.all(Array.from({length: Math.min(reads, files.length)}, worker))
      .then(() => { bench.end = performance.now(); }, error => { bench.error = String(error); });
  };
  window.addEventListener("input", started, true);
  window.addEventListener("change", started, true);
  if (!bare) {
    const summary = document.getElementById("summary");
    new MutationObserver(() => {
      if (bench.end === null && summary.dataset.shown === "1") bench.end = performance.now();
    }).observe(summary, {attributes: true, attributeFilter: ["data-shown"]});
  }
}

const BARE_READS = Object.keys(bareReads());

// Chromium, behind the same calls as the other two engines' drivers.
async function startChromium(args, work) {
  const {chromium} = require(path.join(path.resolve(args.npm_dir), "node_modules", "playwright-core"));
  const browser = await chromium.launch({executablePath: args.chromium, headless: true,
                                         args: process.getuid() === 0 ? ["--no-sandbox"] : []});
  let context = null, page = null;
  return {
    name: "Chromium",
    version: browser.version(),
    async open(url) {
      if (context) await context.close();
      context = await browser.newContext();
      page = await context.newPage();
      await page.goto(url);
    },
    run: (fn, ...fnArgs) => page.evaluate(`(${fn})(...${JSON.stringify(fnArgs)})`),
    // Polled in the page's own script (the page's policy forbids eval,
    // which waitForFunction's polling takes).
    waitFor: (fn, ...fnArgs) => page.evaluate(`new Promise(resolve => {
      const check = () => {
        const value = (${fn})(...${JSON.stringify(fnArgs)});
        if (value) resolve(value);
        else setTimeout(check, 20);
      };
      check();
    })`),
    setFiles: (selector, files) => page.setInputFiles(selector, files, {timeout: 0}),
    close: () => browser.close(),
  };
}

function version(command, argv) {
  try {
    return childProcess.execFileSync(command, argv, {encoding: "utf8", stdio: ["ignore", "pipe", "ignore"]}).trim();
  } catch (error) {
    return "unknown";
  }
}

// One choice of files in a fresh page: the page's time, or a bare read's.
async function oneRun(driver, url, files, read) {
  await driver.open(url);
  await driver.run(`(...args) => (${arm})(${bareReads}, ...args)`, read, READS, RECORD_OFFSET, RECORD, pageRecordEnd());
  const before = Date.now();
  await driver.setFiles("#files", files);
  const bench = await driver.waitFor(() => (window.benchRun.end !== null || window.benchRun.error) &&
                                           window.benchRun);
  if (bench.error) throw new Error(`${driver.name}, ${read}: ${bench.error}`);
  return {ms: bench.end - bench.start, wall_ms: Date.now() - before, gap_ms: bench.gap, task_ms: bench.task};
}

async function measureEngine(engine, args, url, paths, counts, work) {
  const folder = fs.mkdtempSync(path.join(work, engine + "-"));
  const driver = engine === "chromium" ? await startChromium(args, folder)
    : await (engine === "firefox" ? drivers.startFirefox : drivers.startWebKit)(args, folder);
  const result = {engine: driver.name, runs: []};
  result.version = driver.version || (engine === "firefox"
    ? version(args.firefox, ["--version"]).replace(/^Mozilla Firefox /, "")
    : "GTK " + version("dpkg-query", ["-W", "-f", "${Version}", "libwebkit2gtk-4.1-0"]));
  try {
    for (const count of counts) {
      const files = paths.slice(0, count);
      const page = [], floors = {};
      for (const read of BARE_READS) floors[read] = [];
      for (let i = 0; i < repeats(count); ++i) {
        page.push(await oneRun(driver, url, files, null));
        for (const read of BARE_READS) floors[read].push(await oneRun(driver, url, files, read));
      }
      // The longest hold of the thread: the longest of every run of the page.
      const tasks = page.map(run => run.task_ms).filter(task => task !== null);
      const row = {count, page_ms: median(page.map(run => run.ms)),
                   page_wall_ms: median(page.map(run => run.wall_ms)),
                   page_gap_ms: Math.max(...page.map(run => run.gap_ms)),
                   page_task_ms: tasks.length ? Math.max(...tasks) : null, floors: {}};
      for (const read of BARE_READS) {
        row.floors[read] = {ms: median(floors[read].map(run => run.ms)),
                            wall_ms: median(floors[read].map(run => run.wall_ms)),
                            gap_ms: Math.max(...floors[read].map(run => run.gap_ms))};
      }
      row.floor = BARE_READS.reduce((best, read) => row.floors[read].ms < row.floors[best].ms ? read : best);
      result.runs.push(row);
      process.stderr.write(`${driver.name} ${count}: page ${row.page_ms.toFixed(0)} ms, ` +
                           `floor ${row.floors[row.floor].ms.toFixed(0)} ms (${row.floor})\n`);
    }
  } finally {
    await driver.close();
  }
  return result;
}

// The hosted copy's files under BASE, none kept by the HTTP cache.
function serve(site) {
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    let name = url.pathname.startsWith(BASE) ? url.pathname.slice(BASE.length) : null;
    if (name === "") name = "index.html";
    const file = name && !name.includes("/") ? path.join(site, name) : null;
    if (!file || !fs.existsSync(file)) {
      response.writeHead(404, {"Content-Type": "text/plain"});
      response.end("not here\n");
      return;
    }
    response.writeHead(200, {"Content-Type": TYPES[path.extname(name)] || "application/octet-stream",
                             "Cache-Control": "no-cache"});
    response.end(fs.readFileSync(file));
  });
  server.on("connection", socket => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => resolve({
    url: `http://127.0.0.1:${server.address().port}${BASE}`,
    stop: () => new Promise(done => {
      server.close(done);
      for (const socket of sockets) socket.destroy();
    }),
  })));
}

// The offline start of the installed copy, in Chromium, for each run a
// profile of its own: installed online, then started anew offline.
async function measureOffline(args, file, work, runs) {
  const {chromium} = require(path.join(path.resolve(args.npm_dir), "node_modules", "playwright-core"));
  const unpacked = path.join(work, "unpacked");
  childProcess.execFileSync(args.python, ["-c",
    "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
    path.resolve(args.zip), unpacked]);
  const site = path.join(unpacked, path.basename(args.zip, ".zip"));
  const options = {executablePath: args.chromium, headless: true,
                   args: process.getuid() === 0 ? ["--no-sandbox"] : []};
  const figures = [];
  for (let i = 0; i < runs; ++i) {
    const profile = fs.mkdtempSync(path.join(work, "profile-"));
    const server = await serve(site);
    const url = server.url;
    let browser = await chromium.launchPersistentContext(profile, options);
    try {
      const page = browser.pages()[0] || await browser.newPage();
      await page.goto(url);
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => navigator.serviceWorker.controller ||
        new Promise(resolve => navigator.serviceWorker.addEventListener("controllerchange", resolve))));
    } finally {
      await browser.close();
      await server.stop();
    }
    browser = await chromium.launchPersistentContext(profile, {...options, offline: true});
    try {
      const page = browser.pages()[0] || await browser.newPage();
      // The observer is in place before the page's own script.
      await page.addInitScript(() => {
        window.benchShown = null;
        window.benchChosen = null;
        window.addEventListener("input", () => {
          if (window.benchChosen === null) window.benchChosen = performance.now();
        }, true);
        new MutationObserver(() => {
          const summary = document.getElementById("summary");
          if (window.benchShown === null && summary && summary.dataset.shown === "1") {
            window.benchShown = performance.now();
          }
        }).observe(document, {subtree: true, attributes: true, attributeFilter: ["data-shown"]});
      });
      await page.goto(url);
      await page.setInputFiles("#files", [file]);
      await page.waitForFunction(() => window.benchShown !== null, null, {timeout: 0, polling: 20});
      figures.push(await page.evaluate(() => {
        const navigation = performance.getEntriesByType("navigation")[0];
        return {shown_ms: window.benchShown, loaded_ms: navigation.loadEventEnd, chosen_ms: window.benchChosen,
                controlled: Boolean(navigator.serviceWorker.controller), online: navigator.onLine,
                text: document.getElementById("summary").textContent.trim().slice(0, 200)};
      }));
    } finally {
      await browser.close();
    }
  }
  return {runs: figures, shown_ms: median(figures.map(run => run.shown_ms)),
          loaded_ms: median(figures.map(run => run.loaded_ms)),
          chosen_ms: median(figures.map(run => run.chosen_ms)),
          chromium: version(args.chromium, ["--version"])};
}

async function main() {
  const args = {npm_dir: option("npm-dir"), chromium: option("chromium", "/usr/lib/chromium/chromium"),
                firefox: option("firefox", "/usr/bin/firefox-esr"),
                webkit_driver: option("webkit-driver", "/usr/bin/WebKitWebDriver"),
                xvfb: option("xvfb", "/usr/bin/Xvfb"),
                minibrowser: option("minibrowser", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"),
                zip: option("zip", ""), python: option("python", "python3")};
  const url = "file://" + path.resolve(option("page"));
  const engines = option("engines", "chromium,firefox,webkit").split(",").filter(Boolean);
  const counts = option("counts", "1000,10000").split(",").map(Number);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-bench-engines-"));
  const output = {node: process.version, file_size: FILE_SIZE, reads: READS, engines: [], offline: null};
  try {
    const data = Buffer.alloc(FILE_SIZE, 0x55);
    Buffer.from(RECORD).copy(data, RECORD_OFFSET);
    const folder = path.join(work, "files");
    fs.mkdirSync(folder);
    const paths = [];
    for (let i = 0; i < Math.max(...counts); ++i) {
      const file = path.join(folder, `file${String(i).padStart(6, "0")}.dat`);
      fs.writeFileSync(file, data);
      paths.push(file);
    }
    for (const engine of engines) output.engines.push(await measureEngine(engine, args, url, paths, counts, work));
    if (args.zip) {
      output.offline = await measureOffline(args, paths[0], work, 3);
      process.stderr.write(`offline start: ${output.offline.shown_ms.toFixed(0)} ms\n`);
    }
  } finally {
    fs.rmSync(work, {recursive: true, force: true, maxRetries: 20});
  }
  process.stdout.write(JSON.stringify(output) + "\n");
}

main().then(() => process.exit(0), error => {
  process.stderr.write("engines.js: " + (error.stack || error) + "\n");
  process.exit(1);
});
