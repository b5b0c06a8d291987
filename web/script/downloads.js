// SPDX-License-Identifier: MIT
// The downloads: the reports and the CSV of the rows in view, saved as
// files by the browser.
function download(name, type, parts) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob(parts, {type}));
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// The reports and the CSV of the rows in view, each formed by the module.
$("download-reports").addEventListener("click", () => {
  const parts = view.map(row => textOut(core.x.format_report_part(...textIn(row.name, printed(row)))));
  download("tolvarin-reports.txt", "text/plain;charset=utf-8", parts);
});

$("download-csv").addEventListener("click", () => {
  const codes = new Int8Array(core.x.memory.buffer, core.x.row_codes(), core.levelCount);
  const lines = view.map(row => {
    if (row.record) codes.set(row.record.levels);
    return textOut(core.x.format_csv_row(...textIn(row.name), row.size, row.status));
  });
  download("tolvarin-levels.csv", "text/csv;charset=utf-8", [core.csvHeader].concat(lines));
});

