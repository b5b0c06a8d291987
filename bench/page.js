#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Measures the browser page in headless Chromium, driven by playwright-core,
// for each number of small files given and each way in: the file picker
// (#files), the folder picker (#folder) and a folder dropped on the page
// (Chromium's own drag and drop, which the page opened from a file walks by
// the folder's handle). For each: the time from the choice (the picker's
// input event, which the change event follows in the same task, or the drop
// event) to the full table (#summary carrying data-shown), and from the
// start of the browser's hand-over of the files (the long task that holds
// the change event, where there is one); the page's main-thread tasks
// (PerformanceObserver "longtask", which sees every task of 50 ms or more);
// and the growth of the browser's memory (the proportional set size of all
// its processes, or their resident size where the system does not show the
// former). Beside the file picker's runs, the floors: the same files chosen
// in the same page, whose own handlers are kept from the event, read by a
// script of the benchmark's in each bare way it knows (a bounded number at
// a time, nothing drawn, every record checked); the fastest is the floor.
// Prints JSON for bench.py.
//
//   page.js --page build-web/tolvarin-VERSION.html --chromium /usr/lib/chromium/chromium \
//       --npm-dir build-web/tests/npm [--counts 1,100,1000,10000] [--reads 64] \
//       [--ways files,folder,drop] [--limit 600]
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const {bareReads} = require("./bare_reads");
const {loadModule} = require("../tests/support/page_module");

const FILE_SIZE = 300;
const RECORD_OFFSET = 249;
const RECORD = [0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0];
// All that the page needs of a file: the record's end, from the page's
// own module.
let recordEnd = null;
const pageRecordEnd = () => recordEnd === null ? (recordEnd = loadModule(option("page")).recordEnd) : recordEnd;
// 100,000 files take many minutes, and only when asked for (--counts).
const DEFAULT_COUNTS = "1,100,1000,10000";
const DEFAULT_READS = 64;  // reads in flight in the floor, as the page has
const WAYS = ["files", "folder", "drop"];
const DEFAULT_LIMIT_S = 600;  // a run that has not finished by then is given up
const SAMPLE_MS = 500;  // memory sampled this often during a run
// Runs vary: up to 10,000 files they are repeated and the median taken;
// 100,000 files, which take minutes, are measured once.
function repeats(count) {
  return count <= 1 ? 7 : count <= 10000 ? 3 : 1;
}

function option(name, fallback) {
  const at = process.argv.indexOf("--" + name);
  if (at < 0) {
    if (fallback === undefined) throw new Error("--" + name + " is required");
    return fallback;
  }
  return process.argv[at + 1];
}

