// SPDX-License-Identifier: MIT
// The report of one row's file, as the command prints it, in a panel that
// opens on a click or a key and closes to its row; its copy and compare.
// A file that changed between its choice and its read: the browser reads
// it no more, and the command would give its report.
const CHANGED_TEXT = "This file changed since it was chosen: choose it again.";
// Why the browser read no other file that it was given, in words.
const WHY_TEXT = {
  [GONE]: "This file is gone since it was chosen: it was deleted or moved.",
  [NOT_READ]: "The browser could not read this file.",
  [NOT_READ_OR_GONE]: "The browser could not read this file: it may be gone since it was chosen.",
};

// What the command prints for a row's file; for a file that changed since
// it was chosen the page cannot know, and says so.
function printed(row) {
  return row.changed ? CHANGED_TEXT : row.record ? row.record.report : core.openError;
}

function openRow(row) {
  markOpened(row);
  $("report").hidden = false;
  $("report-name").textContent = shownName(row);
  $("report-note").textContent = row.changed ? CHANGED_TEXT : row.why ? WHY_TEXT[row.why] :
    row.status === ERROR ? "Tolvarin gives no report for this file." :
    row.status === SHORT ? "This file holds " + files(row.size, "byte", "bytes") + ", fewer than the record's " +
      core.recordEnd + ": the levels past its end read High." : "This file holds " + files(row.size, "byte", "bytes") + ".";
  $("report-text").textContent = row.changed ? "" : printed(row);
  $("copy").textContent = "Copy";
  setText($("said"), "The report of " + shownName(row) + " is open.");
  fitTable();
  draw();
  const tr = drawnRows.get(row);
  if (tr) reveal(tr, AROUND);
}

// Closed, the report gives focus back to the current row, which it follows.
function closeReport() {
  hideReport();
  focusRow(stopAt());
}

// Hidden, with no row open, and the table as tall as it may be again.
function hideReport() {
  if (opened) setText($("said"), "The report is closed.");
  markOpened(null);
  $("report").hidden = true;
  fitTable();
}

// A click on a row opens it; with focus in the table, focus goes to it too.
tbody.addEventListener("click", event => {
  const tr = event.target.closest("tr");
  if (!tr || !tr.row) return;
  const button = tr.cells[0].firstChild;
  if (tbody.contains(document.activeElement) && document.activeElement !== button) button.focus({preventScroll: true});
  openRow(tr.row);
});

// While it is open, the report follows the current row, as the arrow keys
// or focus move it.
onCurrentRow(row => {
  if (opened && row && row !== opened) openRow(row);
});

document.addEventListener("keydown", event => {
  if (event.key === "Escape" && opened && !/^(INPUT|SELECT)$/.test(event.target.tagName)) {
    event.preventDefault();
    closeReport();
  }
});

$("close").addEventListener("click", closeReport);
$("compare").addEventListener("click", () => setCompared(opened));
$("stop-compare").addEventListener("click", () => {
  $("show").focus();
  setCompared(null);
});
$("copy").addEventListener("click", async () => {
  const text = $("report-text").textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    getSelection().selectAllChildren($("report-text"));
    document.execCommand("copy");
  }
  $("copy").textContent = "Copied";
});

