#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Runs the browser page in Debian's Chromium, headless, driven by
// playwright-core, one case at a time. The files come from the black-box
// table (blackbox.py --export-page-cases): each <section>'s heading must name
// the file and its size, and its <pre> must hold byte for byte what the
// table says Tolvarin prints for it. No request may leave the page.
// --install DIR runs npm ci there, for the fixture that the cases need.
//
//   check_page.js --page build-web/tolvarin-1.1.0.html --chromium /usr/lib/chromium/chromium \
//       --npm-dir build-web/tests/npm --python python3 --blackbox tests/checks/blackbox.py \
//       --case picker
"use strict";

const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const CASES = {
  picker: casePicker,
  drop: caseDrop,
  replaces: caseReplaces,
  vanished_file: caseVanishedFile,
  policy: casePolicy,
};

const SKIP = 77;  // CTest's SKIP_RETURN_CODE

// Installs playwright-core from the lock file into npmDir; skipped, with
// npm's error code and message (not the path of its debug log), where the
// registry cannot be reached. npm 10 starts those lines "npm error", 9
// (Debian 12's) "npm ERR!".
function install(npmDir) {
  const result = childProcess.spawnSync("npm", ["ci", "--no-audit", "--no-fund", "--ignore-scripts",
                                                "--loglevel=error"], {cwd: npmDir, encoding: "utf8"});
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
  console.log(`skipped: npm ci could not install playwright-core in ${npmDir}: ${said}`);
  return SKIP;
}

function parseArguments(argv) {
  const args = {};
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].replace(/^--/, "");
    if (name === "list") args.list = true;
    else if (name === "install") args.install = argv[++i];
    else args[name.replace(/-/g, "_")] = argv[++i];
  }
  return args;
}

function sizeText(size) {
  return size.toLocaleString("en-US") + (size === 1 ? " byte" : " bytes");
}

// What the page must show for a file: heading and text.
function expected(entry) {
  const size = entry.folder ? null : fs.statSync(entry.path).size;
  return {heading: size === null ? null : path.basename(entry.path) + " (" + sizeText(size) + ")",
          text: entry.stdout};
}

// Each <section>'s heading, <pre> text and grid cells, once the page has
// shown its shown-th drop or choice.
async function sections(page, shown = 1) {
  await page.waitForSelector(`#results[data-shown="${shown}"]`, {state: "attached"});
  return page.$$eval("#results section", nodes => nodes.map(node => ({
    heading: node.querySelector("h2").textContent,
    text: node.querySelector("pre").textContent,
    cells: Array.from(node.querySelectorAll("td")).map(cell => cell.textContent),
  })));
}

function compare(failures, entries, shown) {
  if (shown.length !== entries.length) {
    failures.push(`${shown.length} sections for ${entries.length} files`);
  }
  entries.forEach((entry, i) => {
    const want = expected(entry);
    const got = shown[i] || {heading: "(none)", text: "(none)", cells: []};
    if (want.heading !== null && got.heading !== want.heading) {
      failures.push(`${entry.case}: heading ${JSON.stringify(got.heading)}, ` +
                    `expected ${JSON.stringify(want.heading)}`);
    }
    if (want.heading === null && !got.heading.startsWith(path.basename(entry.path) + " (")) {
      failures.push(`${entry.case}: heading ${JSON.stringify(got.heading)}`);
    }
    if (got.text !== want.text) {
      failures.push(`${entry.case}: text differs\n  expected: ${JSON.stringify(want.text)}\n` +
                    `  actual:   ${JSON.stringify(got.text)}`);
    }
    // The grid says each level in words, in report order.
    const levels = want.text.split("\n").filter(line => line.startsWith("       "))
      .map(line => line.slice(line.indexOf(" : ") + 3));
    if (JSON.stringify(got.cells) !== JSON.stringify(levels)) {
      failures.push(`${entry.case}: grid ${JSON.stringify(got.cells)}, ` +
                    `expected ${JSON.stringify(levels)}`);
    }
  });
}

// Chromium's own drag and drop of files, at a point of the page away from
// the drop zone: dragEnter, dragOver and drop with the files' paths.
async function dropFiles(page, paths) {
  const client = await page.context().newCDPSession(page);
  const data = {items: [], files: paths, dragOperationsMask: 1};
  const at = {x: 20, y: (await page.viewportSize()).height - 20};
  for (const type of ["dragEnter", "dragOver"]) {
    await client.send("Input.dispatchDragEvent", {type, ...at, data});
  }
  await client.send("Input.dispatchDragEvent", {type: "drop", ...at, data});
}

async function casePicker(context) {
  const {page, entries, failures, work} = context;
  // A name that would be markup if it went into the page as anything but text.
  const worked = entries.find(entry => entry.case === "worked_example");
  const markup = path.join(work, '<img src=x onerror="document.title=1">&amp;.dat');
  fs.copyFileSync(worked.path, markup);
  const files = entries.filter(entry => !entry.folder)
    .concat([{...worked, case: "markup_name", path: markup}]);
  await page.setInputFiles("#files", files.map(entry => entry.path));
  compare(failures, files, await sections(page));
}