// Runs in the page before its own scripts. It records the tasks of 50 ms
// or more, the time of the picker's input and change events (a listener on
// the window that runs first, and one that runs last, so that the page's
// own handling of the event lies between them) and the time at which
// #summary carries data-shown="1": the first choice read and shown. For the
// floor it keeps the events from the page and reads the chosen files
// itself; its own work in the event is then what it counts as the page's.
function instrument({floor, reads, recordEnd, record, recordOffset}, bareReadsOf) {
  const bench = window.tolvarinBench = {
    tasks: [], choiceAt: null, pageWorkMs: 0, doneAt: null, floorError: null, doneClock: null,
  };
  const bareRead = floor ? bareReadsOf()[floor] : null;
  let finish;
  bench.finished = new Promise(resolve => { finish = resolve; });
  new PerformanceObserver(list => {
    for (const entry of list.getEntries()) bench.tasks.push([entry.startTime, entry.duration]);
  }).observe({type: "longtask", buffered: true});
  // The long animation frames name the scripts that ran in them: the
  // longest run of the page's own script (a callback, an event handler, a
  // promise's continuation), with no part of the browser's own work in it.
  bench.longestScriptMs = 0;
  new PerformanceObserver(list => {
    for (const entry of list.getEntries()) {
      for (const script of entry.scripts) {
        const afterChoice = bench.choiceAt !== null && script.startTime >= bench.choiceAt;
        if (script.sourceURL === location.href && afterChoice) {
          bench.longestScriptMs = Math.max(bench.longestScriptMs, script.duration);
        }
      }
    }
  }).observe({type: "long-animation-frame", buffered: true});

  async function readFloor(files) {
    let next = 0;
    async function reader() {
      while (next < files.length) {
        const bytes = await bareRead(files[next++], recordEnd);
        if (bytes.length < recordEnd ||
            record.some((code, i) => bytes[recordOffset + i] !== code)) {
          throw new Error("a record read wrong");
        }
      }
    }
    try {
      await Promise.all(Array.from({length: Math.min(reads, files.length)}, reader));
    } catch (error) {
      bench.floorError = String(error);
    }
    bench.doneAt = performance.now();
    bench.doneClock = Date.now();
    finish();
  }

  // A drop: its own time is the choice's.
  window.addEventListener("drop", () => {
    if (bench.choiceAt === null) bench.choiceAt = performance.now();
  }, true);
  for (const type of ["input", "change"]) {
    let began = 0;
    window.addEventListener(type, event => {
      if (!(event.target instanceof HTMLInputElement) || event.target.type !== "file") return;
      began = performance.now();
      if (bench.choiceAt === null) bench.choiceAt = began;
      if (floor) {
        event.stopImmediatePropagation();
        if (type === "change") readFloor(event.target.files);
        bench.pageWorkMs += performance.now() - began;
      }
    }, true);
    window.addEventListener(type, event => {
      if (event.target instanceof HTMLInputElement && event.target.type === "file") {
        bench.pageWorkMs += performance.now() - began;
      }
    }, false);
  }

  if (!floor) {
    new MutationObserver(() => {
      const summary = document.getElementById("summary");
      // Each run is the first choice in its page.
      if (bench.doneAt === null && summary && summary.getAttribute("data-shown") === "1") {
        bench.doneAt = performance.now();
        bench.doneClock = Date.now();
        finish();
      }
    }).observe(document, {subtree: true, attributes: true, attributeFilter: ["data-shown"]});
  }
}

// The browser's processes: all below this one, which launched the browser
// and nothing else.
function browserProcesses() {
  const root = process.pid;
  const children = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue;  // gone meanwhile
    }
    const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) tree.push(...(children.get(tree[i]) || []));
  return tree.slice(1);
}

function kibibytes(file, field) {
  const line = new RegExp("^" + field + ":\\s+(\\d+) kB", "m");
  const match = fs.readFileSync(file, "utf8").match(line);
  if (!match) throw new Error(`no ${field} in ${file}`);
  return Number(match[1]);
}

// Bytes that the browser's processes hold, by the kind of figure chosen.
function browserMemory(kind) {
  let total = 0;
  for (const pid of browserProcesses()) {
    try {
      total += kind === "pss" ? kibibytes(`/proc/${pid}/smaps_rollup`, "Pss")
                              : kibibytes(`/proc/${pid}/status`, "VmRSS");
    } catch (error) {
      if (error.code !== "ENOENT" && error.code !== "ESRCH") throw error;
    }
  }
  return total * 1024;
}

