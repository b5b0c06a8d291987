#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Runs the browser page in Debian's Firefox (firefox-esr, headless, spoken
// to over WebDriver BiDi with ws) and in WebKitGTK (MiniBrowser driven by
// WebKitWebDriver over classic WebDriver, on an Xvfb display of its own),
// one case at a time: the black-box table's files through the page's file
// input, each row of its table and both of its downloads byte for byte as
// page_expected.js says (the same expectations as check_page.js's cases in
// Chromium), sort, filter, compare, Cancel, awkward names, and the page's
// policy in force: no violation of it and no request leaves the page.
//
//   check_engines.js --engine firefox --firefox /usr/bin/firefox-esr \
//       --page build-web/tolvarin-1.1.0.html --npm-dir build-web/tests/npm \
//       --python python3 --blackbox tests/checks/blackbox.py --case picker
//   check_engines.js --engine webkit --webkit-driver /usr/bin/WebKitWebDriver \
//       --minibrowser /usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser --xvfb /usr/bin/Xvfb ...
//
// Neither driver can choose a folder in a folder picker (Firefox refuses a
// folder, WebKitWebDriver takes files only) nor drop anything from outside
// the page: those cases give the page real files from a file input of the
// test's own, with their folder paths set in script or in an in-page drop,
// and say so in their output.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const {ENGINES, startDriver, clickWhere, click} = require("./engine_drivers");
const {readTableRows, loadCases, expectedRow, expectedOf, expectedDownloads, compareTable, inTableOrder,
       uniquelyNamed} = require("./page_expected");

const CASES = {
  picker: casePicker,
  drop: caseDrop,
  folders: caseFolders,
  sort_filter_compare: caseSortFilterCompare,
  cancel: caseCancel,
  awkward_names: caseAwkwardNames,
  policy: casePolicy,
};

const SKIP = 77;  // CTest's SKIP_RETURN_CODE

function parseArguments(argv) {
  const args = {};
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].replace(/^--/, "");
    if (name === "list") args.list = true;
    else args[name.replace(/-/g, "_")] = argv[++i];
  }
  return args;
}

async function waitShown(driver, shown) {
  await driver.waitFor(shown => document.getElementById("summary").dataset.shown === String(shown), shown);
}

// Every row of the table, in its order, read by scrolling through it: the
// document holds only the rows in view.
async function tableRows(driver) {
  return driver.run(readTableRows);
}

// Both downloads, by the page's buttons, as the engine saves them.
async function compareDownloads(failures, label, driver, rows) {
  for (const [file, text] of Object.entries(expectedDownloads(rows))) {
    const got = await driver.download(file.endsWith(".csv") ? "#download-csv" : "#download-reports");
    if (got.name !== file) failures.push(`${label}: download named ${got.name}, expected ${file}`);
    if (!got.bytes.equals(Buffer.from(text, "utf8"))) {
      failures.push(`${label}: ${file} differs\n  expected: ${JSON.stringify(text.slice(0, 2000))}\n` +
                    `  actual:   ${JSON.stringify(got.bytes.toString("utf8").slice(0, 2000))}`);
    }
  }
}

