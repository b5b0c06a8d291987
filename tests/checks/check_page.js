#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Runs the browser page in one engine, one case at a time: Debian's
// Chromium (playwright-core), Firefox (firefox-esr over WebDriver BiDi) or
// WebKitGTK (MiniBrowser through WebKitWebDriver), each through a driver
// of engine_drivers.js with the same calls. The files come from the
// black-box table (blackbox.py --export-page-cases), with what Tolvarin
// prints for each and the names of its twelve levels: each file's row of
// the table (read by scrolling through it, as it holds only the rows in
// view), its report when opened, and both downloads must say byte for
// byte what page_expected.js says. No request may leave the page, no
// script error and no violation of its policy may happen.
// --install DIR runs npm ci there, for the fixture that the cases need.
//
//   check_page.js --engine chromium --page build-web/tolvarin-VERSION.html \
//       --chromium /usr/lib/chromium/chromium --npm-dir build-web/tests/npm --python python3 \
//       --blackbox tests/checks/blackbox.py --case picker
//   check_page.js --engine firefox --firefox /usr/bin/firefox-esr ...
//   check_page.js --engine webkit --webkit-driver /usr/bin/WebKitWebDriver \
//       --minibrowser /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser --xvfb /usr/bin/Xvfb ...
//   check_page.js --list --engine webkit     (the cases that run in that engine)
//
// A case is an async function of one context: {driver, engine, entries,
// failures, work, url, pageText, args} (engine_drivers.js says what the
// driver does; page_expected.js what the page must show and save). It
// pushes a line to failures for each thing that is wrong, and may throw to
// stop. Listed in CASES, a case runs in every engine (tests/legs/web.cmake
// registers web.CASE for Chromium, web.firefox.CASE and web.webkit.CASE);
// one listed with chromium: "why" runs in Chromium only, which can do what
// the others' drivers cannot (a drop through the protocol, a real folder
// picker, print to PDF, axe-core, clipboard); those cases also get
// context.page and context.browser, playwright-core's own, and pass a page
// of theirs where a helper takes a driver (it is wrapped by pageDriver).
// One listed with not: {ENGINE: "why"} runs in the other engines (WebKit's
// window, for one, is never narrower than driver.narrowest).
// Where engines differ in a fact of their own (the size of a file gone
// since its choice), the case says which engine gives what.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const {ENGINES, startDriver, pageDriver, clickWhere, click} = require("../support/engine_drivers");
const {parseArguments, readTableRows, recordEnd, loadCases, expectedRow, expectedOf, expectedDownloads, expectedCsv,
       compareTable, inTableOrder, shownAs, count, uniquelyNamed, pickerNote, SKIP} = require("../support/page_expected");

const CASES = {
  picker: {run: casePicker},
  drop: {run: caseDrop},
  folders: {run: caseFolders},
  sort_filter_compare: {run: caseSortFilterCompare},
  replaces: {run: caseReplaces},
  stale_batch: {run: caseStaleBatch},
  cancel: {run: caseCancel},
  awkward_names: {run: caseAwkwardNames},
  markup_names: {run: caseMarkupNames},
  exact_names: {run: caseExactNames},
  folders_named_as_left_out: {run: caseFoldersNamedAsLeftOut},
  policy: {run: casePolicy},
  row_in_view: {run: caseRowInView},
  phone: {run: casePhone},
  tab_order: {run: caseTabOrder},
  report_follows: {run: caseReportFollows},
  new_choice_filter: {run: caseNewChoiceFilter},
  first_row_in_view: {run: caseFirstRowInView},
  report_room: {run: caseReportRoom, not: {webkit: "its window is no larger than its display's 1280x1024"}},
  redraw: {run: caseRedraw},
  header_seam: {run: caseHeaderSeam, chromium: "screenshots at a device pixel ratio above 1"},
  folders_dropped: {run: caseFoldersDropped, chromium: "a folder dropped from outside the page"},
  cancel_walk: {run: caseCancelWalk, chromium: "a folder dropped from outside the page, walked by its handle"},
  choose_again: {run: caseChooseAgain},
  gone_or_changed: {run: caseGoneOrChanged},
  vanished_file: {run: caseVanishedFile, chromium: "Chromium's own sizes and errors of files changed after " +
                  "their choice (Firefox and WebKit read such a file as it is at its read, and give one gone " +
                  "since the size it had)"},
  folder_names: {run: caseFolderNames, chromium: "a folder dropped from outside the page, and the folder picker's own"},
  folder_rules: {run: caseFolderRules, chromium: "the folder picker's own listing of folders on disk"},
  many_files: {run: caseManyFiles},
  keyboard: {run: caseKeyboard, chromium: "written with playwright-core's keyboard, wheel and focus"},
  phone_compare_marks: {run: casePhoneCompareMarks, chromium: "the accessible names, which only Chromium's driver reads"},
  layout: {run: caseLayout, chromium: "written with playwright-core's pages of a size each, one 360 px wide"},
  names: {run: caseNames, chromium: "the folder picker's own choice, and the accessible names"},
  print: {run: casePrint, chromium: "print to PDF"},
  accessibility: {run: caseAccessibility, chromium: "axe-core, run in the page's own world"},
};

// The page's size, module included: the rules for many files in the module,
// the table as a grid, its layout, its print and the hosted copy's code took
// it from 40 KiB (12 gzipped) to about 48 (17); telling files gone, changed
// and not read apart in every engine, exact names and its second look, to
// about 58 (21).
const PAGE_LIMIT = 64 * 1024, GZIP_LIMIT = 23 * 1024;
// The rows the document may hold elements for, about, whatever the files.
const ELEMENT_LIMIT = 2000;

// Installs the page tests' packages from the lock file into npmDir;
// skipped, with npm's error code and message (not the path of its debug
// log), where the registry cannot be reached. npm 10 starts those lines
// "npm error", 9 (Debian 12's) "npm ERR!". No request is tried again: a
// registry out of reach is found out at once, not after npm's backoff of
// 70 s.
function install(npmDir) {
  // Without retries a registry out of reach is known at once (npm's own
  // retries took a minute); what npm keeps in its cache is taken first.
  const result = childProcess.spawnSync("npm", ["ci", "--no-audit", "--no-fund", "--ignore-scripts",
                                                "--loglevel=error", "--prefer-offline", "--fetch-retries=0"],
                                        {cwd: npmDir, encoding: "utf8"});
  if (result.status === 0) return 0;
  const errors = (result.stderr || "").split("\n")
    .filter(line => /^npm (error|ERR!)/.test(line))
    .map(line => line.replace(/^npm (error|ERR!)/, "").trim())
    .filter(line => line && !/complete log of this run|[\\/]_logs[\\/]/.test(line));
  const code = errors.map(line => /^code (\S+)/.exec(line)).find(Boolean);
  const message = errors.find(line => !/^(code|errno|syscall|path|dest) /.test(line));
  const said = [code && code[1], message].filter(Boolean).join(": ") ||
               (result.stderr || "").trim().split("\n").slice(-1)[0] ||
               `npm ended with ${result.status === null ? result.signal : "status " + result.status}`;
  console.log(`skipped: npm ci could not install the page tests' packages in ${npmDir}: ${said}`);
  return SKIP;
}

// What Tolvarin prints for each file in a folder, and its levels' names,
// from the black-box table's oracle: {name: {stdout, levels}}.
let oracle;
function expectedOfFiles(folder) {
  return JSON.parse(childProcess.execFileSync(oracle.python, [oracle.blackbox, "--expected-of-files", folder],
                                              {encoding: "utf8", maxBuffer: 1 << 26}));
}

// A driver, or a playwright-core page of a case of Chromium's own.
const driverOf = target => target.run ? target : pageDriver(target);

// Until the page has stopped its shown-th choice (read in full, cancelled
// or left for a newer one): its own signal, summary.dataset.shown.
async function waitShown(target, shown) {
  await driverOf(target).waitFor(shown => document.getElementById("summary").dataset.shown === String(shown),
                                 shown);
}

// Every row of the table, in its order, read by scrolling through it: the
// document holds only the rows in view.
const tableRows = target => driverOf(target).run(readTableRows);

const summaryOf = target => driverOf(target).run(() => document.getElementById("summary").textContent);

// Both downloads, by the page's buttons, as the engine saves them.
async function downloads(target) {
  const saved = {};
  for (const [id, file] of [["download-reports", "tolvarin-reports.txt"], ["download-csv", "tolvarin-levels.csv"]]) {
    saved[file] = await driverOf(target).download("#" + id);
  }
  return saved;
}

async function compareDownloads(failures, label, target, rows) {
  const saved = await downloads(target);
  for (const [file, text] of Object.entries(expectedDownloads(rows))) {
    const got = saved[file];
    if (got.name !== file) failures.push(`${label}: download named ${got.name}, expected ${file}`);
    if (!got.bytes.equals(Buffer.from(text, "utf8"))) {
      failures.push(`${label}: ${file} differs\n  expected: ${JSON.stringify(text.slice(0, 2000))}\n` +
                    `  actual:   ${JSON.stringify(got.bytes.toString("utf8").slice(0, 2000))}`);
    }
  }
}

// Opens a row by its name button, scrolled to first (by a click, or by a
// key with focus on it), and returns the report panel's text.
async function openReport(target, name, key) {
  const driver = driverOf(target);
  await driver.run(async name => {
    const scroller = document.getElementById("scroller");
    const frame = () => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const here = () => Array.from(document.querySelectorAll("#rows th button")).find(node => node.textContent === name);
    scroller.scrollTop = 0;
    await frame();
    while (!here() && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight) {
      scroller.scrollTop += scroller.clientHeight / 2;
      await frame();
    }
  }, name);
  const find = name => Array.from(document.querySelectorAll("#rows th button")).find(node => node.textContent === name);
  if (key) {
    await driver.run(`name => (${find})(name).focus()`, name);
    await driver.press(key);
  } else {
    await clickWhere(driver, find, name);
  }
  return driver.run(() => ({open: !document.getElementById("report").hidden,
                            name: document.getElementById("report-name").textContent,
                            text: document.getElementById("report-text").textContent}));
}

// Chromium's own drag and drop of files and folders, at a point of the page
// away from the drop zone: dragEnter, dragOver and drop with their paths.
async function dropPaths(target, paths) {
  const page = target.page || target;
  const client = await page.context().newCDPSession(page);
  const data = {items: [], files: paths, dragOperationsMask: 1};
  const at = {x: 20, y: (await page.viewportSize()).height - 20};
  for (const type of ["dragEnter", "dragOver", "drop"]) {
    await client.send("Input.dispatchDragEvent", {type, ...at, data});
  }
}

// Real files, as the engine makes File objects of them, through a file
// input of the test's own that the page does not listen to; kept in
// window.carried for the in-page steps that follow.
async function carry(driver, files) {
  await driver.run(() => {
    const old = document.getElementById("test-carrier");
    if (old) old.remove();
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.id = "test-carrier";
    input.hidden = true;
    document.body.appendChild(input);
  });
  await driver.setFiles("#test-carrier", files);
  await driver.waitFor(count => {
    const input = document.getElementById("test-carrier");
    if (input.files.length !== count) return false;
    window.carried = Array.from(input.files);
    return true;
  }, files.length);
}

// Files dropped on the page: in Chromium from outside it, through the
// protocol; the other drivers can drop nothing from outside, so there the
// page's drop events carry real files in an in-page DataTransfer (files
// only: no driver can put a folder in one).
async function dropFiles(driver, paths) {
  if (driver.page) return dropPaths(driver, paths);
  await carry(driver, paths);
  await driver.run(() => {
    const transfer = new DataTransfer();
    for (const file of window.carried) transfer.items.add(file);
    for (const type of ["dragenter", "dragover", "drop"]) {
      const event = new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer});
      document.getElementById("zone").dispatchEvent(event);
      if (!event.defaultPrevented) throw new Error(`the page let the browser handle ${type}`);
    }
  });
}

// Every file under folder, as a folder picker lists it: its path from the
// folder's parent, "/" between names; a folder that cannot be listed is
// left out without a word, as the pickers do.
function listFolder(folder) {
  const names = [];
  const walk = (at, name) => {
    let entries;
    try {
      entries = fs.readdirSync(at, {withFileTypes: true});
    } catch (error) {
      return;
    }
    for (const entry of entries) {
      if (entry.isDirectory()) walk(path.join(at, entry.name), name + "/" + entry.name);
      else if (entry.isFile()) names.push(name + "/" + entry.name);
    }
  };
  walk(folder, path.basename(folder));
  return names;
}

// A folder chosen through the page's folder picker: Chromium's own picker
// chooses it on disk; the other drivers choose files only (Firefox refuses
// a folder, WebKitWebDriver takes files), so there the picker gets the
// folder's real files with the paths that a folder's choice gives them.
async function chooseFolder(driver, folder) {
  if (driver.page) return driver.setFiles("#folder", folder);
  const names = listFolder(folder);
  if (names.length) await carry(driver, names.map(name => path.join(path.dirname(folder), name)));
  await driver.run(names => {
    const files = names.length ? window.carried : [];
    files.forEach((file, i) => Object.defineProperty(file, "webkitRelativePath", {value: names[i]}));
    const picker = document.getElementById("folder");
    Object.defineProperty(picker, "files", {get: () => files, configurable: true});
    picker.dispatchEvent(new Event("change", {bubbles: true}));
  }, names);
}

// Holds every file read that the page starts from now on until released,
// one or all (a test's script runs in the page's own world: the policy
// allows the page's script only, and it does not apply to the drivers'
// scripts). A read is a blob's stream or its arrayBuffer, whichever the
// page takes, of the file or of a slice of it; only the first read of each
// file is held, so that a second one (to find out why the first failed)
// runs at once. A held stream gives its chunks in pieces of 100 bytes, as
// a stream may. window.readBytes adds up the bytes that each read gave the
// page; window.readsDone counts the held reads that ended.
async function holdReads(target) {
  await driverOf(target).run(() => {
    const {arrayBuffer, stream, slice} = Blob.prototype;
    const seen = new WeakSet(), parents = new WeakMap();
    Blob.prototype.slice = function (...args) {
      const part = slice.apply(this, args);
      parents.set(part, parents.get(this) || this);
      return part;
    };
    window.heldReads = [];
    window.readsDone = 0;
    window.holding = true;
    window.readBytes = [];
    // A slice's read counts as its file's.
    const held = part => {
      const blob = parents.get(part) || part, first = !seen.has(blob);
      seen.add(blob);
      return window.holding && first ? new Promise(resolve => window.heldReads.push(resolve)) : null;
    };
    Blob.prototype.arrayBuffer = function () {
      const wait = held(this);
      const read = () => arrayBuffer.call(this).then(bytes => (window.readBytes.push(bytes.byteLength), bytes));
      return wait ? wait.then(read).finally(() => ++window.readsDone) : read();
    };
    Blob.prototype.stream = function () {
      const blob = this, wait = held(blob);
      if (!wait) return stream.call(blob);
      let reader = null, given = 0, counted = false;
      const count = () => {
        if (!counted) window.readBytes.push(given), ++window.readsDone;
        counted = true;
      };
      // The file is opened only once released, as a held read would be.
      return new ReadableStream({
        async pull(controller) {
          if (!reader) reader = (await wait, stream.call(blob).getReader());
          try {
            const {done, value} = await reader.read();
            if (done) {
              count();
              controller.close();
            } else {
              given += value.length;
              for (let at = 0; at < value.length; at += 100) controller.enqueue(value.subarray(at, at + 100));
            }
          } catch (error) {
            count();
            controller.error(error);
          }
        },
        cancel(reason) {
          count();
          return reader && reader.cancel(reason);
        },
      }, {highWaterMark: 0});
    };
    window.releaseReads = (how = Infinity) => {
      for (const resolve of window.heldReads.splice(0, how)) resolve();
    };
  });
}

const waitHeld = (target, reads) =>
  driverOf(target).waitFor(wanted => window.heldReads && window.heldReads.length >= wanted, reads);