// The proportional set size where every process shows it (a sandboxed
// process may not), else the resident size.
function memoryKind() {
  try {
    for (const pid of browserProcesses()) kibibytes(`/proc/${pid}/smaps_rollup`, "Pss");
    return "pss";
  } catch {
    return "rss";
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function delay(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}

// One choice of `files` in a fresh page, or a drop of `folder`: the page's
// own handling, or, where floor names a bare read, the floor's reads.
async function run(browser, pageUrl, {way, files, folder, floor}, reads, limitMs, kind) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    const settings = {floor, reads, recordEnd: pageRecordEnd(), record: RECORD, recordOffset: RECORD_OFFSET};
    await page.addInitScript({content: `(${instrument})(${JSON.stringify(settings)}, ${bareReads});`});
    await page.goto(pageUrl);
    // Once the page has loaded its module and drawn, with the garbage of its
    // start collected.
    await page.evaluate(() => new Promise(resolve => requestAnimationFrame(
      () => requestAnimationFrame(() => setTimeout(resolve, 200)))));
    const client = await context.newCDPSession(page);
    await client.send("Performance.enable");
    await client.send("HeapProfiler.collectGarbage");
    const heap = async () => (await client.send("Performance.getMetrics")).metrics
      .find(metric => metric.name === "JSHeapUsedSize").value;
    const heapBefore = await heap();
    const memoryBefore = browserMemory(kind);
    let memoryPeak = memoryBefore;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        memoryPeak = Math.max(memoryPeak, browserMemory(kind));
        await delay(SAMPLE_MS);
      }
    })();

    const handoverStart = process.hrtime.bigint();
    if (way === "drop") {
      // Chromium's own drag and drop, as check_page.js does it.
      const data = {items: [], files: [folder], dragOperationsMask: 1};
      const at = {x: 20, y: (await page.viewportSize()).height - 20};
      for (const type of ["dragEnter", "dragOver", "drop"]) {
        await client.send("Input.dispatchDragEvent", {type, ...at, data});
      }
    } else {
      await page.setInputFiles(way === "folder" ? "#folder" : "#files",
                               way === "folder" ? folder : files, {timeout: 0});
    }
    const handoverMs = Number(process.hrtime.bigint() - handoverStart) / 1e6;
    let limit;
    const finished = await Promise.race([
      page.evaluate(() => window.tolvarinBench.finished.then(() => true)),
      new Promise(resolve => { limit = setTimeout(resolve, limitMs, false); })]);
    clearTimeout(limit);
    sampling = false;
    await sampler;
    const memoryAfter = browserMemory(kind);
    memoryPeak = Math.max(memoryPeak, memoryAfter);
    const heapAfter = await heap();
    const bench = await page.evaluate(() => {
      const {tasks, choiceAt, pageWorkMs, doneAt, floorError, longestScriptMs} =
        window.tolvarinBench;
      return {tasks, choiceAt, pageWorkMs, doneAt, floorError, longestScriptMs};
    });
    if (bench.floorError) throw new Error(`the floor's reads (${floor}) failed: ${bench.floorError}`);
    if (!floor && finished) {
      const rows = await page.evaluate(() => document.getElementById("summary").textContent);
      const said = `${files.length.toLocaleString("en-US")} file`;
      if (!rows.startsWith(said)) throw new Error(`${way}: the page says ${JSON.stringify(rows)}`);
    }

    // The task that handed the files over holds the change event; the
    // browser's own work in it is no page's to split, the page's own
    // handlers' share is pageWorkMs.
    let handoverTaskMs = 0, handoverTaskStart = bench.choiceAt;
    let longestOtherMs = 0;
    for (const [start, duration] of bench.tasks) {
      if (bench.choiceAt === null || start + duration < bench.choiceAt - 1) continue;
      if (start <= bench.choiceAt && bench.choiceAt <= start + duration) {
        handoverTaskMs = Math.max(handoverTaskMs, duration);
        handoverTaskStart = Math.min(handoverTaskStart, start);
      } else {
        longestOtherMs = Math.max(longestOtherMs, duration);
      }
    }
    const done = finished && bench.doneAt !== null;
    return {
      complete: done,
      ms: done ? bench.doneAt - bench.choiceAt : null,
      from_handover_ms: done ? bench.doneAt - handoverTaskStart : null,
      handover_ms: handoverMs,
      handover_task_ms: handoverTaskMs,
      page_work_in_handover_ms: bench.pageWorkMs,
      longest_other_task_ms: longestOtherMs,
      longest_script_ms: bench.longestScriptMs,
      memory_growth: memoryAfter - memoryBefore,
      memory_peak_growth: memoryPeak - memoryBefore,
      js_heap_growth: heapAfter - heapBefore,
    };
  } finally {
    await context.close();
  }
}

