#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Takes the page's screenshots that bench/README.md shows, so that a change
// of its look is seen in review: 39 files of varied levels (unknown codes,
// a short file) chosen in headless Chromium, driven
// by playwright-core, with the report of the third open, at 1280x720 in
// light and in dark, and at a phone's 360x740.
//
//   screenshots.js --page build-web/tolvarin-VERSION.html --chromium /usr/lib/chromium/chromium \
//       --npm-dir build-web/tests/npm --out bench/screenshots
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

function option(name) {
  const at = process.argv.indexOf("--" + name);
  if (at < 0) throw new Error("--" + name + " is required");
  return process.argv[at + 1];
}

// The files: the record's twelve codes at bytes 249 to 260, each file's its
// own mix; every seventh with a code without a name, the eleventh short.
function makeFiles(folder) {
  const paths = [];
  for (let i = 0; i < 39; ++i) {
    const codes = Array.from({length: 12}, (_, j) => (i * 7 + j * (i % 5 + 1)) % 3);
    if (i % 7 === 3) codes[(i + 4) % 12] = 0x7f;
    const data = Buffer.alloc(i === 10 ? 255 : 300, 2);
    Buffer.from(codes).copy(data, 249);
    const name = path.join(folder, `level ${String(i + 1).padStart(2, "0")}.dat`);
    fs.writeFileSync(name, data);
    paths.push(name);
  }
  return paths;
}

async function main() {
  const {chromium} = require(path.join(path.resolve(option("npm-dir")), "node_modules", "playwright-core"));
  const out = option("out"), url = "file://" + path.resolve(option("page"));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "tolvarin-shots-"));
  try {
    const paths = makeFiles(work);
    const browser = await chromium.launch({executablePath: option("chromium")});
    for (const [name, width, height, colorScheme] of [["page-1280x720.png", 1280, 720, "light"],
                                                      ["page-dark-1280x720.png", 1280, 720, "dark"],
                                                      ["page-360x740.png", 360, 740, "light"]]) {
      const page = await browser.newPage({viewport: {width, height}, colorScheme});
      await page.goto(url);
      await page.setInputFiles("#files", paths);
      await page.waitForFunction(() => document.getElementById("summary").dataset.shown === "1");
      await page.click("#rows tr[aria-rowindex='5'] th button");
      await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await page.screenshot({path: path.join(out, name)});
      await page.close();
    }
    await browser.close();
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});