// Lets whatever the page does on reads that just ended run: two rounds of
// its tasks and a frame. Only after the page's own end of the reads
// (readsDone): this adds no time of its own.
const settle = target => driverOf(target).run(() => new Promise(resolve => {
  const round = then => { const channel = new MessageChannel(); channel.port1.onmessage = then; channel.port2.postMessage(0); };
  round(() => round(() => requestAnimationFrame(() => round(resolve))));
}));

// The select "Show", set in script with its change event: no driver's
// pointer reaches a select's own list.
const show = (driver, value) => driver.run(value => {
  const select = document.getElementById("show");
  select.value = value;
  select.dispatchEvent(new Event("change", {bubbles: true}));
}, value);

// Each black-box file case through the page's own file input (its name
// made markup, too): the table, both downloads, the first and last reports.
async function casePicker(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const markup = path.join(work, '<img src=x onerror="document.title=1">&amp;.dat');
  fs.copyFileSync(worked.path, markup);
  const files = uniquelyNamed(context, false).concat([{...worked, case: "markup_name", path: markup}]);
  await driver.setFiles("#files", files.map(entry => entry.path));
  await waitShown(driver, 1);
  const rows = inTableOrder(failures, "picker", await tableRows(driver), files.map(entry => expectedOf(entry)));
  await compareDownloads(failures, "picker", driver, rows);
  for (const row of [rows[0], rows[rows.length - 1]]) {
    const report = await openReport(driver, row.name);
    if (!report.open || report.name !== row.name || report.text !== row.stdout) {
      failures.push(`picker: ${row.name} opens ${JSON.stringify(report)}`);
    }
  }
  if (await driver.run(() => document.title) !== "Tolvarin") failures.push("a name ran as markup");
}

// The black-box files dropped on the page; in Chromium, from outside it,
// with the table's folder and a folder that holds no file, which give no
// row.
async function caseDrop(context) {
  const {driver, failures} = context;
  if (!driver.page) {
    console.log(`not covered in ${driver.name}: a drop from outside the page (of files or of a folder), ` +
                "as its driver can make none; the page's drop events carry real files in an in-page " +
                "DataTransfer instead (Chromium's test drops real files and folders)");
  }
  const files = uniquelyNamed(context, Boolean(driver.page));
  await dropFiles(driver, files.map(entry => entry.path));
  await waitShown(driver, 1);
  const want = files.filter(entry => !entry.folder).map(entry => expectedOf(entry));
  const rows = inTableOrder(failures, "drop", await tableRows(driver), want);
  await compareDownloads(failures, "drop", driver, rows);
  const at = await driver.run(() => location.href);
  if (at !== context.url) failures.push(`the browser opened ${at}`);
}

// A folder with subfolders, an empty one among them, through the folder
// picker (its files listed out of any order that the table may have):
// names run from the folder, its own name first; and a folder that holds
// no file, which says so.
async function caseFolders(context) {
  const {driver, entries, failures, work} = context;
  if (!driver.page) {
    console.log(`not covered in ${driver.name}: a folder chosen in the folder picker or dropped, as its ` +
                "driver can choose files only; the page's folder input gets real files with the paths " +
                "that a folder's choice gives them (Chromium's test chooses and drops real folders)");
  }
  const worked = entries.find(entry => entry.case === "worked_example");
  const mixed = entries.find(entry => entry.case === "dash_is_a_file_name");
  const short = entries.find(entry => entry.case === "length_255");
  const top = path.join(work, "data");
  fs.mkdirSync(path.join(top, "old", "older"), {recursive: true});
  fs.mkdirSync(path.join(top, "empty"));
  const placed = [["data/old/older/two.dat", short], ["data/a.dat", worked], ["data/old/one.dat", mixed],
                  ["data/old/Two.dat", worked]];
  for (const [name, entry] of placed) fs.copyFileSync(entry.path, path.join(work, name));
  const want = placed.map(([name, entry]) => expectedRow(name, fs.statSync(entry.path).size, entry.stdout,
                                                         entry.levels));
  await chooseFolder(driver, top);
  await waitShown(driver, 1);
  const rows = inTableOrder(failures, "folder", await tableRows(driver), want);
  await compareDownloads(failures, "folder", driver, rows);
  const report = await openReport(driver, "data/old/one.dat");
  if (report.name !== "data/old/one.dat" || report.text !== mixed.stdout) {
    failures.push(`folder: data/old/one.dat opens ${JSON.stringify(report)}`);
  }
  const nothing = path.join(work, "nothing");
  fs.mkdirSync(nothing);
  await chooseFolder(driver, nothing);
  await waitShown(driver, 2);
  // With the note that a folder which the browser could not open may be
  // missing from the picker's list, beside the summary, not in it.
  const summary = await summaryOf(driver);
  const note = await driver.run(() => {
    const node = document.getElementById("picked-note");
    return node.hidden ? null : node.textContent.replace(/\s+/g, " ");
  });
  if (summary !== "The folder holds no files." || note !== pickerNote()) {
    failures.push(`empty folder: ${JSON.stringify(summary)}, its note ${JSON.stringify(note)}`);
  }
}

// Six files whose order by name, size and level each differ; one that
// vanishes before its read gives the error row, of no size where the
// engine tells that it is gone (Chromium, WebKit), in Firefox, which cannot
// tell it from a file that it may not read, the size it had.
async function caseSortFilterCompare(context) {
  const {driver, entries, failures, work} = context;
  const openError = entries.find(entry => entry.folder).stdout;
  const codes = name => entries.find(entry => entry.case === name);
  const fixture = [["file10.dat", codes("worked_example")], ["File2.dat", codes("dash_is_a_file_name")],
                   ["file1.dat", codes("worked_example")], ["alpha.dat", codes("out_of_range_codes")],
                   ["zeta.dat", codes("length_255")], ["gone.dat", codes("worked_example")]];
  for (const [name, entry] of fixture) fs.copyFileSync(entry.path, path.join(work, name));
  const goneSize = driver.name === "Firefox" ? fs.statSync(path.join(work, "gone.dat")).size : -1;
  const rows = Object.fromEntries(fixture.map(([name, entry]) =>
    [name, name === "gone.dat" ? expectedRow(name, goneSize, openError, null) :
      expectedRow(name, fs.statSync(entry.path).size, entry.stdout, entry.levels)]));
  const list = names => names.map(name => rows[name]);
  await holdReads(driver);
  await driver.setFiles("#files", fixture.map(([name]) => path.join(work, name)));
  await waitHeld(driver, fixture.length);
  fs.unlinkSync(path.join(work, "gone.dat"));
  await driver.run(() => window.releaseReads());
  await waitShown(driver, 1);

  const byName = ["alpha.dat", "file1.dat", "File2.dat", "file10.dat", "gone.dat", "zeta.dat"];
  compareTable(failures, "by name", await tableRows(driver), list(byName));
  // By size, ties in the order of names; gone.dat's place is by its size.
  const bySize = byName.slice().sort((a, b) => rows[a].size - rows[b].size || byName.indexOf(a) - byName.indexOf(b));
  const sortings = [
    ["Size", bySize, "ascending"],
    ["Size", bySize.slice().reverse(), "descending"],
    ["Status", ["alpha.dat", "file1.dat", "File2.dat", "file10.dat", "zeta.dat", "gone.dat"], "ascending"],
    // Attack 1: High (file1, file10), Med (zeta), Low (File2), Unknown (7), none.
    ["Attack 1", ["file1.dat", "file10.dat", "zeta.dat", "File2.dat", "alpha.dat", "gone.dat"], "ascending"],
    ["File", byName, "ascending"],
  ];
  for (const [column, names, sortOrder] of sortings) {
    await clickWhere(driver, column => Array.from(document.querySelectorAll("thead th[data-sort] button"))
      .find(node => node.textContent.trim() === column), column);
    compareTable(failures, `sorted by ${column}, ${sortOrder}`, await tableRows(driver), list(names));
    const said = await driver.run(() => Array.from(document.querySelectorAll("thead th[aria-sort]"))
      .map(head => [head.textContent.trim(), head.getAttribute("aria-sort")]));
    if (JSON.stringify(said) !== JSON.stringify([[column, sortOrder]])) {
      failures.push(`sorted by ${column}: aria-sort ${JSON.stringify(said)}`);
    }
  }

  const filters = [
    ["", "unknown", ["alpha.dat"]], ["", "short", ["zeta.dat"]], ["", "error", ["gone.dat"]],
    ["FILE1", "all", ["file1.dat", "file10.dat"]], ["file", "all", ["file1.dat", "File2.dat", "file10.dat"]],
  ];
  for (const [name, shown, names] of filters) {
    await driver.type("#name-filter", name);
    await show(driver, shown);
    compareTable(failures, `filter ${JSON.stringify(name)} ${shown}`, await tableRows(driver), list(names));
  }
  // The downloads hold the table's rows under its filter, in its order.
  await compareDownloads(failures, "filtered", driver, list(["file1.dat", "File2.dat", "file10.dat"]));
  await driver.type("#name-filter", "");

  // Opened by Enter and by Space (in Firefox by a click: its headless
  // window never has the focus without which a key presses no button);
  // compared with file1.dat, whose levels file10.dat shares, every cell of
  // another row that differs is marked.
  const keyed = driver.name !== "Firefox";
  if (!keyed) console.log("not covered in Firefox: a row opened by Enter or Space, as its headless window has no focus");
  for (const [name, key] of [["zeta.dat", keyed && "Enter"], ["file1.dat", keyed && " "]]) {
    const opened = await openReport(driver, name, key);
    if (!opened.open || opened.name !== name || opened.text !== rows[name].stdout) {
      failures.push(`${JSON.stringify(key)} on ${name} opens ${JSON.stringify(opened)}`);
    }
  }
  // Copy puts the open report on the clipboard as it is: Chromium only,
  // whose driver may read the clipboard.
  if (driver.page) {
    await driver.context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await click(driver, "#copy");
    const copied = await driver.page.evaluate(() => navigator.clipboard.readText());
    if (copied !== rows["file1.dat"].stdout) failures.push(`Copy gave ${JSON.stringify(copied)}`);
  } else {
    console.log(`not covered in ${driver.name}: Copy, as its driver cannot read the clipboard ` +
                "(Chromium's test reads it)");
  }
  await click(driver, "#compare");
  const reference = rows["file1.dat"];
  const marked = Object.fromEntries((await tableRows(driver)).map(row => [row.name, row.marked]));
  for (const name of byName) {
    const row = rows[name];
    const want = name === "file1.dat" ? Array(13).fill(false) :
      [row.status !== reference.status, ...row.levels.map((level, i) => level !== reference.levels[i])];
    if (JSON.stringify(marked[name]) !== JSON.stringify(want)) {
      failures.push(`compared, ${name} marks ${JSON.stringify(marked[name])}, expected ${JSON.stringify(want)}`);
    }
  }
  await show(driver, "differ");
  compareTable(failures, "files that differ", await tableRows(driver),
               list(byName.filter(name => name !== "file1.dat" && name !== "file10.dat")));
  const summary = await summaryOf(driver);
  if (!summary.includes("4 files differ from file1.dat.")) failures.push(`compared: ${summary}`);
}

// A newer choice replaces the table, and its one file's report is open.
async function caseReplaces(context) {
  const {driver, entries, failures} = context;
  const files = entries.filter(entry => !entry.folder);
  await driver.setFiles("#files", files.slice(0, 3).map(entry => entry.path));
  await waitShown(driver, 1);
  await driver.setFiles("#files", [files[3].path]);
  await waitShown(driver, 2);
  compareTable(failures, "replaced", await tableRows(driver), [expectedOf(files[3])]);
  const report = await driver.run(() => ({open: !document.getElementById("report").hidden,
                                          text: document.getElementById("report-text").textContent}));
  if (!report.open || report.text !== files[3].stdout) failures.push(`one file opens ${JSON.stringify(report)}`);
}

// Three files whose reads are held, then one more choice that shows; when
// the older reads end, nothing of them may reach the page: once they have
// ended and the page has had its turn, the table sorted again shows the
// newer choice alone.
async function caseStaleBatch(context) {
  const {driver, entries, failures} = context;
  const files = entries.filter(entry => !entry.folder);
  await holdReads(driver);
  await driver.setFiles("#files", files.slice(0, 3).map(entry => entry.path));
  await waitHeld(driver, 3);
  const older = await driver.run(() => (window.olderReads = window.heldReads.splice(0)).length);
  await driver.setFiles("#files", [files[3].path]);
  await waitHeld(driver, 1);
  await driver.run(() => window.releaseReads());
  await waitShown(driver, 2);
  await driver.run(() => window.olderReads.forEach(resolve => resolve()));
  await driver.waitFor(reads => window.readsDone >= reads, older + 1);
  await settle(driver);
  // Sorted again, the table is drawn from all that the page holds.
  for (let twice = 0; twice < 2; ++twice) await click(driver, "thead th[data-sort=name] button");
  compareTable(failures, "newer choice", await tableRows(driver), [expectedOf(files[3])]);
  const summary = await summaryOf(driver);
  if (!summary.startsWith("1 file: ")) failures.push(`after the older reads: ${summary}`);
}

// Cancel after two of five reads: the two stay, the rest never show, and
// the next choice reads in full.
async function caseCancel(context) {
  const {driver, entries, failures} = context;
  const files = uniquelyNamed(context, false).slice(0, 5);
  await holdReads(driver);
  await driver.setFiles("#files", files.map(entry => entry.path));
  await waitHeld(driver, 5);
  // The page has drawn its progress once before any read ends: reads that
  // end after that must be shown too (once, only the start of a read made
  // the page draw again, and the last reads of a choice went unshown).
  await driver.waitFor(() => document.getElementById("progress-text").textContent === "Reading 0 of 5 files");
  await driver.run(() => window.releaseReads(2));
  await driver.waitFor(() => window.readsDone >= 2 &&
                       document.getElementById("progress-text").textContent === "Reading 2 of 5 files");
  await click(driver, "#cancel");
  await waitShown(driver, 1);
  await driver.run(() => window.releaseReads());
  await driver.waitFor(() => window.readsDone >= 5);
  await settle(driver);
  // Sorted again, the table is drawn from all that the page holds.
  for (let twice = 0; twice < 2; ++twice) await click(driver, "thead th[data-sort=name] button");
  const rows = await tableRows(driver);
  const summary = await summaryOf(driver);
  if (rows.length !== 2 || !summary.startsWith("Cancelled after 2 of 5 files. 2 files: ")) {
    failures.push(`cancelled: ${rows.length} rows, ${JSON.stringify(summary)}`);
  }
  if (!await driver.run(() => document.getElementById("progress").hidden)) {
    failures.push("the progress line stays after Cancel");
  }
  await driver.run(() => { window.holding = false; });
  await driver.setFiles("#files", [entries[1].path]);
  await waitShown(driver, 2);
  compareTable(failures, "after cancel", await tableRows(driver), [expectedOf(entries[1])]);
}

// Names that are markup, formulas to a spreadsheet, or hold commas, quotes
// and a tab: text everywhere, and in the CSV quoted and guarded.
async function caseAwkwardNames(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const names = ["<b>bold.dat", "=SUM(A1).dat", "+1.dat", "-2.dat", "@home.dat", "a,b.dat",
                 'say "hi".dat', "\tTab.dat", "école.dat"];
  for (const name of names) fs.copyFileSync(worked.path, path.join(work, name));
  await driver.setFiles("#files", names.map(name => path.join(work, name)));
  await waitShown(driver, 1);
  const rows = inTableOrder(failures, "awkward names", await tableRows(driver),
                            names.map(name => expectedOf(worked, name)));
  await compareDownloads(failures, "awkward names", driver, rows);
  // Spelled out, so that the CSV's own rules are not only checked against themselves.
  const levels = "High,Med,Low,Low,Med,High,Low,Low,Low,High,High,High";
  const csv = (await driver.download("#download-csv")).bytes.toString("utf8");
  for (const line of ["<b>bold.dat", "'=SUM(A1).dat", "'+1.dat", "'-2.dat", "'@home.dat", '"a,b.dat"',
                      '"say ""hi"".dat"', "'\tTab.dat", "école.dat"]) {
    if (!csv.includes("\r\n" + line + ",300,report," + levels + "\r\n")) failures.push(`no CSV line for ${line}`);
  }
  if (await driver.run(() => document.querySelectorAll("#rows b").length)) failures.push("a name became markup");
}