// The figures of several runs as one: the median time and memory, the
// longest tasks of any.
function combine(runs) {
  const complete = runs.every(r => r.complete);
  const out = {complete, runs: runs.length};
  for (const key of ["ms", "from_handover_ms", "handover_ms", "memory_growth",
                     "memory_peak_growth", "js_heap_growth"]) {
    out[key] = complete || !key.endsWith("ms") ? median(runs.map(r => r[key])) : null;
  }
  for (const key of ["handover_task_ms", "page_work_in_handover_ms", "longest_other_task_ms",
                     "longest_script_ms"]) {
    out[key] = Math.max(...runs.map(r => r[key]));
  }
  return out;
}

async function main() {
  const {chromium} = require(path.join(path.resolve(option("npm-dir")), "node_modules",
                                       "playwright-core"));
  const counts = option("counts", DEFAULT_COUNTS).split(",").map(Number);
  const ways = option("ways", WAYS.join(",")).split(",");
  for (const way of ways) if (!WAYS.includes(way)) throw new Error(`no such way in: ${way}`);
  const reads = Number(option("reads", DEFAULT_READS));
  const limitMs = Number(option("limit", DEFAULT_LIMIT_S)) * 1000;
  const pageUrl = "file://" + path.resolve(option("page"));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-bench-page-"));
  const browser = await chromium.launch({executablePath: option("chromium"), headless: true,
                                         args: process.getuid() === 0 ? ["--no-sandbox"] : []});
  const floors = Object.keys(bareReads());
  const figures = {reads, file_size: FILE_SIZE, record_end: pageRecordEnd(), ways, floors, runs: [],
                   chromium: browser.version(), node: process.version};
  try {
    const data = Buffer.alloc(FILE_SIZE, 2);
    Buffer.from(RECORD).copy(data, RECORD_OFFSET);
    const kind = memoryKind();
    figures.memory = kind;
    for (const count of counts) {
      // A folder of its own for each count, for the folder picker and the drop.
      const folder = path.join(work, String(count));
      fs.mkdirSync(folder);
      const files = Array.from({length: count}, (_, i) => path.join(folder, `f${i}.dat`));
      for (const file of files) fs.writeFileSync(file, data);
      // The page's runs and the floors' take turns, so that whatever else
      // the machine does at the time weighs on all alike.
      const runs = Object.fromEntries(ways.concat(floors).map(name => [name, []]));
      for (let i = 0; i < repeats(count); ++i) {
        for (const way of ways) {
          runs[way].push(await run(browser, pageUrl, {way, files, folder}, reads, limitMs, kind));
        }
        for (const floor of floors) {
          runs[floor].push(await run(browser, pageUrl, {way: "files", files, floor}, reads, limitMs,
                                     kind));
        }
      }
      const row = {count, ways: {}, floors: {}};
      for (const way of ways) row.ways[way] = combine(runs[way]);
      for (const floor of floors) row.floors[floor] = combine(runs[floor]);
      // The floor: the fastest bare read that read every file.
      const read = floors.filter(floor => row.floors[floor].complete);
      row.floor = read.length ? read.reduce((a, b) => row.floors[a].ms <= row.floors[b].ms ? a : b) : null;
      figures.runs.push(row);
      fs.rmSync(folder, {recursive: true, force: true});
      const noun = count === 1 ? "file" : "files";
      console.error(`page.js: measured with ${count.toLocaleString("en-US")} ${noun}`);
    }
  } finally {
    await browser.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  console.log(JSON.stringify(figures));
}

main().catch(error => {
  console.error(error.stack || error);
  process.exit(1);
});