async function caseDrop(context) {
  const {page, failures, work} = context;
  // Chromium renames a dropped file whose name another one has, as no one
  // folder can hold both: each such case's file gets a link of its own name.
  const seen = new Set();
  const entries = context.entries.map(entry => {
    const name = path.basename(entry.path);
    if (!seen.has(name) || entry.folder) {
      seen.add(name);
      return entry;
    }
    const linked = path.join(work, entry.case + path.extname(name));
    fs.linkSync(entry.path, linked);
    return {...entry, path: linked};
  });
  await dropFiles(page, entries.map(entry => entry.path));
  compare(failures, entries, await sections(page));
  if (page.url() !== context.url) failures.push(`the browser opened ${page.url()}`);
}

async function caseReplaces(context) {
  const {page, entries, failures} = context;
  const files = entries.filter(entry => !entry.folder);
  await page.setInputFiles("#files", files.slice(0, 3).map(entry => entry.path));
  await sections(page, 1);
  await page.setInputFiles("#files", [files[3].path]);
  compare(failures, [files[3]], await sections(page, 2));
}

// A file that goes between its choice and its read, among two that stay:
// the page's reads are held (a test's script is exempt from the page's
// policy) until the file is deleted.
async function caseVanishedFile(context) {
  const {page, entries, failures, work} = context;
  const files = entries.filter(entry => !entry.folder).slice(0, 2);
  const gone = path.join(work, "vanishing.dat");
  fs.copyFileSync(files[0].path, gone);
  await page.evaluate(() => {
    const read = Blob.prototype.arrayBuffer;
    const held = new Promise(resolve => { window.releaseReads = resolve; });
    Blob.prototype.arrayBuffer = async function () {
      await held;
      return read.call(this);
    };
  });
  await page.setInputFiles("#files", [files[0].path, gone, files[1].path]);
  await page.waitForSelector('#results[aria-busy="true"]', {state: "attached"});
  fs.unlinkSync(gone);
  await page.evaluate(() => window.releaseReads());
  const openError = entries.find(entry => entry.folder).stdout;
  const shown = await sections(page);
  compare(failures, [files[0], {case: "vanishing", path: gone, folder: true, stdout: openError},
                     files[1]], shown);
  if (shown[1] && shown[1].heading !== "vanishing.dat (" + sizeText(fs.statSync(files[0].path).size) + ")") {
    failures.push(`vanishing: heading ${JSON.stringify(shown[1].heading)}`);
  }
}

// The same page without 'wasm-unsafe-eval' in its policy: its own script may
// not compile the module, so no file gets a report.
async function casePolicy(context) {
  const {browser, entries, failures, work, pageText} = context;
  const stricter = pageText.replace(" 'wasm-unsafe-eval'", "");
  if (stricter === pageText) {
    failures.push("the page's policy has no 'wasm-unsafe-eval'");
    return;
  }
  const copy = path.join(work, "stricter.html");
  fs.writeFileSync(copy, stricter);
  const page = await browser.newPage();
  await page.goto("file://" + copy);
  await page.setInputFiles("#files", [entries.find(entry => !entry.folder).path]);
  await page.waitForSelector('#results[data-shown="1"]', {state: "attached"});
  const reports = await page.$$eval("#results pre", nodes => nodes.length);
  const said = await page.textContent("#results");
  if (reports !== 0) failures.push(`without 'wasm-unsafe-eval' the page showed ${reports} reports`);
  if (!/cannot read files here/.test(said)) failures.push(`no word of why: ${JSON.stringify(said)}`);
}

// What the page's own text must not hold: any way to reach outside it.
function staticChecks(pageText, failures) {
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
  if (/:\/\/|\b(src|href|action)\s*=/i.test(pageText)) {
    failures.push("the page names a URL or loads a resource");
  }
}

async function main() {
  const args = parseArguments(process.argv.slice(2));
  if (args.list) {
    console.log(Object.keys(CASES).join("\n"));
    return 0;
  }
  if (args.install) return install(args.install);
  if (!CASES[args.case]) throw new Error(`no such case: ${args.case}`);
  const module = path.join(path.resolve(args.npm_dir), "node_modules", "playwright-core");
  if (!fs.existsSync(module)) {
    console.log(`skipped: no playwright-core in ${args.npm_dir} (web.npm_ci installs it)`);
    return SKIP;
  }
  const {chromium} = require(module);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-page-"));
  const failures = [];
  let browser;
  try {
    childProcess.execFileSync(args.python, [args.blackbox, "--export-page-cases", work]);
    const entries = JSON.parse(fs.readFileSync(path.join(work, "cases.json"), "utf8"));
    const pagePath = path.resolve(args.page);
    const pageText = fs.readFileSync(pagePath, "utf8");
    staticChecks(pageText, failures);
    // Chromium's sandbox needs a user other than root.
    browser = await chromium.launch({executablePath: args.chromium, headless: true,
                                     args: process.getuid() === 0 ? ["--no-sandbox"] : []});
    const page = await browser.newPage();
    const url = "file://" + pagePath;
    const requests = [];
    page.on("request", request => requests.push(request.url()));
    page.on("pageerror", error => failures.push(`script error: ${error.message}`));
    await page.goto(url);
    await CASES[args.case]({browser, page, entries, failures, work, url, pageText});
    const others = requests.filter(request => request !== url);
    if (others.length) failures.push(`requests left the page: ${others.join(", ")}`);
  } finally {
    if (browser) await browser.close();
    fs.rmSync(work, {recursive: true, force: true});
  }
  for (const failure of failures) console.log("FAIL " + failure);
  if (!failures.length) console.log(`ok ${args.case}`);
  return failures.length ? 1 : 0;
}

main().then(status => process.exit(status), error => {
  console.log("FAIL " + (error.stack || error));
  process.exit(1);
});