// Names that differ only in their spaces, and one with a bidirectional
// control: each row shows its name as tolvarin-table's lines do (spelled
// here: U+202E as \u202E), in one run of text whose every space is kept,
// as wide as that text is alone (no gap between its characters, none
// lost), so that no two of them show the same; selected and copied, the
// row gives that text, on one line; and so does the report's heading.
async function caseExactNames(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const names = [["Save 001.dat", "Save 001.dat"], ["Save001.dat", "Save001.dat"], ["lvl 100.dat", "lvl 100.dat"],
                 ["lvl100.dat", "lvl100.dat"], ["a  b.dat", "a  b.dat"], ["a b.dat", "a b.dat"],
                 ["lvl 0.dat", "lvl 0.dat"], ["bidi \u202egnp.dat", "bidi \\u202Egnp.dat"],
                 ["ends in a space ", "ends in a space "]];
  for (const [name] of names) fs.copyFileSync(worked.path, path.join(work, name));
  await driver.setFiles("#files", names.map(([name]) => path.join(work, name)));
  await waitShown(driver, 1);
  const rows = inTableOrder(failures, "exact names", await tableRows(driver),
                            names.map(([name]) => expectedOf(worked, name)));
  await compareDownloads(failures, "exact names", driver, rows);
  const drawn = await driver.run(() => Array.from(document.querySelectorAll("#rows th"), head => {
    const text = head.querySelector("bdi"), range = document.createRange();
    range.selectNodeContents(text);
    // The same text alone, in the same font, its spaces kept.
    const alone = document.createElement("span");
    alone.style.cssText = "position: absolute; white-space: pre; font: " + getComputedStyle(text).font;
    alone.textContent = head.textContent;
    document.body.appendChild(alone);
    const width = alone.getBoundingClientRect().width;
    alone.remove();
    getSelection().selectAllChildren(head.querySelector("button"));
    const copied = getSelection().toString();
    getSelection().removeAllRanges();
    return {shown: head.textContent, rendered: head.querySelector("button").innerText, copied, width: range.getBoundingClientRect().width,
            alone: width, label: head.querySelector("button").title};
  }));
  for (const [name, shown] of names) {
    const row = drawn.find(row => row.shown === shown);
    if (!row) {
      failures.push(`exact names: no row shows ${JSON.stringify(shown)} for ${JSON.stringify(name)}`);
      continue;
    }
    if (row.rendered !== shown || row.copied !== shown || row.label !== shown || Math.abs(row.width - row.alone) > 0.5) {
      failures.push(`exact names: ${JSON.stringify(shown)} shows as ${JSON.stringify(row)}`);
    }
    const report = await openReport(driver, shown);
    if (report.name !== shown) failures.push(`exact names: the report of ${JSON.stringify(shown)} is headed ${JSON.stringify(report.name)}`);
  }
}

// Files whose names are markup, each opened: the report's heading, the
// row's cell and both downloads give the name as text, and the document
// gains no element from a name (the heading holds text alone; no b or img
// element comes, whichever is open). Chosen as files, and in a folder whose
// subfolder's name makes "<b>x</b>.dat" of a path (no file's own name holds
// a "/").
async function caseMarkupNames(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const own = ["<img src=x>.dat", "<b>x.dat"];
  for (const name of own) fs.copyFileSync(worked.path, path.join(work, name));
  fs.mkdirSync(path.join(work, "markup", "<b>x<"), {recursive: true});
  fs.copyFileSync(worked.path, path.join(work, "markup", "<b>x<", "b>.dat"));
  fs.copyFileSync(worked.path, path.join(work, "markup", "<img src=x>.dat"));
  const choices = [["files", own, () => driver.setFiles("#files", own.map(name => path.join(work, name)))],
                   ["a folder", ["markup/<b>x</b>.dat", "markup/<img src=x>.dat"],
                    () => chooseFolder(driver, path.join(work, "markup"))]];
  const elements = () => driver.run(() => ({all: document.getElementsByTagName("*").length,
                                            markup: document.querySelectorAll("b, img").length}));
  const before = await elements();
  for (const [n, [label, names, choose]] of choices.entries()) {
    await choose();
    await waitShown(driver, n + 1);
    const rows = inTableOrder(failures, `markup names, ${label}`, await tableRows(driver),
                              names.map(name => expectedOf(worked, name)));
    await compareDownloads(failures, `markup names, ${label}`, driver, rows);
    const opened = [];
    for (const name of names) {
      const report = await openReport(driver, name);
      const inside = await driver.run(() => ({
        heading: document.getElementById("report-name").children.length,
        cells: Array.from(document.querySelectorAll("#rows th")).filter(th => th.querySelector("*:not(button):not(span):not(bdi)")).length}));
      if (!report.open || report.name !== name || report.text !== worked.stdout || inside.heading || inside.cells) {
        failures.push(`${name} opens as ${JSON.stringify({...report, ...inside})}`);
      }
      opened.push(await elements());
    }
    // Each open report holds as many elements as any other.
    for (const [i, counted] of opened.entries()) {
      if (counted.markup !== before.markup || counted.all !== opened[0].all) {
        failures.push(`with ${names[i]} open the document holds ${JSON.stringify(counted)}, ` +
                      `before ${JSON.stringify(before)}, with ${names[0]} open ${JSON.stringify(opened[0])}`);
      }
    }
  }
}

// Folders chosen on their own whose names the walk leaves out of a folder
// (a dot name, a name ending in .levels): a folder named by the user is
// taken, with every file in it a row, whatever its name, and inside it the
// walk's rules hold (its own dot file is left out). Through the folder
// picker in every engine; dropped in Chromium, whose driver drops real
// folders.
async function caseFoldersNamedAsLeftOut(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const mixed = entries.find(entry => entry.case === "dash_is_a_file_name");
  const made = {".data": [["a.dat", worked], ["sub/b.dat", mixed], [".inner.dat", worked]],
                "old.levels": [["c.dat", mixed], ["d.dat", worked]]};
  const want = {};
  for (const [folder, files] of Object.entries(made)) {
    want[folder] = [];
    for (const [name, entry] of files) {
      const at = path.join(work, folder, name);
      fs.mkdirSync(path.dirname(at), {recursive: true});
      fs.copyFileSync(entry.path, at);
      if (!name.startsWith(".")) want[folder].push(expectedOf(entry, `${folder}/${name}`));
    }
  }
  let shown = 0;
  for (const folder of Object.keys(made)) {
    await chooseFolder(driver, path.join(work, folder));
    await waitShown(driver, ++shown);
    const rows = inTableOrder(failures, `${folder} by the folder picker`, await tableRows(driver), want[folder]);
    await compareDownloads(failures, `${folder} by the folder picker`, driver, rows);
  }
  if (!driver.page) {
    console.log(`not covered in ${driver.name}: a folder dropped, as its driver can drop files only ` +
                "(Chromium's test drops these folders)");
    return;
  }
  for (const folder of Object.keys(made)) {
    await dropFiles(driver, [path.join(work, folder)]);
    await waitShown(driver, ++shown);
    inTableOrder(failures, `${folder} dropped`, await tableRows(driver), want[folder]);
  }
  await dropFiles(driver, Object.keys(made).map(folder => path.join(work, folder)));
  await waitShown(driver, ++shown);
  inTableOrder(failures, "both dropped", await tableRows(driver), [].concat(...Object.values(want)));
}

// The same page without 'wasm-unsafe-eval' in its policy: its own script may
// not compile the module, so no file gets a report, and the page says why.
// The violation that the engine reports for it shows that the watch for
// violations, which every case ends on, sees them.
async function casePolicy(context) {
  const {driver, entries, failures, work, pageText} = context;
  const stricter = pageText.replace(" 'wasm-unsafe-eval'", "");
  if (stricter === pageText) {
    failures.push("the page's policy has no 'wasm-unsafe-eval'");
    return;
  }
  const copy = path.join(work, "stricter.html");
  fs.writeFileSync(copy, stricter);
  await driver.open("file://" + copy);
  await driver.setFiles("#files", [entries.find(entry => !entry.folder).path]);
  await waitShown(driver, 1);
  const rows = await driver.run(() => document.querySelectorAll("#rows tr[aria-rowindex]").length);
  const said = await summaryOf(driver);
  if (rows !== 0) failures.push(`without 'wasm-unsafe-eval' the page showed ${rows} rows`);
  if (!/cannot read files here/.test(said)) failures.push(`no word of why: ${JSON.stringify(said)}`);
  const violations = await driver.run(() => window.testViolations);
  if (!driver.watchesLoad) {
    console.log(`not covered in ${driver.name}: a violation while the page loads, as its driver runs no ` +
                "script before the load ends; the blocked compile of the module shows the policy in force");
  } else if (!violations.some(line => /^script-src/.test(line))) {
    failures.push(`no violation seen for the module's compile: ${JSON.stringify(violations)}`);
  }
  await driver.open(context.url);
  await driver.run(() => { window.testViolations.length = 0; });
}

