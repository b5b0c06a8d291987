// SPDX-License-Identifier: MIT
// The page tests' shared module (check_page.js in every engine, and
// check_web_app.js for the hosted copy): their options, the in-page reader
// of the table's rows, and what the browser page must show and save for
// the black-box table's files: the table's file cases with what Tolvarin
// prints for each, the row that each file makes, and both downloads byte
// for byte: the facts from the table, the record's end and the lines
// formed by the page's module (the programs' own code), never by a copy in
// a test; the status column's words, spelled here.
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const {loadModule} = require("./page_module.js");

const SKIP = 77;  // CTest's SKIP_RETURN_CODE

// The options of a page test: --name value each (--name-with-dashes as
// name_with_dashes), --list alone.
function parseArguments(argv) {
  const args = {};
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].replace(/^--/, "");
    if (name === "list") args.list = true;
    else args[name.replace(/-/g, "_")] = argv[++i];
  }
  return args;
}

// The black-box table's cases that name one file, written into work by
// blackbox.py: each with its path, what Tolvarin prints and its twelve
// level names (null for an error).
let casesPython = null;
function loadCases(python, blackbox, work) {
  casesPython = python;
  childProcess.execFileSync(python, [blackbox, "--export-page-cases", work]);
  return JSON.parse(fs.readFileSync(path.join(work, "cases.json"), "utf8"));
}

const count = number => number.toLocaleString("en-US");

// What one file's row and report must be: name as the table shows it, size
// (-1 where none is known: an empty cell and CSV field), status, twelve level
// names (none for an error) and what Tolvarin prints.
function expectedRow(name, size, stdout, levels) {
  const status = levels === null ? "error" : size < recordEnd() ? "short" : "report";
  return {name, size, status, levels: levels || Array(12).fill(""), stdout};
}

function expectedOf(entry, name = path.basename(entry.path)) {
  return expectedRow(name, entry.folder ? 0 : fs.statSync(entry.path).size, entry.stdout, entry.levels);
}

// The downloads' lines come from the page's own module (page_module.js),
// the code that tolvarin-table's CSV comes from too, so that no test keeps a
// copy of their rules; here the page must give them for the right rows, in
// the right order, with the right facts. The module is the page's that the
// test runs (its --page argument).
let pageModule = null;
function moduleOfPage() {
  if (!pageModule) pageModule = loadModule(process.argv[process.argv.indexOf("--page") + 1]);
  return pageModule;
}

// Where the record ends (a file shorter than that is marked short), from
// the page's module.
const recordEnd = () => moduleOfPage().recordEnd;
// The words of the table's status column, as its users read them.
const STATUS_WORDS = {report: "Report", short: "Short", error: "No report"};
const statusText = status => STATUS_WORDS[status];

// A level's code from the name that the report gives it.
const LEVEL_CODES = {High: 0, Med: 1, Low: 2};
const codeOf = name => name in LEVEL_CODES ? LEVEL_CODES[name] : Number(/^Unknown \((-?\d+)\)$/.exec(name)[1]);

function expectedCsv(rows) {
  const module = moduleOfPage();
  return module.csvHeader + rows.map(row =>
    module.csvLine(row.name, row.size, row.status, row.status === "error" ? null : row.levels.map(codeOf))).join("");
}

function expectedReports(rows) {
  const module = moduleOfPage();
  return rows.map(row => module.reportPart(row.name, row.stdout)).join("");
}

// The page's note, after a folder chosen in its picker, that a folder
// inside which the browser could not open may be missing from the list:
// folder_cases.py's, with the folder cases' other words of the page.
let noteOfPicker = null;
function pickerNote() {
  if (noteOfPicker === null) {
    // -B: the import writes no bytecode into the source tree.
    noteOfPicker = childProcess.execFileSync(casesPython, ["-B", "-c",
      "import sys\nsys.path.insert(0, sys.argv[1])\nimport folder_cases\nsys.stdout.write(folder_cases.PAGE_PICKER_NOTE)",
      __dirname], {encoding: "utf8"});
  }
  return noteOfPicker;
}