// Opens a row by a click on its name, scrolled to first, and returns the
// report panel's text.
async function openReport(driver, name) {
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
  await clickWhere(driver, name => Array.from(document.querySelectorAll("#rows th button"))
    .find(node => node.textContent === name), name);
  return driver.run(() => ({open: !document.getElementById("report").hidden,
                            name: document.getElementById("report-name").textContent,
                            text: document.getElementById("report-text").textContent}));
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

// Holds every read that the page starts from now on until released, one
// or all, whichever way it reads a file (arrayBuffer, text or stream).
async function holdReads(driver) {
  await driver.run(() => {
    window.heldReads = [];
    window.readsDone = 0;
    window.holding = true;
    const gate = () => window.holding ? new Promise(resolve => window.heldReads.push(resolve)) : Promise.resolve();
    for (const method of ["arrayBuffer", "text"]) {
      const read = Blob.prototype[method];
      Blob.prototype[method] = function () {
        return gate().then(() => read.call(this)).finally(() => ++window.readsDone);
      };
    }
    // A stream's read is done at its first chunk, its end, its error or its
    // cancel, whichever comes first: a reader may stop after one chunk.
    const stream = Blob.prototype.stream;
    Blob.prototype.stream = function () {
      const blob = this;
      let reader, counted = false;
      const done = () => {
        if (!counted) ++window.readsDone;
        counted = true;
      };
      return new ReadableStream({
        async start() {
          await gate();
          reader = stream.call(blob).getReader();
        },
        async pull(controller) {
          const chunk = await reader.read().catch(error => {
            done();
            throw error;
          });
          if (chunk.done) controller.close();
          else controller.enqueue(chunk.value);
          done();
        },
        cancel(reason) {
          done();
          return reader && reader.cancel(reason);
        },
      });
    };
    window.releaseReads = (how = Infinity) => {
      for (const resolve of window.heldReads.splice(0, how)) resolve();
    };
  });
}

const waitHeld = (driver, reads) => driver.waitFor(wanted => window.heldReads.length >= wanted, reads);

// Lets whatever the page does on reads that just ended run: two rounds of
// its tasks and a frame.
const settle = driver => driver.run(() => new Promise(resolve => {
  const round = then => { const channel = new MessageChannel(); channel.port1.onmessage = then; channel.port2.postMessage(0); };
  round(() => round(() => requestAnimationFrame(() => round(resolve))));
}));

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

// The black-box files dropped on the page.
async function caseDrop(context) {
  const {driver, failures} = context;
  console.log(`not covered in ${driver.name}: a drop from outside the page (of files or of a folder), ` +
              "as its driver can make none; the page's drop events carry real files in an in-page " +
              "DataTransfer instead (Chromium's test drops real files and folders)");
  const files = uniquelyNamed(context, false);
  await carry(driver, files.map(entry => entry.path));
  await driver.run(() => {
    const transfer = new DataTransfer();
    for (const file of window.carried) transfer.items.add(file);
    for (const type of ["dragenter", "dragover", "drop"]) {
      const event = new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer});
      document.getElementById("zone").dispatchEvent(event);
      if (!event.defaultPrevented) throw new Error(`the page let the browser handle ${type}`);
    }
  });
  await waitShown(driver, 1);
  const rows = inTableOrder(failures, "drop", await tableRows(driver), files.map(entry => expectedOf(entry)));
  await compareDownloads(failures, "drop", driver, rows);
}

// A folder with a subfolder and a loose file in it, as the folder picker
// gives it (each file's path from the folder, its own name first), and a
// folder that holds no file.
async function caseFolders(context) {
  const {driver, entries, failures, work} = context;
  console.log(`not covered in ${driver.name}: a folder chosen in the folder picker or dropped, as its ` +
              "driver can choose files only; the page's folder input gets real files with the paths " +
              "that a folder's choice gives them (Chromium's test chooses and drops real folders)");
  const worked = entries.find(entry => entry.case === "worked_example");
  const mixed = entries.find(entry => entry.case === "dash_is_a_file_name");
  const short = entries.find(entry => entry.case === "length_255");
  const top = path.join(work, "data");
  fs.mkdirSync(path.join(top, "old", "older"), {recursive: true});
  // Listed out of any order that the table may have.
  const placed = [["data/old/older/two.dat", short], ["data/a.dat", worked], ["data/old/one.dat", mixed],
                  ["data/old/Two.dat", worked]];
  for (const [name, entry] of placed) fs.copyFileSync(entry.path, path.join(work, name));
  const want = placed.map(([name, entry]) => expectedRow(name, fs.statSync(entry.path).size, entry.stdout,
                                                         entry.levels));
  const chooseFolder = async names => {
    if (names.length) await carry(driver, names.map(name => path.join(work, name)));
    await driver.run(names => {
      const files = names.length ? window.carried : [];
      files.forEach((file, i) => Object.defineProperty(file, "webkitRelativePath", {value: names[i]}));
      const picker = document.getElementById("folder");
      Object.defineProperty(picker, "files", {get: () => files, configurable: true});
      picker.dispatchEvent(new Event("change", {bubbles: true}));
    }, names);
  };
  await chooseFolder(placed.map(place => place[0]));
  await waitShown(driver, 1);
  const rows = inTableOrder(failures, "folder", await tableRows(driver), want);
  await compareDownloads(failures, "folder", driver, rows);
  const report = await openReport(driver, "data/old/one.dat");
  if (report.name !== "data/old/one.dat" || report.text !== mixed.stdout) {
    failures.push(`folder: data/old/one.dat opens ${JSON.stringify(report)}`);
  }
  await chooseFolder([]);
  await waitShown(driver, 2);
  const summary = await driver.run(() => document.getElementById("summary").textContent);
  if (summary !== "The folder holds no files.") failures.push(`empty folder: ${summary}`);
}