// The page served over http by a server of the case's own while use runs,
// given the page's address.
async function servingThePage(context, use) {
  const server = http.createServer((request, response) => {
    response.writeHead(200, {"Content-Type": "text/html; charset=utf-8"});
    response.end(context.pageText);
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  try {
    await use(`http://127.0.0.1:${server.address().port}/`);
  } finally {
    server.close();
  }
}

// The page served over http, opened in a new Chromium page given to use
// (its script errors are failures), closed after.
async function servedOverHttp(context, use) {
  const {browser, failures} = context;
  await servingThePage(context, async address => {
    const served = await browser.newPage();
    served.on("pageerror", error => failures.push(`script error over http: ${error.message}`));
    await served.goto(address);
    await use(served);
    await served.close();
  });
}

// Dropped from outside the page, in Chromium: a folder with a subfolder,
// an empty subfolder and a loose file, walked by handle (the route of a
// page opened from a file); without handles, the page opened from a file
// cannot walk it, and says so in a row with the open error; and the page
// served over http without handles walks it by entry.
async function caseFoldersDropped(context) {
  const {page, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const mixed = entries.find(entry => entry.case === "dash_is_a_file_name");
  const short = entries.find(entry => entry.case === "length_255");
  const top = path.join(work, "data");
  fs.mkdirSync(path.join(top, "old", "older"), {recursive: true});
  fs.mkdirSync(path.join(top, "empty"));
  const placed = [["data/a.dat", worked], ["data/old/one.dat", mixed], ["data/old/older/two.dat", short]];
  for (const [name, entry] of placed) fs.copyFileSync(entry.path, path.join(work, name));
  const loose = path.join(work, "loose.dat");
  fs.copyFileSync(worked.path, loose);
  const want = placed.map(([name, entry]) => expectedRow(name, fs.statSync(entry.path).size, entry.stdout,
                                                         entry.levels));
  const withLoose = [...want, expectedOf({...worked, path: loose})];
  const openError = entries.find(entry => entry.folder).stdout;
  const nothing = path.join(work, "nothing");
  fs.mkdirSync(nothing);

  await dropPaths(page, [top, loose]);
  await waitShown(page, 1);
  inTableOrder(failures, "folder dropped", await tableRows(page), withLoose);
  await dropPaths(page, [nothing]);
  await waitShown(page, 2);
  if (await summaryOf(page) !== "The folder holds no files.") failures.push(`empty folder: ${await summaryOf(page)}`);
  // Without handles, a page opened from a file cannot walk a folder.
  await page.evaluate(() => { delete DataTransferItem.prototype.getAsFileSystemHandle; });
  await dropPaths(page, [top, loose]);
  await waitShown(page, 3);
  const unwalked = inTableOrder(failures, "folder that cannot be walked", await tableRows(page),
                                [expectedRow("data", -1, openError, null), withLoose[3]]);
  await compareDownloads(failures, "folder that cannot be walked", page, unwalked);

  await servedOverHttp(context, async served => {
    await served.evaluate(() => { delete DataTransferItem.prototype.getAsFileSystemHandle; });
    await dropPaths(served, [top, loose]);
    await waitShown(served, 1);
    inTableOrder(failures, "folder dropped over http", await tableRows(served), withLoose);
  });
}

// A dropped folder of 300 files whose walk is held after 50 (the page
// opened from a file walks it by its handle), with every read held: Cancel
// stops the walk too, so that the count it shows stays when the walk is let
// go and the table is sorted again.
async function caseCancelWalk(context) {
  const {page, entries, failures, work} = context;
  const folder = path.join(work, "walk");
  fs.mkdirSync(folder);
  const worked = entries.find(entry => entry.case === "worked_example");
  for (let i = 0; i < 300; ++i) fs.copyFileSync(worked.path, path.join(folder, `f${i}.dat`));
  await holdReads(page);
  await page.evaluate(() => {
    const {values} = FileSystemDirectoryHandle.prototype;
    window.listed = 0;
    FileSystemDirectoryHandle.prototype.values = function () {
      const inner = values.call(this);
      return {
        [Symbol.asyncIterator]() { return this; },
        async next() {
          if (window.listed === 50) await new Promise(resolve => { window.letWalk = resolve; });
          const step = await inner.next();
          if (!step.done) ++window.listed;
          return step;
        },
        async return(value) {
          window.walkLeft = true;
          return {done: true, value};
        },
      };
    };
  });
  await dropPaths(page, [folder]);
  await page.waitForFunction(() => window.letWalk);
  await page.waitForSelector("#progress-text:text('Reading 0 of 50 files')");
  await page.click("#cancel");
  await waitShown(page, 1);
  const said = "Cancelled after 0 of 50 files.";
  const before = await page.textContent("#summary");
  await page.evaluate(() => window.letWalk());
  await page.waitForFunction(() => window.walkLeft || window.listed === 300);
  // Every read that the walk started ends, and the page has its turn on
  // them, before the table is sorted again.
  const started = await page.evaluate(() => window.heldReads.length);
  await page.evaluate(() => window.releaseReads());
  await page.waitForFunction(reads => window.readsDone >= reads, started);
  await settle(page);
  await page.click("thead th[data-sort=size] button");
  const after = await page.textContent("#summary");
  if (!before.startsWith(said) || after !== before) {
    failures.push(`cancelled walk: ${JSON.stringify(before)}, then ${JSON.stringify(after)}`);
  }
  const listed = await page.evaluate(() => window.listed);
  if (listed !== 51) failures.push(`the walk listed ${listed} files after Cancel`);
}

// The same files chosen three times and the same folder twice, while the
// reads are held: every choice is a batch of its own, the last one shows.
async function caseChooseAgain(context) {
  const {driver, failures} = context;
  const files = uniquelyNamed(context, false).slice(0, 3);
  await holdReads(driver);
  for (let choice = 1; choice <= 3; ++choice) {
    await driver.setFiles("#files", files.map(entry => entry.path));
    if (choice > 1) await waitShown(driver, choice - 1);
  }
  const folder = path.join(context.work, "again");
  fs.mkdirSync(folder);
  for (const entry of files) fs.copyFileSync(entry.path, path.join(folder, path.basename(entry.path)));
  await chooseFolder(driver, folder);
  await waitShown(driver, 3);
  await chooseFolder(driver, folder);
  await waitShown(driver, 4);
  await driver.run(() => { window.holding = false; window.releaseReads(); });
  await waitShown(driver, 5);
  inTableOrder(failures, "the folder chosen again", await tableRows(driver),
               files.map(entry => expectedOf(entry, "again/" + path.basename(entry.path))));
  await driver.setFiles("#files", files.map(entry => entry.path));
  await waitShown(driver, 6);
  inTableOrder(failures, "the files chosen again", await tableRows(driver), files.map(entry => expectedOf(entry)));
}

// Files that go or change between their choice and their read, among two
// that stay and one of 8 MiB: one deleted while its read is held, one
// deleted before the page has even asked its size, both then of no size
// (never the 0 that Chromium gives a file that is gone) with the open
// error; one that grows, one that shrinks and one only touched, which say
// that they changed since they were chosen (the browser reads them no
// more), not the open error, with no size and the CSV's status "error".
// Of the big file the page reads its start, not all of it, and its size is
// the file's.
async function caseVanishedFile(context) {
  const {driver, entries, failures, work} = context;
  const files = uniquelyNamed(context, false).slice(0, 2);
  const worked = entries.find(entry => entry.case === "worked_example");
  const openError = entries.find(entry => entry.folder).stdout;
  // The reports download names a changed file as such: the command would
  // print its report, which the page can no longer read.
  const CHANGED = "This file changed since it was chosen: choose it again.";
  const named = name => path.join(work, name);
  const changing = ["grown.dat", "shrunk.dat", "touched.dat"];
  for (const name of ["vanishing.dat", "early.dat", ...changing]) fs.copyFileSync(files[0].path, named(name));
  const big = named("big.dat"), bigSize = 8 << 20;
  fs.copyFileSync(worked.path, big);
  fs.appendFileSync(big, Buffer.alloc(bigSize - fs.statSync(big).size, 7));
  await holdReads(driver);
  // The choice's change event waits until early.dat is gone.
  await driver.run(() => {
    window.addEventListener("change", event => {
      if (!window.letChange) {
        event.stopImmediatePropagation();
        window.heldChange = event.target;
      }
    }, {capture: true, once: true});
  });
  const chosen = [files[0].path, big, files[1].path, ...["vanishing.dat", "early.dat", ...changing].map(named)];
  await driver.setFiles("#files", chosen);
  await driver.waitFor(() => Boolean(window.heldChange));
  fs.unlinkSync(named("early.dat"));
  await driver.run(() => {
    window.letChange = true;
    window.heldChange.dispatchEvent(new Event("change"));
  });
  await waitHeld(driver, chosen.length - 1);
  fs.unlinkSync(named("vanishing.dat"));
  fs.appendFileSync(named("grown.dat"), "more");
  fs.truncateSync(named("shrunk.dat"), 100);
  const now = new Date();
  fs.utimesSync(named("touched.dat"), now, now);
  await driver.run(() => window.releaseReads());
  await waitShown(driver, 1);
  const name = entry => path.basename(entry.path);
  const want = [expectedRow("big.dat", bigSize, worked.stdout, worked.levels),
                expectedRow("early.dat", -1, openError, null), expectedOf(files[0]), expectedOf(files[1]),
                expectedRow("grown.dat", -1, CHANGED, null), expectedRow("shrunk.dat", -1, CHANGED, null),
                expectedRow("touched.dat", -1, CHANGED, null), expectedRow("vanishing.dat", -1, openError, null)];
  const ordered = inTableOrder(failures, "vanished", await tableRows(driver), want);
  await compareDownloads(failures, "vanished", driver, ordered);
  if (name(files[0]) === name(files[1])) throw new Error("the two files that stay share a name");
  const summary = await summaryOf(driver);
  if (!summary.endsWith(" 5 without. 3 files changed since they were chosen: choose them again.")) {
    failures.push(`vanished: the summary says ${JSON.stringify(summary)}`);
  }
  const taken = Math.max(...await driver.run(() => window.readBytes));
  if (!(taken < bigSize)) failures.push(`the page read ${count(taken)} bytes of one file`);
  for (const file of [...changing, "vanishing.dat", "early.dat"]) {
    await openReport(driver, file);
    const {note, text} = await driver.run(() => ({note: document.getElementById("report-note").textContent,
                                                  text: document.getElementById("report-text").textContent}));
    const changed = changing.includes(file);
    if (changed ? !note.includes("changed since it was chosen: choose it again") || text.includes(openError.trim()) :
        text !== openError) {
      failures.push(`${file} opens as ${JSON.stringify(note)} ${JSON.stringify(text)}`);
    }
  }
}

// Makes every read of the files named name (a stream, an arrayBuffer, of
// the file or a slice of it) fail as the browser fails a read of a file
// that it may not read: the stream with a TypeError, the others with a
// DOMException named errorName. The file itself is not changed.
const failReads = (target, name, errorName) => driverOf(target).run((name, errorName) => {
  const {arrayBuffer, stream, slice} = Blob.prototype;
  const parents = new WeakMap();
  const failing = blob => (parents.get(blob) || blob).name === name;
  Blob.prototype.slice = function (...args) {
    const part = slice.apply(this, args);
    parents.set(part, parents.get(this) || this);
    return part;
  };
  Blob.prototype.arrayBuffer = function () {
    return failing(this) ? Promise.reject(new DOMException("The file could not be read.", errorName)) :
      arrayBuffer.call(this);
  };
  Blob.prototype.stream = function () {
    if (!failing(this)) return stream.call(this);
    return new ReadableStream({pull(controller) { controller.error(new TypeError("Error in input stream")); }});
  };
}, name, errorName);

// Told alike in every engine: a file deleted after its choice, one that
// grew and one that shrank (rewritten, with another size), each with its
// read held until then, and one that the browser does not read
// (NotReadableError) though it was not changed since long before the
// choice: an error row each, without a size where the file is gone or
// changed (never 0), the one not read with its size; the report's words
// say why (gone, changed since it was chosen, could not be read), and the
// reports download gives the changed files' words. Firefox alone cannot
// tell a file gone from one that it may not read (both give AbortError,
// and its File keeps the choice's size and time): there the deleted file
// keeps its size and its words say that it may be gone.
async function caseGoneOrChanged(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const openError = entries.find(entry => entry.folder).stdout;
  const size = fs.statSync(worked.path).size;
  const named = name => path.join(work, name);
  const names = ["deleted.dat", "grown.dat", "kept.dat", "not-read.dat", "shrunk.dat"];
  for (const name of names) fs.copyFileSync(worked.path, named(name));
  const longAgo = new Date(Date.now() - 3600 * 1000);
  fs.utimesSync(named("not-read.dat"), longAgo, longAgo);
  await holdReads(driver);
  await failReads(driver, "not-read.dat", "NotReadableError");
  await driver.setFiles("#files", names.map(named));
  await waitHeld(driver, names.length - 1);
  fs.unlinkSync(named("deleted.dat"));
  fs.appendFileSync(named("grown.dat"), "more");
  fs.truncateSync(named("shrunk.dat"), 100);
  // Written a few seconds after the files were made (kept.dat's time), as a
  // rewrite would be: a browser may keep a file's time in whole seconds.
  const later = new Date(fs.statSync(named("kept.dat")).mtimeMs + 5000);
  for (const name of ["grown.dat", "shrunk.dat"]) fs.utimesSync(named(name), later, later);
  await driver.run(() => window.releaseReads());
  await waitShown(driver, 1);
  const firefox = driver.name === "Firefox";
  const CHANGED = "This file changed since it was chosen: choose it again.";
  const said = {
    "deleted.dat": firefox ? "The browser could not read this file: it may be gone since it was chosen." :
      "This file is gone since it was chosen: it was deleted or moved.",
    "grown.dat": CHANGED, "shrunk.dat": CHANGED, "not-read.dat": "The browser could not read this file.",
    "kept.dat": `This file holds ${count(size)} bytes.`,
  };
  const want = [expectedRow("deleted.dat", firefox ? size : -1, openError, null),
                expectedRow("grown.dat", -1, CHANGED, null), expectedOf(worked, "kept.dat"),
                expectedRow("not-read.dat", size, openError, null), expectedRow("shrunk.dat", -1, CHANGED, null)];
  const ordered = inTableOrder(failures, "gone or changed", await tableRows(driver), want);
  await compareDownloads(failures, "gone or changed", driver, ordered);
  for (const row of want) {
    await openReport(driver, row.name);
    const {note, text} = await driver.run(() => ({note: document.getElementById("report-note").textContent,
                                                  text: document.getElementById("report-text").textContent}));
    const shown = row.stdout === CHANGED ? "" : row.stdout;
    if (note !== said[row.name] || text !== shown) {
      failures.push(`${row.name} opens as ${JSON.stringify(note)} ${JSON.stringify(text)}, expected ` +
                    `${JSON.stringify(said[row.name])} ${JSON.stringify(shown)}`);
    }
  }
  const summary = await summaryOf(driver);
  if (!summary.endsWith(" 2 files changed since they were chosen: choose them again.")) {
    failures.push(`gone or changed: the summary says ${JSON.stringify(summary)}`);
  }
}

// A folder whose names Windows does not allow (and Chromium's listing of a
// dropped folder's handle leaves out without a word), with a subfolder of
// such a name and one that holds such a name. The folder picker shows
// every file; dropped on the page over http (walked by its handle, then by
// its entries for the names that the handle left out) too;
// dropped on the page opened from a file, which can walk it by its handle
// only, the page says that names may be left out and offers the folder
// picker, which the note's button opens.
async function caseFolderNames(context) {
  const {page, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const top = path.join(work, "names");
  const names = ["ok.dat", "a|b.dat", 'q".dat', "<x>.dat", "w?.dat", "s*.dat", "c:d.dat", "back\\s.dat",
                 "tab\tn.dat", "line\nend.dat", "dot.", "space ", "CON", "nul.txt", "sub?/in.dat",
                 "sub/in?.dat", "sub/in.dat"];
  fs.mkdirSync(path.join(top, "sub?"), {recursive: true});
  fs.mkdirSync(path.join(top, "sub"));
  for (const name of names) fs.copyFileSync(worked.path, path.join(top, name));
  const want = names.map(name => expectedOf(worked, "names/" + name));
  const note = async target => target.isVisible("#walk-note");

  await page.setInputFiles("#folder", top);
  await waitShown(page, 1);
  inTableOrder(failures, "awkward names by the folder picker", await tableRows(page), want);
  if (await note(page)) failures.push("the folder picker's table says names may be left out");

  await dropPaths(page, [top]);
  await waitShown(page, 2);
  const listed = ["ok.dat", "sub/in.dat"].map(name => expectedOf(worked, "names/" + name));
  inTableOrder(failures, "awkward names dropped on the page from a file", await tableRows(page), listed);
  if (!await note(page)) {
    failures.push("a folder dropped on the page from a file: no word of the names left out");
  } else {
    const said = await page.textContent("#walk-note");
    if (!/Windows does not allow/.test(said)) failures.push(`the note says ${JSON.stringify(said)}`);
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#walk-choose")]);
    if (!await chooser.element().evaluate(node => node.webkitdirectory)) {
      failures.push("the note's button does not open the folder picker");
    }
  }
  await page.setInputFiles("#files", [worked.path]);
  await waitShown(page, 3);
  if (await note(page)) failures.push("the note stays for a choice of files");

  await servedOverHttp(context, async served => {
    await dropPaths(served, [top]);
    await waitShown(served, 1);
    inTableOrder(failures, "awkward names dropped over http", await tableRows(served), want);
    if (await note(served)) failures.push("a folder walked by its entries too: the note shows");
  });
}

// Files named f0000.dat on, in a folder of their own, with their expected
// rows (from the black-box table's oracle): every 100th is short, every
// 50th has an unknown code (0x7F).
function numberedFiles(work, number, prefix = "f") {
  const folder = fs.mkdtempSync(path.join(work, "numbered-"));
  const want = [];
  const paths = [];
  for (let i = 0; i < number; ++i) {
    const codes = Array.from({length: 12}, (_, j) => (i + j) % 3);
    if (i % 50 === 7) codes[i % 12] = 0x7f;
    const length = i % 100 === 3 ? 255 : 300;
    const data = Buffer.alloc(Math.max(length, recordEnd()), 2);
    Buffer.from(codes).copy(data, 249);
    const name = `${prefix}${String(i).padStart(number > 10000 ? 5 : 4, "0")}.dat`;
    paths.push(path.join(folder, name));
    fs.writeFileSync(paths[i], data.subarray(0, length));
    want.push({name, length});
  }
  const printed = expectedOfFiles(folder);
  want.forEach(({name, length}, i) =>
    want[i] = expectedRow(name, length, printed[name].stdout, printed[name].levels));
  return {paths, want};
}

// The rows of the table that show in its window, below its headers, by
// place in the view and name.
function visibleRows(target) {
  return driverOf(target).run(() => {
    const scroller = document.getElementById("scroller").getBoundingClientRect();
    const top = document.querySelector("#table thead").getBoundingClientRect().bottom;
    return Array.from(document.querySelectorAll("#rows tr[aria-rowindex]"), tr => {
      const box = tr.getBoundingClientRect();
      if (box.bottom <= top + 1 || box.top >= scroller.bottom - 1 || box.height <= 0) return null;
      return {i: Number(tr.getAttribute("aria-rowindex")) - 3, name: tr.cells[0].textContent};
    }).filter(Boolean);
  });
}

// The table's window must show as many rows as it has room for, one after
// another, the first of them named first.
async function filled(failures, label, target, first) {
  const shown = await visibleRows(target);
  const room = await driverOf(target).run(() => {
    const scroller = document.getElementById("scroller");
    const rows = Number(document.getElementById("table").getAttribute("aria-rowcount")) - 2;
    return Math.min(rows, Math.floor((scroller.clientHeight - document.querySelector("#table thead").offsetHeight) /
                                     document.querySelector("#rows tr[aria-rowindex]").offsetHeight));
  });
  if (!shown.length || shown[0].name !== first || shown.length < room ||
      shown.some((row, i) => row.i !== shown[0].i + i)) {
    failures.push(`${label}: the table shows ${JSON.stringify(shown)} for ${room} rows of room`);
  }
}

// Names in a deep folder: the name column shortens them at their start, so
// that each row shows its file's own name (of a long own name its end), in
// one run of text, and the whole path is the row's name to a screen reader
// and the report's heading. The filter matches names ignoring
// case, accents and Unicode form: an é written as e and an accent is found
// by é, and so is an e.
async function caseNames(context) {
  const {page, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const deep = "deep/Game saves 2024/Campaign number one";
  const long = "a file whose own name runs on and on, well past the column.dat";
  const names = [`${deep}/level-a.dat`, `${deep}/level-b.dat`, `${deep}/${long}`,
                 "deep/e\u0301cole.dat", "deep/\u00c9COLE 2.dat", "deep/ecole.dat"];
  for (const name of names) {
    fs.mkdirSync(path.dirname(path.join(work, name)), {recursive: true});
    fs.copyFileSync(worked.path, path.join(work, name));
  }
  await page.setInputFiles("#folder", path.join(work, "deep"));
  await waitShown(page, 1);
  const rows = inTableOrder(failures, "deep names", await tableRows(page),
                            names.map(name => expectedOf(worked, name)));
  // What each row's name shows: one run of text, whole or cut short at its
  // start, the characters that lie within the cell after an ellipsis.
  const seen = await page.evaluate(() => Array.from(document.querySelectorAll("#rows th button"), button => {
    const text = button.querySelector("bdi").firstChild, box = button.querySelector(".name").getBoundingClientRect();
    const cell = button.parentNode.getBoundingClientRect();
    const left = Math.max(box.left, cell.left), right = Math.min(box.right, cell.right);
    const range = document.createRange();
    let shown = "", cut = false;
    for (let i = 0; i < text.length; ++i) {
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      const rect = range.getBoundingClientRect();
      if (rect.left >= left - 0.5 && rect.right <= right + 0.5) shown += text.data[i];
      else cut = true;
    }
    return {name: button.textContent, runs: button.querySelector("bdi").childNodes.length,
            inside: button.getBoundingClientRect().right <= cell.right + 0.5, seen: (cut ? "\u2026" : "") + shown};
  }));
  for (const row of seen) {
    const own = row.name.slice(row.name.lastIndexOf("/") + 1);
    const end = own === long ? own.slice(-8) : own;
    if (!row.inside || row.runs !== 1 || !row.seen.endsWith(end) ||
        (row.name.startsWith(deep) && !row.seen.startsWith("\u2026"))) {
      failures.push(`the name ${JSON.stringify(row.name)} shows as ${JSON.stringify(row.seen)}, within its cell ${row.inside}`);
    }
  }
  for (const row of rows) {
    for (const role of ["rowheader", "button"]) {
      if (await page.getByRole(role, {name: row.name, exact: true}).count() !== 1) {
        failures.push(`no ${role} named ${JSON.stringify(row.name)}`);
      }
    }
  }
  await page.getByRole("button", {name: `${deep}/${long}`, exact: true}).click();
  const heading = await page.textContent("#report-name");
  if (heading !== `${deep}/${long}`) failures.push(`the report of the long name is headed ${JSON.stringify(heading)}`);
  const ecole = ["deep/e\u0301cole.dat", "deep/\u00c9COLE 2.dat", "deep/ecole.dat"];
  for (const [typed, want] of [["\u00e9cole", ecole], ["\u00c9COLE", ecole], ["e\u0301cole", ecole],
                               ["LEVEL-", [`${deep}/level-a.dat`, `${deep}/level-b.dat`]]]) {
    await page.fill("#name-filter", typed);
    const shown = (await tableRows(page)).map(row => row && row.name);
    if (JSON.stringify(shown.slice().sort()) !== JSON.stringify(want.slice().sort())) {
      failures.push(`the filter ${JSON.stringify(typed)} shows ${JSON.stringify(shown)}, expected ${JSON.stringify(want)}`);
    }
  }
}

// The table of folder cases (tests/support/folder_cases.py), each folder
// chosen through the folder picker as it stands on disk: the same rows as
// tolvarin-table's, so the page's "Download CSV" is byte for byte what
// `tolvarin-table --csv FOLDER` prints for it (run beside it, the folder
// named as the picker names it), and its summary line is the same, with
// the page's word that a folder the browser could not open may be missing
// from the picker's list, which the reports download ends with too. Where
// the picker's list gives other rows (a folder that the browser cannot
// open is left out of it), the CSV is that of the rows that the case says
// it gives. Where the case says what a drop gives, the folder is dropped
// too: tolvarin-table's rows, the folder that cannot be opened named; on
// the page opened from a file (walked by its handle) and on the page served
// over http without handles (walked by its entries).
async function caseFolderRules(context) {
  const {browser, failures, work, url} = context;
  await servingThePage(context, address => folderRules(browser, failures, work, url, address));
}

async function folderRules(browser, failures, work, url, served) {
  const made = path.join(work, "folders");
  fs.mkdirSync(made);
  const cases = JSON.parse(childProcess.execFileSync(
    oracle.python, [oracle.folder_cases, "--json", "--make", made], {encoding: "utf8"}));
  const sameRows = (a, b) => JSON.stringify(a.map(row => [row.name, row.size, row.status])) ===
                             JSON.stringify(b.map(row => [row.name, row.size, row.status]));
  let shown = 0;
  for (const folderCase of cases) {
    if (!folderCase.applies.page) {
      console.log(`not covered in the page: ${folderCase.name}: ${folderCase.not_on.page}`);
      continue;
    }
    if (folderCase.unprivileged && process.getuid() === 0) {
      console.log(`not covered in the page: ${folderCase.name}: the browser runs as root, which lists ` +
                  "any folder (tolvarin-table's case runs it as another user)");
      continue;
    }
    const table = childProcess.spawnSync(path.resolve(oracle.table_program), ["--csv", folderCase.name], {cwd: made});
    const faces = [["picker", url, page => page.setInputFiles("#folder", folderCase.folder)]];
    if (folderCase.page.drop) {
      faces.push(["drop", url, page => dropPaths(page, [folderCase.folder])],
                 ["drop over http, by entries", served, async page => {
                   await page.evaluate(() => { delete DataTransferItem.prototype.getAsFileSystemHandle; });
                   await dropPaths(page, [folderCase.folder]);
                 }]);
    }
    for (const [face, address, choose] of faces) {
      const label = `folder case ${folderCase.name}, ${face}`;
      const want = folderCase.page[face.startsWith("drop") ? "drop" : face];
      const rows = want.rows || folderCase.rows;
      // A page of its own for each: Chromium holds back a page's downloads
      // after the first ten or so.
      const page = await (await browser.newContext({acceptDownloads: true})).newPage();
      page.on("pageerror", error => failures.push(`${label}: script error: ${error.message}`));
      await page.goto(address);
      await choose(page);
      await waitShown(page, 1);
      ++shown;
      const said = (await summaryOf(page)).trim();
      if (said !== want.summary) {
        failures.push(`${label}: the summary says ${JSON.stringify(said)}, not ${JSON.stringify(want.summary)}`);
      }
      if (!rows.length) {
        if (await page.isVisible("#rows tr[aria-rowindex]")) failures.push(`${label}: rows shown for no file`);
        await page.context().close();
        continue;
      }
      const saved = await downloads(page);
      await page.context().close();
      const csv = saved["tolvarin-levels.csv"].bytes;
      const expected = sameRows(rows, folderCase.rows) ? table.stdout : Buffer.from(expectedCsv(rows), "utf8");
      if (!csv.equals(expected)) {
        failures.push(`${label}: the page's CSV differs from ` +
                      `${expected === table.stdout ? "tolvarin-table's" : "the rows that the case gives"}\n` +
                      `  expected: ${JSON.stringify(expected.toString("utf8"))}\n` +
                      `  page:     ${JSON.stringify(csv.toString("utf8"))}`);
      }
      const reports = saved["tolvarin-reports.txt"].bytes.toString("utf8");
      // Reports alone: the picker's note is the page's, not a report's.
      if (!reports.endsWith("\n\n") || reports.includes(pickerNote())) {
        failures.push(`${label}: the reports download ends ${JSON.stringify(reports.slice(-300))}`);
      }
    }
  }
  if (!shown) failures.push("no folder case applies to the page");
}

// 2,000 files in one choice: the summary, both downloads in full, and a
// document that holds elements for the rows in view only. Scrolled to the
// end, a filter that leaves fewer rows shows them at once.
async function caseManyFiles(context) {
  const {driver, failures, work} = context;
  const {paths, want} = numberedFiles(work, 2000);
  await driver.setFiles("#files", paths);
  await waitShown(driver, 1);
  const summary = await summaryOf(driver);
  const unknown = want.filter(row => row.levels.some(level => level.startsWith("Unknown"))).length;
  const expected = `2,000 files: 2,000 with a report (${unknown} with unknown codes, 20 shorter than the record), 0 without.`;
  if (summary !== expected) failures.push(`summary ${JSON.stringify(summary)}, expected ${JSON.stringify(expected)}`);
  const elements = await driver.run(() => document.getElementsByTagName("*").length);
  if (elements > ELEMENT_LIMIT) failures.push(`${elements} elements in the document for 2,000 files`);
  console.log(`2,000 files: ${elements} elements in the document`);
  await compareDownloads(failures, "2,000 files", driver, want);
  const last = await driver.run(async () => {
    const scroller = document.getElementById("scroller");
    scroller.scrollTop = scroller.scrollHeight;
    await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const rows = document.querySelectorAll("#rows tr[aria-rowindex]");
    return rows[rows.length - 1].cells[0].textContent;
  });
  if (last !== "f1999.dat") failures.push(`the table ends with ${last}`);
  for (const [shown, first] of [["short", "f0003.dat"], ["unknown", "f0007.dat"], ["all", "f0000.dat"]]) {
    await driver.run(() => {
      const scroller = document.getElementById("scroller");
      scroller.scrollTop = scroller.scrollHeight;
    });
    await show(driver, shown);
    await filled(failures, `scrolled to the end, Show ${shown}`, driver, first);
  }
}

// Where focus is: the element, and for a row's name its row and whether
// it shows in the table's window.
async function focusAt(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    const tr = node && node.closest("#rows tr[aria-rowindex]");
    const said = {tag: node ? node.tagName : "none", id: node && node.id || "",
                  text: node && node.textContent.trim().slice(0, 40)};
    if (!tr) return said;
    const scroller = document.getElementById("scroller").getBoundingClientRect();
    const top = document.querySelector("#table thead").getBoundingClientRect().bottom;
    const box = node.getBoundingClientRect();
    const report = document.getElementById("report");
    const below = report.hidden ? innerHeight : Math.min(innerHeight, report.getBoundingClientRect().top);
    return {...said, row: tr.cells[0].textContent, i: Number(tr.getAttribute("aria-rowindex")) - 3,
            inView: box.top >= top - 1 && box.bottom <= Math.min(scroller.bottom, below) + 1 && box.top >= 0};
  });
}

// The Tab stops of the table: its elements that Tab reaches.
const tableStops = page => page.$$eval("#scroller *", nodes => nodes.filter(node => node.tabIndex >= 0 &&
  !node.disabled && node.getClientRects().length).length);

// The table by the keyboard alone, as a grid: one Tab stop; arrows, Home,
// End, PageUp and PageDown move between rows and keep the focused one in
// view; the wheel scrolls without taking focus from it; Enter and Space
// open, Escape and Close close with focus back on the row; up from the
// first row to the headers. Focus never falls to the page, not when
// Stop comparing or Cancel hide themselves, and while rows come it stays
// on its file, on the same element.
async function caseKeyboard(context) {
  const {page, failures, work} = context;
  const {paths, want} = numberedFiles(work, 300);
  await page.setInputFiles("#files", paths, {timeout: 0});
  await waitShown(page, 1);
  const step = async (label, keys, row, extra = () => true) => {
    for (const key of [].concat(keys)) await page.keyboard.press(key);
    await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const at = await focusAt(page);
    const name = typeof row === "number" ? want[row].name : row;
    if ((name && (at.row !== name || !at.inView)) || (!name && at.tag === "BODY") || !extra(at)) {
      failures.push(`${label}: focus on ${JSON.stringify(at)}${name ? ", expected " + name + " in view" : ""}`);
    }
    return at;
  };
  await page.focus("#download-csv");
  await step("Tab into the table", "Tab", 0);
  if (await tableStops(page) !== 1) failures.push(`the table has ${await tableStops(page)} Tab stops`);
  await step("Shift+Tab out of the table", "Shift+Tab", null, at => at.id === "download-csv");
  await step("Tab back", "Tab", 0);
  await step("ArrowDown 3 times", ["ArrowDown", "ArrowDown", "ArrowDown"], 3);
  await step("End", "End", 299);
  await step("ArrowDown at the end", "ArrowDown", 299);
  await step("Home", "Home", 0);
  const pages = [];
  for (let press = 0; press < 3; ++press) pages.push((await step(`PageDown ${press + 1}`, "PageDown", null, at => at.inView)).i);
  if (!(pages[0] > 5 && pages[1] > pages[0] && pages[2] > pages[1])) failures.push(`PageDown goes to rows ${pages}`);
  await step("PageUp", "PageUp", pages[1]);
  // The wheel scrolls the row away; focus stays on it, and the next key
  // brings the row after it into view.
  // The same element keeps focus, so that a screen reader does not say the
  // row again at each redraw.
  const holdFocus = () => page.evaluate(() => { window.heldFocus = document.activeElement; });
  const sameFocus = () => page.evaluate(() => document.activeElement === window.heldFocus);
  await holdFocus();
  const box = await page.locator("#scroller").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let turn = 0; turn < 4; ++turn) await page.mouse.wheel(0, 2000);
  await page.waitForFunction(() => document.getElementById("scroller").scrollTop > 6000);
  await step("wheel", [], null, at => at.row === want[pages[1]].name && !at.inView);
  if (!await sameFocus()) failures.push("the wheel moved focus to another element");
  await step("ArrowDown after the wheel", "ArrowDown", pages[1] + 1);
  await step("ArrowUp after the wheel", "ArrowUp", pages[1]);
  const reportOf = () => page.evaluate(() => !document.getElementById("report").hidden &&
    document.getElementById("report-name").textContent);
  await step("Enter", "Enter", pages[1]);
  if (await reportOf() !== want[pages[1]].name) failures.push(`Enter opens ${await reportOf()}`);
  await step("Escape", "Escape", pages[1]);
  if (await reportOf() !== false) failures.push("Escape leaves the report open");
  await step("Space", "Space", pages[1]);
  if (await reportOf() !== want[pages[1]].name) failures.push(`Space opens ${await reportOf()}`);
  await step("Tab to Copy", "Tab", null, at => at.id === "copy");
  await step("Escape in the report", "Escape", pages[1]);
  if (await reportOf() !== false) failures.push("Escape in the report leaves it open");
  await step("Close", ["Enter", "Tab", "Tab", "Tab", "Enter"], pages[1]);
  if (await reportOf() !== false) failures.push("Close leaves the report open");
  // Compared, then Stop comparing: focus goes on to Show.
  await step("Compare", ["Enter", "Tab", "Tab", "Enter"], null, at => at.id === "compare");
  await page.focus("#stop-compare");
  await step("Stop comparing", "Enter", null, at => at.id === "show");
  // The headers: up from the first row, along, sorted, and back down.
  await page.focus("#rows button[tabindex='0']");
  await step("Home again", "Home", 0);
  await step("up to the headers", "ArrowUp", null, at => at.text.startsWith("File"));
  await step("along the headers", ["ArrowRight", "End", "ArrowLeft"], null, at => at.text === "Block 5");
  await step("sorted by a header", ["Home", "ArrowRight", "Enter"], null, at => at.text.startsWith("Size"));
  await step("down from the headers", "ArrowDown", null, at => at.row !== undefined && at.inView);
  if (await tableStops(page) !== 1) failures.push(`sorted, the table has ${await tableStops(page)} Tab stops`);

  // While rows come, the focused row keeps its file, in view; Cancel,
  // hidden as it stops the reading, hands focus on.
  await page.click("thead th[data-sort=name] button");
  await holdReads(page);
  const late = numberedFiles(work, 40, "b");
  const early = numberedFiles(work, 20, "a");
  await page.setInputFiles("#files", late.paths.concat(early.paths));
  await waitHeld(page, 32);
  await page.evaluate(() => window.releaseReads(32));
  await page.waitForSelector("#progress-text:text('Reading 32 of 60 files')");
  await filled(failures, "rows so far", page, late.want[0].name);
  await page.focus("#rows button[tabindex='0']");
  await step("rows so far", ["End", "ArrowUp"], null, at => at.row === late.want[30].name);
  await holdFocus();
  await page.evaluate(() => { window.holding = false; window.releaseReads(); });
  await waitShown(page, 2);
  await step("rows came", [], late.want[30].name);
  if (!await sameFocus()) failures.push("as rows came, focus moved to another element");
  await page.evaluate(() => { window.holding = true; });
  await page.setInputFiles("#files", paths.slice(0, 40));
  await waitHeld(page, 32);
  await page.evaluate(() => window.releaseReads(3));
  await page.waitForSelector("#progress-text:text('Reading 3 of 40 files')");
  await page.focus("#cancel");
  await step("Cancel", "Enter", null, at => at.id !== "cancel");
  await page.evaluate(() => { window.holding = false; window.releaseReads(); });
}

const nextFrame = page => page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0))));

