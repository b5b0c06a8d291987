// SPDX-License-Identifier: MIT
// The page's own WebAssembly module, taken out of the built page and run in
// node: the tests ask it for the CSV lines and reports download that the
// programs' shared code forms, so that no test keeps a copy of those rules.
// What the rules say is tested in the unit tests of that code; here the page
// must give what its module gives, in the page's order and with its facts.
"use strict";

const fs = require("fs");

// The module's exports, from the page file at pagePath.
function loadModule(pagePath) {
  const page = fs.readFileSync(pagePath, "utf8");
  const found = /const MODULE_BASE64 = "([A-Za-z0-9+/=]+)";/.exec(page);
  if (!found) throw new Error(`${pagePath} holds no module`);
  const module = new WebAssembly.Module(Buffer.from(found[1], "base64"));
  const x = new WebAssembly.Instance(module, {}).exports;
  const bytes = (address, length) => Buffer.from(x.memory.buffer, address, length);
  const text = (address, length) => bytes(address, length).toString("utf8");
  const textIn = (...texts) => {
    const into = Buffer.from(x.memory.buffer, x.text_in(), x.text_in_capacity());
    let at = 0;
    return texts.map(value => {
      const written = into.write(value, at, "utf8");
      at += written;
      return written;
    });
  };
  const STATUS = {report: 0, short: 1, error: 2};
  return {
    // Where the record ends: a file shorter than that is short.
    recordEnd: x.record_end(),
    // The CSV header, byte-order mark and line end included.
    csvHeader: text(x.csv_header_text(), x.csv_header_length()),
    // A row's CSV line: its name, size, status word and twelve codes.
    csvLine(name, size, status, codes) {
      if (codes) new Int8Array(x.memory.buffer, x.row_codes(), codes.length).set(codes);
      return text(x.text_out(), x.format_csv_row(...textIn(name), size, STATUS[status]));
    },
    // A file's part of the reports download, from what is printed for it.
    reportPart(name, printed) {
      return text(x.text_out(), x.format_report_part(...textIn(name, printed)));
    },
    // A name as the table shows it, by the programs' rule of escapes.
    shownName(name) {
      return text(x.text_out(), x.name_escaped(...textIn(name)));
    },
    // Whether a walked folder leaves out an entry of this name.
    leftOut(name) {
      return x.name_left_out(...textIn(name)) !== 0;
    },
  };
}

module.exports = {loadModule};