// Six files whose order by name, size and level each differ; one that
// vanishes before its read gives the error row.
async function caseSortFilterCompare(context) {
  const {driver, entries, failures, work} = context;
  console.log(`not covered in ${driver.name}: Copy, as its driver cannot read the clipboard ` +
              "(Chromium's test reads it)");
  const openError = entries.find(entry => entry.folder).stdout;
  const codes = name => entries.find(entry => entry.case === name);
  const fixture = [["file10.dat", codes("worked_example")], ["File2.dat", codes("dash_is_a_file_name")],
                   ["file1.dat", codes("worked_example")], ["alpha.dat", codes("out_of_range_codes")],
                   ["zeta.dat", codes("length_255")], ["gone.dat", codes("worked_example")]];
  for (const [name, entry] of fixture) fs.copyFileSync(entry.path, path.join(work, name));
  const rows = Object.fromEntries(fixture.map(([name, entry]) =>
    [name, name === "gone.dat" ? expectedRow(name, fs.statSync(entry.path).size, openError, null) :
      expectedRow(name, fs.statSync(entry.path).size, entry.stdout, entry.levels)]));
  const list = names => names.map(name => rows[name]);
  await holdReads(driver);
  await driver.setFiles("#files", fixture.map(([name]) => path.join(work, name)));
  await waitHeld(driver, fixture.length);
  fs.unlinkSync(path.join(work, "gone.dat"));
  // Let go, and no more held: the page may read a file again to say why
  // it failed.
  await driver.run(() => {
    window.holding = false;
    window.releaseReads();
  });
  await waitShown(driver, 1);

  const byName = ["alpha.dat", "file1.dat", "File2.dat", "file10.dat", "gone.dat", "zeta.dat"];
  compareTable(failures, "by name", await tableRows(driver), list(byName));
  const sortings = [
    ["Size", ["zeta.dat", "alpha.dat", "File2.dat", "file1.dat", "file10.dat", "gone.dat"], "ascending"],
    ["Size", ["gone.dat", "file10.dat", "file1.dat", "File2.dat", "alpha.dat", "zeta.dat"], "descending"],
    ["Status", ["alpha.dat", "file1.dat", "File2.dat", "file10.dat", "zeta.dat", "gone.dat"], "ascending"],
    // Attack 1: High (file1, file10), Med (zeta), Low (File2), Unknown (7), none.
    ["Attack 1", ["file1.dat", "file10.dat", "zeta.dat", "File2.dat", "alpha.dat", "gone.dat"], "ascending"],
    ["File", byName, "ascending"],
  ];
  for (const [column, names, sortOrder] of sortings) {
    await clickWhere(driver, column => Array.from(document.querySelectorAll("thead th[data-sort] button"))
      .find(node => node.textContent.trim() === column), column);
    compareTable(failures, `sorted by ${column}, ${sortOrder}`, await tableRows(driver), list(names));
    const said = await driver.run(column => Array.from(document.querySelectorAll("thead th[aria-sort]"))
      .map(head => [head.textContent.trim(), head.getAttribute("aria-sort")]), column);
    if (JSON.stringify(said) !== JSON.stringify([[column, sortOrder]])) {
      failures.push(`sorted by ${column}: aria-sort ${JSON.stringify(said)}`);
    }
  }

  // The name typed; the select's value set in script with its change
  // event, as neither driver's pointer reaches a select's own list.
  const filters = [
    ["", "unknown", ["alpha.dat"]], ["", "short", ["zeta.dat"]], ["", "error", ["gone.dat"]],
    ["FILE1", "all", ["file1.dat", "file10.dat"]], ["file", "all", ["file1.dat", "File2.dat", "file10.dat"]],
  ];
  const show = value => driver.run(value => {
    const select = document.getElementById("show");
    select.value = value;
    select.dispatchEvent(new Event("change", {bubbles: true}));
  }, value);
  for (const [name, shown, names] of filters) {
    await driver.type("#name-filter", name);
    await show(shown);
    compareTable(failures, `filter ${JSON.stringify(name)} ${shown}`, await tableRows(driver), list(names));
  }
  // The downloads hold the table's rows under its filter, in its order.
  await compareDownloads(failures, "filtered", driver, list(["file1.dat", "File2.dat", "file10.dat"]));
  await driver.type("#name-filter", "");

  for (const name of ["zeta.dat", "file1.dat"]) {
    const opened = await openReport(driver, name);
    if (!opened.open || opened.name !== name || opened.text !== rows[name].stdout) {
      failures.push(`${name} opens ${JSON.stringify(opened)}`);
    }
  }
  // Compared with file1.dat, whose levels file10.dat shares, every cell of
  // another row that differs is marked.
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
  await show("differ");
  compareTable(failures, "files that differ", await tableRows(driver),
               list(byName.filter(name => name !== "file1.dat" && name !== "file10.dat")));
  const summary = await driver.run(() => document.getElementById("summary").textContent);
  if (!summary.includes("4 files differ from file1.dat.")) failures.push(`compared: ${summary}`);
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
  const rows = await tableRows(driver);
  const summary = await driver.run(() => document.getElementById("summary").textContent);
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
  const said = await driver.run(() => document.getElementById("summary").textContent);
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
}