// Compared with a file at a phone's width, where each level shows as its
// letter: every cell that differs keeps its mark in its name to a screen
// reader, as at any width (a sighted reader sees the cell's outline).
async function casePhoneCompareMarks(context) {
  const {browser, failures, work, url} = context;
  const page = await browser.newPage({viewport: {width: 360, height: 740}});
  await page.goto(url);
  await page.setInputFiles("#files", numberedFiles(work, 5).paths);
  await waitShown(page, 1);
  await openReport(page, "f0000.dat");
  await page.click("#compare");
  const row = page.locator('#rows tr[aria-rowindex="4"]');
  const marked = await row.locator("td.d").count();
  const named = await row.getByRole("cell", {name: /^\u2260\s*(High|Med|Low|Unknown)/}).count();
  if (!marked || named !== marked) failures.push(`at 360 px ${named} of the ${marked} cells that differ say so`);
  await page.close();
}

// A steady layout. At 1280x800 the columns keep their widths as the table
// scrolls, an unknown code in view or not, and all fifteen fit in the
// window; a row opened with rows around it in view stays where it was
// under the pointer, and one near the window's foot is not hidden by the
// report. At 360 px the file column
// stays as the table scrolls sideways, the first view shows levels, each
// a letter that names its level in full to a screen reader, and the
// caption, the table's name, takes no room once files are in.
async function caseLayout(context) {
  const {browser, failures, work, url} = context;
  const files = uniquelyNamed(context, false).map(entry => entry.path).concat(numberedFiles(work, 200).paths);
  const wide = await browser.newPage({viewport: {width: 1280, height: 800}});
  await wide.goto(url);
  await wide.setInputFiles("#files", files);
  await waitShown(wide, 1);
  const seen = new Set();
  let unknownSeen = false;
  for (let step = 0; ; ++step) {
    const at = await wide.evaluate(() => {
      const scroller = document.getElementById("scroller"), table = document.getElementById("table");
      const box = scroller.getBoundingClientRect();
      return {widths: Array.from(table.querySelectorAll("thead th[data-sort]"), th => th.getBoundingClientRect().width.toFixed(1)).join(),
              right: table.getBoundingClientRect().right, sideways: scroller.scrollWidth - scroller.clientWidth,
              unknown: Array.from(document.querySelectorAll("#rows td.lu"), td => td.getBoundingClientRect())
                .some(cell => cell.bottom > box.top && cell.top < box.bottom),
              end: scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight};
    });
    seen.add(at.widths);
    unknownSeen = unknownSeen || at.unknown;
    if (at.right > 1280 || at.sideways > 0) failures.push(`1280x800, scrolled ${step} times: the table ends at ${at.right} px, ${at.sideways} px to scroll sideways`);
    if (at.end) break;
    await wide.evaluate(() => { document.getElementById("scroller").scrollTop += 300; });
    await nextFrame(wide);
  }
  if (seen.size !== 1 || !unknownSeen) failures.push(`column widths as the table scrolls: ${[...seen].join(" | ")}; an unknown code seen ${unknownSeen}`);

  // Opened by a click in the upper half of the window, then by Enter near its foot.
  // The table's region scrolled up into the window, as far as the page goes.
  await wide.evaluate(() => {
    document.getElementById("scroller").scrollTop = 0;
    document.getElementById("scroller").scrollIntoView();
  });
  await nextFrame(wide);
  // The row at y in the window, or the open one.
  const place = y => wide.evaluate(y => {
    const rows = Array.from(document.querySelectorAll("#rows tr[aria-rowindex]"));
    const tr = y === null ? rows.find(tr => tr.classList.contains("open")) :
      rows.find(tr => tr.getBoundingClientRect().top <= y && tr.getBoundingClientRect().bottom > y);
    const report = document.getElementById("report");
    const box = tr.getBoundingClientRect();
    return {i: tr.getAttribute("aria-rowindex"), top: box.top, bottom: box.bottom,
            report: report.hidden ? null : report.getBoundingClientRect().top};
  }, y);
  const middle = await place(300);
  await wide.locator(`#rows tr[aria-rowindex="${middle.i}"] th button`).click();
  await nextFrame(wide);
  const opened = await place(null);
  if (opened.i !== middle.i || Math.abs(opened.top - middle.top) > 1 || opened.bottom > opened.report) {
    failures.push(`a row opened at y ${middle.top} is now at ${JSON.stringify(opened)}`);
  }
  await wide.keyboard.press("Escape");
  const foot = await place(await wide.evaluate(() =>
    Math.min(innerHeight, document.getElementById("scroller").getBoundingClientRect().bottom) - 5));
  await wide.locator(`#rows tr[aria-rowindex="${foot.i}"] th button`).focus();
  await wide.keyboard.press("Enter");
  await nextFrame(wide);
  const below = await place(null);
  if (below.i !== foot.i || below.bottom > below.report + 1 || below.top < 0) {
    failures.push(`a row opened at y ${foot.top}, the window's foot, is at ${JSON.stringify(below)}`);
  }
  await wide.close();

  const narrow = await browser.newPage({viewport: {width: 360, height: 740}});
  await narrow.goto(url);
  await narrow.setInputFiles("#files", files);
  await waitShown(narrow, 1);
  await narrow.evaluate(() => document.getElementById("scroller").scrollIntoView());
  const firstView = await narrow.evaluate(() => {
    const box = document.getElementById("scroller").getBoundingClientRect();
    const caption = document.getElementById("caption");
    const levels = Array.from(document.querySelector("#rows tr[aria-rowindex]").cells).slice(3)
      .filter(td => td.getBoundingClientRect().right <= box.right && td.getBoundingClientRect().left >= box.left);
    return {caption: caption.getBoundingClientRect().height <= 1 &&
                     document.getElementById("table").getAttribute("aria-labelledby") === "caption",
            levels: levels.map(td => ({word: td.textContent, short: td.dataset.c,
                                       shown: getComputedStyle(td, "::after").content !== "none",
                                       hidden: td.firstChild.getBoundingClientRect().width <= 1}))};
  });
  if (!firstView.caption) failures.push("360 px: the caption takes room");
  if (firstView.levels.length < 3 || firstView.levels.some(level => level.short !== level.word[0] || !level.shown || !level.hidden)) {
    failures.push(`360 px: the first view shows the levels ${JSON.stringify(firstView.levels)}`);
  }
  const row = narrow.locator("#rows tr[aria-rowindex]").first();
  for (const word of new Set(firstView.levels.map(level => level.word))) {
    if (!await row.getByRole("cell", {name: word, exact: true}).count()) failures.push(`360 px: no cell named ${word}`);
  }
  const sideways = await narrow.evaluate(async () => {
    const scroller = document.getElementById("scroller");
    scroller.scrollLeft = 300;
    await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const left = scroller.getBoundingClientRect().left + scroller.clientLeft;
    const tr = document.querySelector("#rows tr[aria-rowindex]");
    const heads = [document.querySelector("#table thead th[data-sort=name]"), tr.cells[0]];
    return {scrolled: scroller.scrollLeft, heads: heads.map(th => {
      const box = th.getBoundingClientRect();
      return Math.abs(box.left - left) <= 1 && th.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
    })};
  });
  if (sideways.scrolled < 100 || sideways.heads.some(shown => !shown)) {
    failures.push(`360 px, scrolled sideways: the file column ${JSON.stringify(sideways)}`);
  }
  await narrow.close();
}