// Both downloads of rows, by the names that the page gives them: the
// reports and the CSV alone, whatever the page says beside them.
const expectedDownloads = rows =>
  ({"tolvarin-reports.txt": expectedReports(rows), "tolvarin-levels.csv": expectedCsv(rows)});

// A name as the page shows it: escaped by the module's rule (the one that
// tolvarin-table's lines take), which the names cases spell out too.
const shownName = name => moduleOfPage().shownName(name);

function shownAs(row) {
  return {name: shownName(row.name), size: row.size < 0 ? "" : count(row.size), status: statusText(row.status),
          levels: row.levels};
}

// The table must hold exactly the expected rows, in the order given.
function compareTable(failures, label, shown, want) {
  if (shown.length !== want.length) failures.push(`${label}: ${shown.length} rows for ${want.length} files`);
  want.forEach((row, i) => {
    const got = JSON.stringify(shown[i] && {...shown[i], marked: undefined});
    if (got !== JSON.stringify(shownAs(row))) {
      failures.push(`${label}: row ${i}\n  expected: ${JSON.stringify(shownAs(row))}\n  actual:   ${got}`);
    }
  });
}

// The table's rows matched by name with the expected ones, in the table's
// order, so that the downloads can be compared in that order.
function inTableOrder(failures, label, shown, want) {
  const byName = new Map(want.map(row => [shownName(row.name), row]));
  if (byName.size !== want.length) throw new Error(`${label}: two files of one name`);
  const ordered = shown.map(row => row && byName.get(row.name)).filter(Boolean);
  if (ordered.length !== want.length) {
    failures.push(`${label}: the table names ${JSON.stringify(shown.map(row => row && row.name))}`);
  }
  compareTable(failures, label, shown, ordered);
  return ordered;
}

// The black-box table's files under names of their own: several of its
// cases name their file levels.dat, and a table of them would not tell
// which is which.
function uniquelyNamed(context, withFolders) {
  const {entries, work} = context;
  const seen = new Set();
  const named = [];
  for (const entry of entries) {
    if (entry.folder && !withFolders) continue;
    const name = path.basename(entry.path);
    if (!seen.has(name) || entry.folder) {
      seen.add(name);
      named.push(entry);
      continue;
    }
    const linked = path.join(work, entry.case + path.extname(name));
    fs.linkSync(entry.path, linked);
    named.push({...entry, path: linked});
  }
  return named;
}

// Every row of the table, in its order, read in the page by scrolling
// through it (the document holds only the rows in view): a function for a
// driver to run in the page, as source, in any engine.
const readTableRows = async () => {
  const scroller = document.getElementById("scroller");
  const frame = () => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const total = Number(document.getElementById("table").getAttribute("aria-rowcount")) - 2;
  const rows = new Map();
  scroller.scrollTop = 0;
  await frame();
  for (let step = 0; step <= total; ++step) {
    for (const tr of document.querySelectorAll("#rows tr[aria-rowindex]")) {
      const i = Number(tr.getAttribute("aria-rowindex")) - 3;
      const cells = Array.from(tr.cells);
      rows.set(i, {name: cells[0].textContent, size: cells[1].textContent,
                   status: cells[2].textContent,
                   levels: cells.slice(3).map(cell => cell.textContent),
                   marked: cells.slice(2).map(cell => cell.classList.contains("d"))});
    }
    if (rows.size >= total || scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight) break;
    scroller.scrollTop += Math.max(1, scroller.clientHeight - 60);
    await frame();
  }
  scroller.scrollTop = 0;
  return Array.from({length: total}, (_, i) => rows.get(i) || null);
};

module.exports = {SKIP, pickerNote, parseArguments, readTableRows, recordEnd, statusText, shownName, loadCases, count, expectedRow, expectedOf, expectedCsv,
                  expectedReports, expectedDownloads, shownAs, compareTable, inTableOrder, uniquelyNamed};
