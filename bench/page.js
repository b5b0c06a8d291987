#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Measures the browser page in headless Chromium: the time from a drop of 1
// and of 100 data files to the last report shown, the median of several
// drops each, printed as JSON for bench.py.
//
//   page.js --page build-web/tolvarin-1.1.0.html --chromium /usr/lib/chromium/chromium \
//       --npm-dir build-web/tests/npm
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

const DROPS = 7;

function option(name) {
  const at = process.argv.indexOf("--" + name);
  if (at < 0) throw new Error("--" + name + " is required");
  return process.argv[at + 1];
}

async function main() {
  const {chromium} = require(path.join(path.resolve(option("npm-dir")), "node_modules",
                                       "playwright-core"));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-bench-page-"));
  const data = Buffer.alloc(300, 2);
  Buffer.from([0, 1, 2, 1, 0, 2, 2, 0, 1, 1, 2, 0]).copy(data, 249);
  const files = [];
  for (let i = 0; i < 100; ++i) {
    files.push(path.join(work, `f${i}.dat`));
    fs.writeFileSync(files[i], data);
  }
  const browser = await chromium.launch({executablePath: option("chromium"), headless: true,
                                         args: process.getuid() === 0 ? ["--no-sandbox"] : []});
  const figures = {};
  try {
    const page = await browser.newPage();
    await page.goto("file://" + path.resolve(option("page")));
    const client = await page.context().newCDPSession(page);
    let shown = 0;
    for (const count of [1, 100]) {
      const times = [];
      for (let drop = 0; drop < DROPS; ++drop) {
        const dragData = {items: [], files: files.slice(0, count), dragOperationsMask: 1};
        for (const type of ["dragEnter", "dragOver"]) {
          await client.send("Input.dispatchDragEvent", {type, x: 10, y: 10, data: dragData});
        }
        const start = process.hrtime.bigint();
        await client.send("Input.dispatchDragEvent", {type: "drop", x: 10, y: 10, data: dragData});
        ++shown;
        await page.waitForSelector(`#results[data-shown="${shown}"]`, {state: "attached"});
        times.push(Number(process.hrtime.bigint() - start) / 1e6);
      }
      times.sort((a, b) => a - b);
      figures[`drop_${count}_ms`] = times[Math.floor(times.length / 2)];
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