// In the page, after a frame: the rows of the table that show whole (to
// within a pixel, what rounding to the engine's pixels may take), below
// its headers and above the report where that is open, inside the region
// and the window; and the row that focus is on, whether it is among them,
// not covered at its middle by another element.
const rowsInView = `async () => {
  await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const scroller = document.getElementById("scroller"), report = document.getElementById("report");
  const box = scroller.getBoundingClientRect(), inner = box.top + scroller.clientTop;
  const top = Math.max(0, inner, document.querySelector("#level-heads th").getBoundingClientRect().bottom);
  const beside = !report.hidden && report.getBoundingClientRect().left >= box.right - 1;
  const bottom = Math.min(innerHeight, inner + scroller.clientHeight,
                          report.hidden || beside ? innerHeight : report.getBoundingClientRect().top);
  const whole = Array.from(document.querySelectorAll("#rows tr[aria-rowindex]")).filter(tr => {
    const rect = tr.getBoundingClientRect();
    return rect.top >= top - 1 && rect.bottom <= bottom + 1;
  });
  const focused = document.activeElement && document.activeElement.closest("#rows tr[aria-rowindex]");
  let covered = true;
  if (focused) {
    const rect = focused.cells[0].getBoundingClientRect();
    const hit = document.elementFromPoint(rect.left + rect.width / 2, (rect.top + rect.bottom) / 2);
    // The region itself is hit where its scrollbar lies over a row as
    // WebKitGTK's does, shown as the region scrolls: that covers nothing.
    covered = !hit || !(focused.contains(hit) || hit === scroller);
  }
  return {whole: whole.length, row: focused ? Number(focused.getAttribute("aria-rowindex")) - 3 : null,
          shown: Boolean(focused) && whole.includes(focused) && !covered, open: !report.hidden,
          band: [Math.round(top), Math.round(bottom)], scrolled: [Math.round(scrollY), scroller.scrollTop]};
}`;

// Enter on the focused row, which opens its report. Headless Firefox over
// BiDi fires the key's events but presses no button by them (its document
// never has focus): there the button is clicked in the page instead.
let saidEnter = false;
async function pressEnter(driver) {
  await driver.press("Enter");
  if (driver.name !== "Firefox" || await driver.run(() => !document.getElementById("report").hidden)) return;
  if (!saidEnter) console.log("Firefox: Enter pressed no button (headless, its document has no focus): clicked in the page");
  saidEnter = true;
  await driver.run(() => document.activeElement.click());
}

// With a report open, the arrow keys move the current row and the report
// follows it, its row saying that it is open (aria-expanded) and the
// opening said in the page's live region; Escape closes it and leaves
// focus on the row that the keys moved to.
async function caseReportFollows(context) {
  const {driver, failures, work} = context;
  const {paths, want} = numberedFiles(work, 40);
  await driver.setFiles("#files", paths);
  await waitShown(driver, 1);
  const state = () => driver.run(() => {
    const row = document.activeElement.closest("#rows tr");
    return {focused: row ? row.cells[0].textContent : document.activeElement.id || document.activeElement.tagName,
            open: !document.getElementById("report").hidden, report: document.getElementById("report-name").textContent,
            expanded: Array.from(document.querySelectorAll("#rows th button[aria-expanded='true']"), node => node.textContent),
            said: document.getElementById("said").textContent};
  });
  await driver.run(() => document.querySelector("#rows button[tabindex='0']").focus());
  await pressEnter(driver);
  const steps = [["opened", null, 0], ["ArrowDown", "ArrowDown", 1], ["ArrowDown", "ArrowDown", 2],
                 ["ArrowUp", "ArrowUp", 1], ["End", "End", 39]];
  for (const [label, key, at] of steps) {
    if (key) await driver.press(key);
    const got = await state();
    const name = want[at].name;
    if (got.focused !== name || !got.open || got.report !== name || JSON.stringify(got.expanded) !== JSON.stringify([name]) ||
        got.said !== `The report of ${name} is open.`) {
      failures.push(`${label}: ${JSON.stringify(got)}, expected the report of ${name} open on its row`);
    }
  }
  await driver.press("Escape");
  const closed = await state();
  if (closed.open || closed.focused !== want[39].name || closed.expanded.length || closed.said !== "The report is closed.") {
    failures.push(`Escape: ${JSON.stringify(closed)}, expected the report closed and focus on ${want[39].name}`);
  }
}

// A new choice shows all of its rows: the name filter and the Show list of
// the choice before are cleared. The filter folds case and accents as the
// order does (É as e, ß as ss), in either Unicode form.
async function caseNewChoiceFilter(context) {
  const {driver, entries, failures, work} = context;
  const worked = entries.find(entry => entry.case === "worked_example");
  const names = ["\u00c9cole 2.dat", "ecole.dat", "e\u0301cole 3.dat", "Stra\u00dfe.dat", "strasse 2.dat", "other.dat"];
  for (const name of names) fs.copyFileSync(worked.path, path.join(work, name));
  const choose = () => driver.setFiles("#files", names.map(name => path.join(work, name)));
  await choose();
  await waitShown(driver, 1);
  const shown = async () => (await tableRows(driver)).map(row => row && row.name).sort();
  for (const [typed, found] of [["ECOLE", names.slice(0, 3)], ["\u00e9cole", names.slice(0, 3)],
                                ["strasse", names.slice(3, 5)], ["STRA\u00dfE", names.slice(3, 5)], ["cole 3", [names[2]]]]) {
    await driver.type("#name-filter", typed);
    const got = await shown();
    if (JSON.stringify(got) !== JSON.stringify(found.slice().sort())) {
      failures.push(`the filter ${JSON.stringify(typed)} shows ${JSON.stringify(got)}, expected ${JSON.stringify(found)}`);
    }
  }
  await driver.type("#name-filter", "zzz");
  await show(driver, "short");
  await choose();
  await waitShown(driver, 2);
  const after = await driver.run(() => ({filter: document.getElementById("name-filter").value,
                                         show: document.getElementById("show").value,
                                         summary: document.getElementById("summary").textContent}));
  const got = await shown();
  if (after.filter !== "" || after.show !== "all" || /Shown/.test(after.summary) ||
      JSON.stringify(got) !== JSON.stringify(names.slice().sort())) {
    failures.push(`a new choice after a filter: ${JSON.stringify({...after, rows: got})}`);
  }
}

// Once files are in, the table is the page: at 1280x720 and at a phone's
// size the first row shows whole without scrolling the window.
async function caseFirstRowInView(context) {
  const {driver, failures, work} = context;
  const {paths} = numberedFiles(work, 30);
  for (const [width, height] of [[1280, 720], [phoneWidth(driver), 740]]) {
    await driver.setSize(width, height);
    await driver.setFiles("#files", paths);
    await waitShown(driver, width === 1280 ? 1 : 2);
    const seen = await driver.run(() => {
      const row = document.querySelector("#rows tr[aria-rowindex='3']").getBoundingClientRect();
      return {scrolled: scrollY, top: row.top, bottom: row.bottom, height: innerHeight};
    });
    if (seen.scrolled !== 0 || seen.top < 0 || seen.bottom > seen.height) {
      failures.push(`at ${width}x${height} the first row is at ${JSON.stringify(seen)}`);
    }
  }
}

// With a report open, a larger window never shows fewer whole rows: below
// the table on a laptop's screen, beside it on a wide one (1600 px and
// more), where the table keeps every row that it shows with the report
// closed; the open row in view whole either way.
async function caseReportRoom(context) {
  const {driver, failures, work, url} = context;
  const {paths} = numberedFiles(work, 300);
  let before = null;
  for (const [width, height] of [[1280, 720], [1366, 768], [1920, 1080], [2560, 1440]]) {
    await driver.setSize(width, height);
    await driver.open(url);
    await driver.setFiles("#files", paths);
    await waitShown(driver, 1);
    await driver.run(() => document.querySelector("#rows button[tabindex='0']").focus());
    await pressEnter(driver);
    for (let press = 0; press < 30; ++press) await driver.press("ArrowDown");
    const at = {...await driver.run(rowsInView), size: `${width}x${height}`};
    if (!at.open || at.row !== 30 || !at.shown || (before && at.whole < before.whole)) {
      failures.push(`with a report open at ${at.size}: ${JSON.stringify(at)}, before it ${JSON.stringify(before)}`);
    }
    before = at;
    if (width < 1600) continue;
    // Beside the table, the report takes none of its rows.
    await driver.press("Escape");
    const closed = await driver.run(rowsInView);
    if (closed.open || closed.whole > at.whole) {
      failures.push(`at ${at.size} the report open leaves ${at.whole} whole rows, closed ${JSON.stringify(closed)}`);
    }
  }
}

// The phone's width: 360 px, or the narrowest window that the engine's
// browser takes (WebKit's MiniBrowser: 447 px), still under the 480 px
// below which the page lays itself out for a phone.
function phoneWidth(driver) {
  const width = Math.max(360, driver.narrowest || 0);
  if (width > 360) console.log(`${driver.name}: a phone's width of ${width} px, the narrowest its window takes`);
  return width;
}

