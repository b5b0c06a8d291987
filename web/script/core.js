// SPDX-License-Identifier: MIT
// The page's glue to the record logic, the same as the command line's, as
// a WebAssembly module: the module's facts and texts, a file's record and
// report, a name's sort key and whether a walk leaves a name out.
const MODULE_BASE64 = "@MODULE_BASE64@";

// A file's status, as the module numbers them.
const REPORT = 0, SHORT = 1, ERROR = 2;
// Why a file that the browser did not read has no report, in its row's
// why: gone since its choice, changed since then, or not read by the
// browser; in Firefox, which tells a file gone from one it may not read by
// nothing, not read and perhaps gone.
const GONE = "gone", CHANGED = "changed", NOT_READ = "not read", NOT_READ_OR_GONE = "not read or gone";

function decodeModule() {
  const text = atob(MODULE_BASE64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// What the page takes from the module once: how much of a file to read, the
// open error, and the name of each of the 256 codes, indexed by code & 255.
let core = null;
const ready = WebAssembly.instantiate(decodeModule(), {}).then(({instance}) => {
  const x = instance.exports;
  const text = (address, length) =>
    new TextDecoder().decode(new Uint8Array(x.memory.buffer, address, length));
  const names = [], known = [];
  for (let code = 0; code < 256; ++code) {
    names.push(text(x.level_name_text(), x.format_code_name(code)));
    known.push(x.code_has_name(code) !== 0);
  }
  core = {x, text, names, known, recordEnd: x.record_end(), levelCount: x.record_size(),
          openError: text(x.open_error_text(), x.open_error_length()),
          // The header's byte-order mark kept, which a decoder drops by default.
          csvHeader: new TextDecoder("utf-8", {ignoreBOM: true}).decode(
            new Uint8Array(x.memory.buffer, x.csv_header_text(), x.csv_header_length())),
          window: new Uint8Array(x.memory.buffer, x.clear_read_window(), x.read_window_size()),
          textIn: new Uint8Array(x.memory.buffer, x.text_in(), x.text_in_capacity()),
          textOut: x.text_out(), encoder: new TextEncoder()};
  document.getElementById("record-end").textContent = core.recordEnd;
});

// Writes texts one after another into the module's text_in(); their
// lengths in UTF-8 (a text too long for it is cut, which no name is).
function textIn(...texts) {
  let at = 0;
  return texts.map(text => {
    const {written} = core.encoder.encodeInto(text, core.textIn.subarray(at));
    at += written;
    return written;
  });
}

// The module's text_out() of length bytes, as text, or as a string of one
// character per byte, whose order is the bytes' order.
const textOut = length => core.text(core.textOut, length);
function bytesOut(length) {
  const bytes = new Uint8Array(core.x.memory.buffer, core.textOut, length);
  let out = "";
  for (let at = 0; at < length; at += 4096) out += String.fromCharCode(...bytes.subarray(at, at + 4096));
  return out;
}
ready.catch(() => {});  // said on the first choice

// One record per distinct twelve codes of the newest batch: its codes, the
// name of each and its report, all from the module.
const records = new Map();
const forgetRecords = () => records.clear();

function recordOf(bytes) {
  const {x, text, names, known} = core;
  x.clear_read_window();
  core.window.set(bytes);
  const codes = new Int8Array(x.memory.buffer, x.take_window_record(), core.levelCount);
  const id = String.fromCharCode(...codes);
  let record = records.get(id);
  if (!record) {
    const levels = Array.from(codes, code => code & 255);
    record = {levels, names: levels.map(code => names[code]),
              unknown: levels.some(code => !known[code]),
              report: text(x.report_text(), x.format_record_report())};
    records.set(id, record);
  }
  return record;
}

// Paths in the programs' order (by the first part that differs: natural
// order, ignoring case, numbers by their value, then the part's bytes): the
// module's order key, compared as a string.
function sortKey(name) {
  return bytesOut(core.x.path_order_key(...textIn(name)));
}

// A name as the command's table shows it, so that names that differ never
// show the same: its control and bidirectional characters escaped (\t as
// \x09, U+202E as \u202E), \ as \\. Asked once a row, when it is drawn.
const shownName = row => row.shown || (row.shown = textOut(core.x.name_escaped(...textIn(row.name))));

// Whether a walked folder leaves out an entry of this name, as the
// programs do.
const leftOut = name => core.x.name_left_out(...textIn(name)) !== 0;