async function main() {
  const args = parseArguments(process.argv.slice(2));
  if (args.list) {
    console.log(Object.keys(CASES).join("\n"));
    return 0;
  }
  if (!CASES[args.case]) throw new Error(`no such case: ${args.case}`);
  if (!ENGINES.includes(args.engine)) throw new Error(`no such engine: ${args.engine}`);
  const needs = {chromium: "playwright-core", firefox: "ws"}[args.engine];
  if (needs && !fs.existsSync(path.join(path.resolve(args.npm_dir), "node_modules", needs))) {
    console.log(`skipped: no ${needs} in ${args.npm_dir} (web.npm_ci installs it)`);
    return SKIP;
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-engines-"));
  const failures = [];
  let driver;
  try {
    const entries = loadCases(args.python, args.blackbox, work);
    const pagePath = path.resolve(args.page);
    const pageText = fs.readFileSync(pagePath, "utf8");
    const url = "file://" + pagePath;
    driver = await startDriver(args.engine, args, work);
    await driver.open(url);
    // What failed before an error stops the case is said with it.
    try {
      await CASES[args.case]({driver, entries, failures, work, url, pageText});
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
    // A browser's helper processes may still be writing their caches.
    fs.rmSync(work, {recursive: true, force: true, maxRetries: 20});
  }
  for (const failure of failures) console.log("FAIL " + failure);
  if (!failures.length) console.log(`ok ${args.engine} ${args.case}`);
  return failures.length ? 1 : 0;
}

main().then(status => process.exit(status), error => {
  console.log("FAIL " + (error.stack || error));
  process.exit(1);
});