// The row that focus is on stays in view: opened by Enter, at least five
// whole rows show (the page scrolls the window and the table so), and as
// the arrows move with the report open; a row opened by a click near the
// window's foot too. At a laptop's sizes and a phone's.
async function caseRowInView(context) {
  const {driver, failures, work, url} = context;
  const {paths} = numberedFiles(work, 300);
  for (const [width, height] of [[1280, 720], [1366, 768], [phoneWidth(driver), 740]]) {
    const label = `${width}x${height}`;
    await driver.setSize(width, height);
    await driver.open(url);
    await driver.setFiles("#files", paths);
    await waitShown(driver, 1);
    await driver.run(() => document.getElementById("download-csv").focus());
    const check = async (what, keys, row, open) => {
      for (const key of keys) await (key === "Enter" ? pressEnter(driver) : driver.press(key));
      const at = await driver.run(rowsInView);
      if (at.row !== row || !at.shown || at.open !== open || (open && at.whole < 5)) {
        failures.push(`${label}, ${what}: ${JSON.stringify(at)}, expected row ${row} in view` +
                      (open ? " with at least 5 whole rows and the report open" : ""));
      }
    };
    await check("Tab into the table", ["Tab"], 0, false);
    await check("Enter", ["Enter"], 0, true);
    for (let row = 1; row <= 16; ++row) await check(`ArrowDown to row ${row}`, ["ArrowDown"], row, true);
    await check("End", ["End"], 299, true);
    // Closed, the report gives focus back to the row it showed, the current
    // one, which it followed.
    await check("Escape", ["Escape"], 299, false);
    await check("Home, down 40 rows, Enter", ["Home", ...Array(40).fill("ArrowDown"), "Enter"], 40, true);
    await check("Escape again", ["Escape"], 40, false);
    // The last whole row above the window's foot, opened by a click.
    const last = await driver.run(`async () => {
      const rows = Array.from(document.querySelectorAll("#rows tr[aria-rowindex]"))
        .filter(tr => tr.getBoundingClientRect().bottom <= Math.min(innerHeight,
          document.getElementById("scroller").getBoundingClientRect().bottom));
      return Number(rows[rows.length - 1].getAttribute("aria-rowindex")) - 3;
    }`);
    await clickWhere(driver, row => document.querySelector(`#rows tr[aria-rowindex="${row + 3}"] th button`), last);
    const at = await driver.run(rowsInView);
    const name = await driver.run(() => document.getElementById("report-name").textContent);
    const opened = await driver.run(() => document.querySelector("#rows tr.open").getAttribute("aria-rowindex"));
    if (!at.open || Number(opened) - 3 !== last || at.whole < 5) {
      failures.push(`${label}, row ${last} clicked: ${name} opened, ${JSON.stringify(at)}`);
    }
    const shown = await driver.run(`() => {
      const rect = document.querySelector("#rows tr.open").getBoundingClientRect();
      return rect.bottom <= document.getElementById("report").getBoundingClientRect().top + 0.5 && rect.top >= 0;
    }`);
    if (!shown) failures.push(`${label}, row ${last} clicked: the opened row is under the report`);
  }
}

// At a phone's width every size shows whole, in a short form (12 KB) that
// fits its column, the exact bytes kept as the cell's text (its name to a
// screen reader) and in the report; every target is 24 px each way at
// least, the table's sort buttons and rows too.
async function casePhone(context) {
  const {driver, failures, work, url} = context;
  const folder = fs.mkdtempSync(path.join(work, "sizes-"));
  const head = Buffer.alloc(300, 2);
  Buffer.from([0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0]).copy(head, 249);
  const sizes = [0, 5, 300, 999, 1000, 12345, 99999, 999999, 1234567, 99999999, 5 * 2 ** 30 + 12345];
  const paths = sizes.map(size => {
    const file = path.join(folder, `size-${size}.dat`);
    fs.writeFileSync(file, head.subarray(0, Math.min(size, head.length)));
    if (size > head.length) fs.truncateSync(file, size);
    return file;
  });
  await driver.setSize(phoneWidth(driver), 740);
  await driver.open(url);
  await driver.setFiles("#files", paths);
  await waitShown(driver, 1);
  const cells = await driver.run(() => Array.from(document.querySelectorAll("#rows tr[aria-rowindex]"), tr => {
    const cell = tr.cells[1];
    return {name: tr.cells[0].textContent, text: cell.textContent, short: cell.dataset.c,
            cut: cell.scrollWidth > cell.clientWidth,
            full: cell.firstElementChild ? cell.firstElementChild.getBoundingClientRect().width : null,
            shown: getComputedStyle(cell, "::after").content !== "none"};
  }));
  const units = {"": 1, KB: 1e3, MB: 1e6, GB: 1e9, TB: 1e12};
  for (const size of sizes) {
    const cell = cells.find(cell => cell.name === `size-${size}.dat`);
    const form = cell && /^(\d+(?:\.\d)?)(?: (KB|MB|GB|TB))?$/.exec(cell.short);
    const step = form && (form[2] ? (form[1].includes(".") ? 0.1 : 1) * units[form[2]] : 1);
    const from = form && Number(form[1]) * units[form[2] || ""];
    if (!cell || cell.text !== count(size) || !form || cell.short.length > 6 || !(from <= size && size < from + step) ||
        cell.cut || !cell.shown || cell.full === null || cell.full > 1) {
      failures.push(`${size} bytes: the size cell ${JSON.stringify(cell)}`);
    }
  }
  const report = await openReport(driver, "size-12345.dat");
  const note = await driver.run(() => document.getElementById("report-note").textContent);
  if (!report.open || !note.includes("12,345 bytes")) failures.push(`size-12345.dat's report says ${JSON.stringify(note)}`);
  // Every target that shows, with the report open: as much of it as its
  // cell and the table's region show.
  const small = await driver.run(() => {
    const scroller = document.getElementById("scroller").getBoundingClientRect();
    const found = [];
    for (const node of document.querySelectorAll("button, input, select, a[href], summary")) {
      if (node.type === "file" || !node.getClientRects().length) continue;
      let {left, right, top, bottom} = node.getBoundingClientRect();
      const cell = node.closest("th, td");
      if (cell) {
        const box = cell.getBoundingClientRect();
        [left, right, top, bottom] = [Math.max(left, box.left), Math.min(right, box.right),
                                      Math.max(top, box.top), Math.min(bottom, box.bottom)];
        if (left < scroller.left || right > scroller.right || top < scroller.top || bottom > scroller.bottom) continue;
      }
      if (right - left < 23.99 || bottom - top < 23.99) {
        found.push(`${node.id || node.textContent.trim().slice(0, 20) || node.tagName}: ${(right - left).toFixed(1)}x${(bottom - top).toFixed(1)}`);
      }
    }
    return found;
  });
  if (small.length) failures.push(`targets under 24x24 px: ${small.join(", ")}`);
}

// The Tab order from the page's first control: the controls, the table as
// one stop (its current row's name: the region that scrolls is none of its
// own, in Firefox too), then the open report's buttons. The arrows move
// between rows, also after a click on a row's cell.
async function caseTabOrder(context) {
  const {driver, failures, work} = context;
  const {paths, want} = numberedFiles(work, 40);
  await driver.setFiles("#files", paths);
  await waitShown(driver, 1);
  const focused = () => driver.run(() => {
    const node = document.activeElement;
    if (!node || node === document.body) return "the page";
    const tr = node.closest("#rows tr[aria-rowindex]");
    return tr ? "row " + tr.cells[0].textContent : node.id || node.tagName;
  });
  const walk = async () => {
    await driver.run(() => document.getElementById("choose-files").focus());
    const seen = [await focused()];
    for (let press = 0; press < 20; ++press) {
      await driver.press("Tab");
      const at = await focused();
      if (at === "the page" || seen.includes(at)) break;
      seen.push(at);
    }
    return seen;
  };
  const controls = ["choose-files", "choose-folder", "name-filter", "show", "download-reports", "download-csv"];
  const first = "row " + want[0].name;
  const closed = await walk();
  if (closed.join() !== controls.concat(first).join()) {
    failures.push(`the Tab order: ${closed.join(", ")}; expected ${controls.concat(first).join(", ")}`);
  }
  await driver.run(() => document.querySelector("#rows button[tabindex='0']").focus());
  await pressEnter(driver);
  const open = await walk();
  const withReport = controls.concat(first, "copy", "compare", "close");
  if (open.join() !== withReport.join()) {
    failures.push(`the Tab order with a report open: ${open.join(", ")}; expected ${withReport.join(", ")}`);
  }
  await driver.run(() => document.querySelector("#rows button[tabindex='0']").focus());
  for (let press = 0; press < 3; ++press) await driver.press("ArrowDown");
  if (await focused() !== "row " + want[3].name) failures.push(`ArrowDown 3 times: focus on ${await focused()}`);
  await clickWhere(driver, () => document.querySelector('#rows tr[aria-rowindex="8"]').cells[2]);
  for (let press = 0; press < 2; ++press) await driver.press("ArrowDown");
  if (await focused() !== "row " + want[7].name) failures.push(`a click on row 5's cell, ArrowDown twice: focus on ${await focused()}`);
}

// A redraw draws only what changed: with rows in view, rows that come and
// sort after them add elements of their own, and the rows in view keep
// theirs, none of their cells or attributes touched.
async function caseRedraw(context) {
  const {driver, failures, work} = context;
  const early = numberedFiles(work, 30, "a"), late = numberedFiles(work, 30, "b");
  await holdReads(driver);
  await driver.setFiles("#files", early.paths.concat(late.paths));
  await waitHeld(driver, 60);
  await driver.run(() => window.releaseReads(30));
  await driver.waitFor(() => window.readsDone >= 30 &&
                       document.getElementById("progress-text").textContent === "Reading 30 of 60 files");
  await settle(driver);
  const drawn = await driver.run(() => {
    const tbody = document.getElementById("rows");
    window.keptRows = Array.from(tbody.querySelectorAll("tr[aria-rowindex]"));
    window.touched = [];
    new MutationObserver(records => {
      for (const record of records) {
        const tr = window.keptRows.find(tr => tr.contains(record.target));
        if (tr) window.touched.push(`${tr.cells[0].textContent}: ${record.type} ${record.attributeName || ""}`);
      }
    }).observe(tbody, {childList: true, subtree: true, attributes: true, characterData: true});
    return window.keptRows.length;
  });
  await driver.run(() => { window.holding = false; window.releaseReads(); });
  await waitShown(driver, 1);
  await settle(driver);
  const after = await driver.run(() => ({
    gone: window.keptRows.filter(tr => !document.getElementById("rows").contains(tr)).map(tr => tr.cells[0].textContent),
    touched: window.touched, rows: document.querySelectorAll("#rows tr[aria-rowindex]").length}));
  if (!drawn || after.gone.length || after.touched.length || after.rows <= drawn) {
    failures.push(`${drawn} rows drawn, then ${after.rows}: drawn anew ${JSON.stringify(after.gone.slice(0, 5))}, ` +
                  `touched ${JSON.stringify(after.touched.slice(0, 5))}`);
  }
}

// The pixels of a PNG that Chromium writes (8 bits a channel, RGB or
// RGBA, not interlaced): {width, height, channels, data}, row by row.
function decodePng(bytes) {
  let at = 8, width = 0, height = 0, channels = 0;
  const parts = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
      if (body[8] !== 8 || body[12] !== 0 || ![2, 6].includes(body[9])) throw new Error("a PNG of a kind not read here");
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") {
      parts.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(parts)), stride = width * channels;
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? data[y * stride + x - channels] : 0, b = y ? data[(y - 1) * stride + x] : 0;
      const c = x >= channels && y ? data[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      data[y * stride + x] = (line[x] + add) & 255;
    }
  }
  return {width, height, channels, data};
}

// No seam between the two rows of sticky headers, at the device pixel
// ratios of phones and laptops: with the table scrolled by fractions of a
// pixel under them, no pixel of the headers' band has the colour of a
// level's cell (the rows scrolled under them), in a screenshot at each
// ratio. Chromium only: the other drivers take screenshots at a ratio of 1.
async function caseHeaderSeam(context) {
  const {browser, failures, work, url} = context;
  const {paths} = numberedFiles(work, 300);
  const colours = [[0xc8, 0xf0, 0xc8], [0xfb, 0xe9, 0xb0], [0xf6, 0xc9, 0xc4]];
  for (const [width, height, ratio] of [[1280, 720, 1], [1280, 720, 1.25], [1280, 720, 1.5], [1280, 720, 2],
                                         [1280, 720, 3], [360, 740, 2], [360, 740, 2.625], [360, 740, 3], [412, 915, 3.5]]) {
    const page = await browser.newPage({viewport: {width, height}, deviceScaleFactor: ratio, colorScheme: "light"});
    await page.goto(url);
    await page.setInputFiles("#files", paths);
    await waitShown(page, 1);
    for (const scrolled of [137, 211.5, 402.33, 1000.7, 2001.2]) {
      const band = await page.evaluate(async scrolled => {
        const scroller = document.getElementById("scroller");
        scroller.scrollIntoView();
        scroller.scrollTop = scrolled;
        await new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
        const first = document.querySelector("#table thead th[colspan]").getBoundingClientRect();
        const second = document.querySelector("#level-heads th").getBoundingClientRect();
        const last = document.querySelector("#level-heads th:last-child").getBoundingClientRect();
        // Up to the second row's foot, less a pixel: rounded, the clip's last
        // row of pixels may show the rows below the headers.
        return {x: second.left, y: first.top, width: last.right - second.left, height: second.bottom - 1 - first.top};
      }, scrolled);
      const shot = decodePng(await page.screenshot({clip: band}));
      let seen = 0, at = null;
      for (let y = 0; y < shot.height; ++y) {
        for (let x = 0; x < shot.width; ++x) {
          const i = (y * shot.width + x) * shot.channels;
          if (colours.some(([r, g, b]) => Math.abs(shot.data[i] - r) + Math.abs(shot.data[i + 1] - g) +
                                          Math.abs(shot.data[i + 2] - b) < 12)) {
            ++seen;
            at = at || {x, y};
          }
        }
      }
      if (seen) failures.push(`${width}x${height} at a pixel ratio of ${ratio}, scrolled ${scrolled}: ${seen} pixels of a level's colour in the headers, the first at ${JSON.stringify(at)} of ${shot.width}x${shot.height}`);
    }
    await page.close();
  }
}

// The text that a PDF made by Chromium shows, page by page in order, each
// run of it with the point where it starts (from the page's left and top,
// in points): as much of PDF as Skia writes (plain objects, Flate streams,
// Type0 fonts with a ToUnicode map), not a reader of any PDF.
function pdfPages(bytes) {
  const objects = new Map();
  for (const [, id, body] of bytes.toString("latin1").matchAll(/(\d+) 0 obj\n([\s\S]*?)endobj/g)) objects.set(id, body);
  const stream = body => {
    const at = body.indexOf("stream\n") + 7;
    const data = Buffer.from(body.slice(at, body.lastIndexOf("endstream")), "latin1");
    return (/FlateDecode/.test(body.slice(0, at)) ? zlib.inflateSync(data) : data).toString("latin1");
  };
  const units = hex => hex.match(/[0-9A-F]{4}/gi) || [];
  const fonts = new Map();
  const fontOf = id => {
    if (!fonts.has(id)) {
      const map = new Map(), unicode = /\/ToUnicode (\d+) 0 R/.exec(objects.get(id));
      const cmap = unicode ? stream(objects.get(unicode[1])) : "";
      for (const [, from, to] of cmap.matchAll(/^<([0-9A-F]{4})> <([0-9A-F]+)>$/gmi)) {
        map.set(parseInt(from, 16), String.fromCharCode(...units(to).map(unit => parseInt(unit, 16))));
      }
      for (const [, first, last, to] of cmap.matchAll(/^<([0-9A-F]{4})> <([0-9A-F]{4})> <([0-9A-F]{4})>$/gmi)) {
        for (let code = parseInt(first, 16); code <= parseInt(last, 16); ++code) {
          map.set(code, String.fromCharCode(parseInt(to, 16) + code - parseInt(first, 16)));
        }
      }
      fonts.set(id, map);
    }
    return fonts.get(id);
  };
  const times = (a, b) => [a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
    a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]];
  const page = body => {
    const box = /\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/.exec(body).slice(1).map(Number);
    const resources = new Map(Array.from(((/\/Font <<([^>]*)>>/.exec(body) || [])[1] || "")
      .matchAll(/\/(\w+) (\d+) 0 R/g), ([, name, id]) => [name, id]));
    const runs = [], saved = [], operands = [];
    let matrix = [1, 0, 0, 1, 0, 0], line = matrix, font = null;
    const content = stream(objects.get(/\/Contents (\d+) 0 R/.exec(body)[1]));
    for (const [token] of content.matchAll(/<[0-9A-Fa-f]*>|\/[^\s/<>[\]()]+|-?[\d.]+|\((?:\\.|[^\\)])*\)|[A-Za-z'"*]+|\[|\]/g)) {
      if (/^[-\d.</(]/.test(token)) {
        operands.push(token);
        continue;
      }
      const numbers = operands.map(Number);
      if (token === "q") saved.push(matrix);
      else if (token === "Q") matrix = saved.pop();
      else if (token === "cm") matrix = times(numbers.slice(-6), matrix);
      else if (token === "BT") line = [1, 0, 0, 1, 0, 0];
      else if (token === "Tm") line = numbers.slice(-6);
      else if (token === "Td") line = times([1, 0, 0, 1, ...numbers.slice(-2)], line);
      else if (token === "Tf") font = fontOf(resources.get(operands[operands.length - 2].slice(1)));
      else if (token === "Tj" && font && operands.length) {
        const at = times(line, matrix);
        runs.push({x: at[4], y: box[1] - at[5],
                   text: units(operands[operands.length - 1]).map(unit => font.get(parseInt(unit, 16)) || "").join("")});
      }
      operands.length = 0;
    }
    return {width: box[0], height: box[1], runs};
  };
  const pages = [];
  const walk = id => {
    const body = objects.get(id);
    if (/\/Type \/Pages\b/.test(body)) for (const [, kid] of /\/Kids \[([^\]]*)\]/.exec(body)[1].matchAll(/(\d+) 0 R/g)) walk(kid);
    else pages.push(page(body));
  };
  walk(/\/Pages (\d+) 0 R/.exec(Array.from(objects.values()).find(body => /\/Type \/Catalog\b/.test(body)))[1]);
  return pages;
}

// A page's lines, top to bottom, each its runs left to right without spaces
// (and ligatures as their letters).
function pdfLines(sheet) {
  const lines = new Map();
  for (const run of sheet.runs) {
    const y = Math.round(run.y * 2) / 2;
    if (!lines.has(y)) lines.set(y, []);
    lines.get(y).push(run);
  }
  return Array.from(lines.keys()).sort((a, b) => a - b).map(y => lines.get(y).sort((a, b) => a.x - b.x)
    .map(run => run.text).join("").normalize("NFKC").replace(/[\s\u2191\u2193]/g, ""));
}

// Printed on A4 portrait with 1 cm margins, as a browser prints: all
// fifteen columns within the page, the headers on every page, every row of
// the table in its order, or the first 5,000 and a line that says how many
// more are left out; no page without a row; after, the table as it was.
async function casePrint(context) {
  const {page, failures, work} = context;
  const margin = "1cm", inside = 28.3;
  const escape = text => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  // A row's first line: the start of its name and size (either may wrap),
  // its status and levels.
  const check = async (label, rows, leftOut) => {
    const pdf = await page.pdf({format: "A4", margin: {top: margin, bottom: margin, left: margin, right: margin}});
    const pages = pdfPages(pdf);
    const starts = [];
    let said = "";
    pages.forEach((sheet, n) => {
      const lines = pdfLines(sheet), text = lines.join("");
      const outside = sheet.runs.filter(run => run.x < inside - 1 || run.x > sheet.width - inside);
      if (outside.length) failures.push(`${label}: page ${n + 1} has text in its margin: ${JSON.stringify(outside.slice(0, 3))}`);
      const head = lines.findIndex(line => line.endsWith("FileSizeStatusAttacks1to6Blocks1to6"));
      if (head < 0 || lines[head + 1] !== "123456123456") {
        failures.push(`${label}: page ${n + 1} starts ${JSON.stringify(lines.slice(0, head + 3))}`);
      }
      const found = lines.slice(head + 2).filter(line => /(Report|Short|Noreport)(High|Med|Low|Unknown|$)/.test(line));
      if (!found.length && !/leftoutofprint/.test(text)) failures.push(`${label}: page ${n + 1} holds no row`);
      starts.push(...found);
      said += text;
    });
    rows.forEach((row, i) => {
      const levels = row.levels.map(level => /^Unknown/.test(level) ? "Unknown(\\(-?\\d+\\))?" : escape(level)).join("");
      const pattern = new RegExp(`^${escape(row.name.replace(/\s/g, "").slice(0, 6))}.*${escape(row.size.slice(0, 3))}.*${escape(row.status.replace(/\s/g, ""))}${levels}$`);
      if (!pattern.test(starts[i] || "")) failures.push(`${label}: row ${i} printed as ${JSON.stringify(starts[i])}, expected ${pattern}`);
    });
    if (starts.length !== rows.length) failures.push(`${label}: ${starts.length} rows printed for ${rows.length}`);
    const line = leftOut ? `${count(leftOut)}morerowsareleftoutofprint,whichshowsthefirst${count(rows.length)}` : "leftoutofprint";
    if (said.includes(line) !== Boolean(leftOut)) failures.push(`${label}: the line ${JSON.stringify(line)} is ${leftOut ? "not " : ""}printed`);
    console.log(`${label}: ${pages.length} pages`);
  };
  await page.setInputFiles("#files", uniquelyNamed(context, false).map(entry => entry.path));
  await waitShown(page, 1);
  await check("the black-box files", await tableRows(page), 0);
  // A size of thirteen characters prints whole, on one line (a sparse file:
  // it takes no room on disk).
  const big = path.join(work, "big.dat");
  fs.copyFileSync(context.entries.find(entry => entry.case === "worked_example").path, big);
  fs.truncateSync(big, 1e9);
  await page.setInputFiles("#files", [big]);
  await waitShown(page, 2);
  const bigLines = pdfPages(await page.pdf({format: "A4"})).flatMap(sheet => pdfLines(sheet));
  if (!bigLines.some(line => line.includes("1,000,000,000"))) {
    failures.push(`a size of 1,000,000,000 bytes printed as ${JSON.stringify(bigLines.filter(line => /\d,\d/.test(line)))}`);
  }
  const {paths, want} = numberedFiles(work, 5100);
  await page.setInputFiles("#files", paths, {timeout: 0});
  await waitShown(page, 3);
  await check("5,100 files", want.slice(0, 5000).map(shownAs), 100);
  const elements = await page.evaluate(() => document.getElementsByTagName("*").length);
  if (elements > ELEMENT_LIMIT) failures.push(`after print the document holds ${elements} elements`);
}

// axe-core on the page's states, every rule that runs by default (best
// practices included) and no violation of any impact. Its script is run by
// Playwright's evaluate, in the page's own world: the policy keeps every
// script but the page's own out of the page, and evaluate is not one of its.
async function caseAccessibility(context) {
  const {browser, page, entries, failures, work, npmDir, url} = context;
  const axe = fs.readFileSync(path.join(npmDir, "node_modules", "axe-core", "axe.min.js"), "utf8");
  const audit = async (target, label) => {
    await target.evaluate(axe);
    const result = await target.evaluate(() => window.axe.run(document, {resultTypes: ["violations"]}));
    if (!result.passes.length) failures.push(`${label}: axe-core checked nothing`);
    for (const violation of result.violations) {
      failures.push(`${label}: ${violation.id} (${violation.impact}): ` +
                    violation.nodes.map(node => node.target.join(" ")).join(", "));
    }
  };
  const files = uniquelyNamed(context, false);
  await audit(page, "empty page");
  await page.setInputFiles("#files", [files[1].path]);
  await waitShown(page, 1);
  await audit(page, "one file");
  await page.setInputFiles("#files", files.map(entry => entry.path));
  await waitShown(page, 2);
  await page.fill("#name-filter", "length");
  await audit(page, "many files filtered");
  await page.fill("#name-filter", "");
  await openReport(page, "levels.dat");
  await page.click("#compare");
  await audit(page, "a compare");
  // Keyboard: Tab reaches the table's one stop, a row, and its focus shows;
  // the report opened from it, and the headers reached by the arrows.
  await page.focus("#name-filter");
  let reached = false;
  for (let presses = 0; presses < 40 && !reached; ++presses) {
    await page.keyboard.press("Tab");
    reached = await page.evaluate(() => document.activeElement.closest("#rows") !== null);
  }
  const focusShows = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle !== "none");
  if (!reached || !focusShows) failures.push(`the table's rows: reached by Tab ${reached}, focus shows ${focusShows}`);
  await page.keyboard.press("Enter");
  await audit(page, "a report opened by the keyboard");
  await page.keyboard.press("Escape");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowUp");
  await audit(page, "a header focused");
  await page.fill("#name-filter", "no file is named so");
  await audit(page, "no row shown");
  await page.fill("#name-filter", "");

  for (const [label, options] of [["phone width", {viewport: {width: 360, height: 740}}],
                                  ["dark mode", {colorScheme: "dark"}],
                                  ["phone width, dark mode", {viewport: {width: 360, height: 740}, colorScheme: "dark"}]]) {
    const other = await browser.newPage(options);
    await other.goto(url);
    await other.setInputFiles("#files", files.map(entry => entry.path));
    await waitShown(other, 1);
    await openReport(other, "out_of_range_codes.dat");
    await audit(other, label);
    // Every region that scrolls is named, and it or one thing in it is
    // reached by Tab.
    const scrolling = await other.evaluate(() => Array.from(document.querySelectorAll("body *"))
      .filter(node => /auto|scroll/.test(getComputedStyle(node).overflow) &&
        (node.scrollWidth > node.clientWidth || node.scrollHeight > node.clientHeight))
      .map(node => ({id: node.id, role: node.getAttribute("role"),
                     tab: [node, ...node.querySelectorAll("*")].filter(inner => inner.tabIndex >= 0 &&
                       inner.getClientRects().length).length - 1})));
    for (const region of scrolling) {
      const named = region.id && await other.getByRole("region").and(other.locator("#" + region.id))
        .evaluate(node => node.getAttribute("aria-labelledby") &&
          document.getElementById(node.getAttribute("aria-labelledby")).textContent.trim() !== "")
        .catch(() => false);
      if (region.tab !== 0 || !named) failures.push(`${label}: a scrolling region unnamed or out of reach: ${JSON.stringify(region)}`);
    }
    if (!scrolling.length) failures.push(`${label}: the table does not scroll at this width`);
    const wide = await other.evaluate(() => document.documentElement.scrollWidth);
    const width = await other.evaluate(() => window.innerWidth);
    if (wide > width) failures.push(`${label}: the page is ${wide} px wide in a ${width} px window`);
    await other.close();
  }

  // Printed: the summary, the caption and the table, not the controls.
  await page.emulateMedia({media: "print"});
  const printed = await page.evaluate(() => ["#zone", "#tools > .bar", "#summary", "#caption", "#scroller"].map(query =>
    getComputedStyle(document.querySelector(query)).display !== "none"));
  if (JSON.stringify(printed) !== "[false,false,true,true,true]") failures.push(`printed: ${printed}`);
  await page.emulateMedia({media: "screen"});

  // Without JavaScript the page says that it needs it and offers no picker.
  const noScript = await browser.newContext({javaScriptEnabled: false});
  const bare = await noScript.newPage();
  await bare.goto(url);
  const said = await bare.textContent("noscript");
  if (!/needs JavaScript/.test(said) || await bare.isVisible("#choose-files")) {
    failures.push(`without JavaScript: ${JSON.stringify(said)}`);
  }
  await noScript.close();
  void entries, void work;
}

// What the page's own text must not hold: any way to reach outside it; and
// what it must: its version at its foot, within its size.
function staticChecks(pageText, pagePath, failures) {
  const policy = pageText.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/);
  if (!policy) {
    failures.push("no Content-Security-Policy");
  } else {
    for (const part of ["default-src 'none'", "connect-src 'none'", "'wasm-unsafe-eval'"]) {
      if (!policy[1].includes(part)) failures.push(`the policy lacks ${part}`);
    }
    if (/unsafe-inline|\*|https?:|data:|blob:/.test(policy[1])) {
      failures.push(`the policy allows more than the page's own: ${policy[1]}`);
    }
  }
  // The script makes its downloads' links itself, from the blobs it builds.
  const markup = pageText.replace(/<script>[\s\S]*<\/script>/, "");
  if (/:\/\//.test(pageText) || /\b(src|href|action)\s*=/i.test(markup)) {
    failures.push("the page names a URL or loads a resource");
  }
  const version = path.basename(pagePath).match(/^tolvarin-(.+)\.html$/);
  if (!version || !pageText.includes(`<footer>Tolvarin ${version[1]}</footer>`)) {
    failures.push("the page's foot does not give its version");
  }
  const size = Buffer.byteLength(pageText), packed = zlib.gzipSync(pageText, {level: 9}).length;
  if (size > PAGE_LIMIT || packed > GZIP_LIMIT) {
    failures.push(`the page is ${size} bytes, ${packed} gzipped: at most ${PAGE_LIMIT} and ${GZIP_LIMIT}`);
  }
}

async function main() {
  const args = parseArguments(process.argv.slice(2));
  oracle = args;
  const engine = args.engine || "chromium";
  if (!ENGINES.includes(engine)) throw new Error(`no such engine: ${engine}`);
  if (args.list) {
    console.log(Object.keys(CASES).filter(name => (engine === "chromium" || !CASES[name].chromium) &&
                                                  !(CASES[name].not || {})[engine]).join("\n"));
    return 0;
  }
  if (args.install) return install(args.install);
  const chosen = CASES[args.case];
  if (!chosen) throw new Error(`no such case: ${args.case}`);
  if (chosen.chromium && engine !== "chromium") {
    throw new Error(`${args.case} runs in Chromium only: ${chosen.chromium}`);
  }
  if ((chosen.not || {})[engine]) throw new Error(`${args.case} does not run in ${engine}: ${chosen.not[engine]}`);
  // The web build makes the tolvarin-table that it compares with.
  if (args.case === "folder_rules" && !fs.existsSync(args.table_program || "")) {
    console.log(`FAIL no ${args.table_program} to compare with: the web build makes it (native_table)`);
    return 1;
  }
  const needs = {chromium: "playwright-core", firefox: "ws"}[engine];
  if (needs && !fs.existsSync(path.join(path.resolve(args.npm_dir), "node_modules", needs))) {
    console.log(`skipped: no ${needs} in ${args.npm_dir} (web.npm_ci installs it)`);
    return SKIP;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-page-"));
  const failures = [];
  let driver;
  try {
    const entries = loadCases(args.python, args.blackbox, work);
    const pagePath = path.resolve(args.page);
    const pageText = fs.readFileSync(pagePath, "utf8");
    if (engine === "chromium") staticChecks(pageText, pagePath, failures);
    const url = "file://" + pagePath;
    driver = await startDriver(engine, args, work);
    await driver.open(url);
    const context = {driver, engine, entries, failures, work, url, pageText, args, npmDir: path.resolve(args.npm_dir),
                     page: driver.page, browser: driver.browser};
    // What failed before an error stops the case is said with it.
    try {
      await chosen.run(context);
    } catch (error) {
      failures.push(error.stack || String(error));
    }
    for (const error of await driver.run(() => window.testErrors)) failures.push(`script error: ${error}`);
    const violations = await driver.run(() => window.testViolations);
    if (violations.length) failures.push(`the page's policy was violated: ${violations.join(", ")}`);
    // The downloads' own links are blobs that the page made.
    const others = (await driver.requests()).filter(request => !driver.opened.includes(request) &&
                                                               !request.startsWith("blob:"));
    if (others.length) failures.push(`requests left the page: ${others.join(", ")}`);
  } finally {
    if (driver) await driver.close();
    // A browser's helper processes may still be writing their caches; a
    // case's folder that its user may not list is made listable first.
    restoreModes(work);
    fs.rmSync(work, {recursive: true, force: true, maxRetries: 20});
  }
  for (const failure of failures) console.log("FAIL " + failure);
  if (!failures.length) console.log(`ok ${engine} ${args.case}`);
  return failures.length ? 1 : 0;
}

// Gives back the owner's rights on every folder under top that a case
// took them from, so that it can be removed.
function restoreModes(top) {
  let entries;
  try {
    fs.chmodSync(top, 0o700);
    entries = fs.readdirSync(top, {withFileTypes: true});
  } catch (error) {
    return;
  }
  for (const entry of entries) if (entry.isDirectory()) restoreModes(path.join(top, entry.name));
}

main().then(status => process.exit(status), error => {
  console.log("FAIL " + (error.stack || error));
  process.exit(1);
});
