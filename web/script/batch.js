// SPDX-License-Identifier: MIT
// The batch of reads: a choice's or a drop's files, read 64 at a time into
// rows for the table, and the summary and progress line that tell of it.
// Reads in flight at a time; more make no reading faster.
const READS_AT_ONCE = 64;

const summary = $("summary");

let batches = 0;    // choices and drops so far
let batch = null;   // the newest one; no other may touch the page
let rows = [];      // its rows, as they came

// No folder inside a chosen one goes missing without a word. A walk that
// cannot open one names it (a row of its own, and here); the folder
// picker's list leaves such a folder out without telling the page, which
// can only say that one may be missing (its note after a folder's choice).
function folderWords(of) {
  const names = of.unopened;
  let text = "";
  if (names.length) {
    const shown = names.slice(0, 3).join(", ") + (names.length > 3 ? " and " + count(names.length - 3) + " more" : "");
    text += names.length === 1 ? " Could not open the folder " + shown + "." :
      " Could not open " + count(names.length) + " folders: " + shown + ".";
  }
  return text;
}

function summaryText() {
  if (batch.failed) return "This page cannot read files here: " + batch.failed;
  let text = batch.cancelled ? "Cancelled after " + count(rows.length) + " of " +
    files(batch.total) + ". " : "";
  const counted = [0, 0, 0];
  let unknown = 0, changed = 0;
  for (const row of rows) {
    ++counted[row.status];
    if (row.record && row.record.unknown) ++unknown;
    if (row.changed) ++changed;
  }
  // A cancelled walk's folders may hold more: then only the counts.
  text += textOut(core.x.format_summary_line(rows.length, counted[REPORT], counted[SHORT], unknown,
                                             batch.cancelled ? 0 : batch.folders));
  if (changed) {
    const one = changed === 1;
    text += " " + files(changed) + " changed since " + (one ? "it was" : "they were") + " chosen: choose " +
      (one ? "it" : "them") + " again.";
  }
  text += folderWords(batch);
  if (view.length !== rows.length) text += " Shown: " + count(view.length) + ".";
  if (compared) {
    text += " " + files(rows.filter(row => row !== compared && differs(row)).length,
                        "file differs", "files differ") + " from " + shownName(compared) + ".";
  }
  return text;
}

// The progress line while the newest batch is read, then its summary.
onRefresh(() => {
  if (batch && !batch.done) {
    setText($("progress-text"), "Reading " + count(batch.read) + " of " + files(batch.total));
  } else if (batch) {
    setText(summary, summaryText());
  }
});

// A new choice or drop: the one before stops where it is, and none of its
// rows or reads reach the page after this. since: a time before the choice,
// for telling a file changed since then from one that cannot be read.
function startBatch(since = Date.now()) {
  if (batch && !batch.done) finish(batch, true);
  batch = {number: ++batches, total: 0, read: 0, next: 0, inFlight: 0, folders: 0,
           items: [], listed: false, done: false, cancelled: false, failed: "",
           byHandle: false, picked: false, unopened: [], since};
  rows = [];
  forgetRecords();
  hideReport();
  setCompared(null);
  clearRows();
  $("progress").hidden = false;
  $("walk-note").hidden = $("picked-note").hidden = true;
  // A new choice shows all of its rows: the filter of the one before goes.
  $("name-filter").value = "";
  $("show").value = "all";
  $("tools").hidden = scroller.hidden = false;
  document.body.classList.add("files-in");
  summary.textContent = "Reading the files.";
  refresh();
  return batch;
}

// A batch stops: read in full, cancelled, or left for a newer one (which
// shows instead). data-shown counts the batches that have stopped, for
// scripts that wait on the page.
function finish(stopped, superseded = false) {
  stopped.done = true;
  if (!superseded) {
    $("progress").hidden = true;
    $("walk-note").hidden = !stopped.byHandle;
    $("picked-note").hidden = !stopped.picked;
    refresh();
    if (rows.length === 1 && !stopped.cancelled) openRow(rows[0]);
  }
  summary.dataset.shown = String(stopped.number);
}

// Nothing is added to a batch that has stopped: a walk that goes on past
// Cancel adds no file, and the count that Cancel showed stays.
function addItem(into, item) {
  if (into.done) return;
  into.items.push(item);
  ++into.total;
  pump(into);
}

// The files picker's files are taken from its list only as they are read:
// making each one's object costs time too. n, its place in the choice,
// orders rows of the same name.
function itemAt(into, n) {
  if (!into.list) {
    const item = into.items[n];
    into.items[n] = null;
    return {...item, n};
  }
  const file = into.list[n];
  return {name: file.name, file, n};
}

// Starting a read (a file's stream, or its handle's File) costs the page's
// own thread a fraction of a millisecond, and many reads may end in one
// task: reads are started in tasks of their own, each at most SLICE_MS long;
// a folder picker's list is walked in slices as long.
const SLICE_MS = 8;
const starter = new MessageChannel();
let startQueued = false;

function pump(into) {
  if (into !== batch || into.done || !core) return;
  if (into.listed && into.read === into.total) finish(into);
  else if (!startQueued && into.inFlight < READS_AT_ONCE && into.next < into.total) {
    startQueued = true;
    starter.port2.postMessage(0);
  }
}

starter.port1.onmessage = () => {
  startQueued = false;
  const into = batch, until = performance.now() + SLICE_MS;
  if (!into || into.done) return;
  while (into.inFlight < READS_AT_ONCE && into.next < into.total && performance.now() < until) {
    readItem(into, itemAt(into, into.next++));
  }
  pump(into);
  scheduleRefresh();
};

// A file's first bytes, up to the record's end, and its size. They come
// from its stream: asking a File its size or slicing it costs the page's
// own thread about half a millisecond each, and a stream's first chunk
// comes without either. A file that ends within the chunks read has its
// size from them; only a longer one is asked its size.
async function firstBytes(file) {
  const reader = file.stream().getReader();
  const chunks = [];
  let length = 0, ended = false;
  try {
    while (!ended && length < core.recordEnd) {
      const {done, value} = await reader.read();
      if (done) ended = true;
      else chunks.push(value), length += value.length;
    }
    // One read more: a file that ended within those chunks says so now.
    if (!ended) {
      const {done, value} = await reader.read();
      if (done) ended = true;
      else length += value.length;
    }
  } finally {
    if (!ended) reader.cancel().catch(() => {});
  }
  const bytes = new Uint8Array(Math.min(length, core.recordEnd));
  for (let at = 0, i = 0; at < bytes.length; at += chunks[i++].length) {
    bytes.set(chunks[i].subarray(0, bytes.length - at), at);
  }
  return {size: ended ? length : file.size, bytes, ended, length};
}

// Firefox reads a file that changed since its choice as it is now, without
// an error, and so does WebKit while the file's time in whole seconds is
// the same (Chromium refuses to read any); their Files keep the size of the
// choice, which costs nothing to ask there (in Chromium, half a
// millisecond): a file read to its end whose length is not that size, or
// one read past it, changed since it was chosen.
const READS_CHANGED_FILES = !/\bChrome\//.test(navigator.userAgent);

// A time that the browser does not know is the time now (a file gone since
// its choice, in Chromium and WebKit): asked again once the clock has moved
// on, it has moved on too, where a file's own time stays.
async function timeIsTheClock(file) {
  const first = file.lastModified, asked = Date.now();
  while (Date.now() === asked) await new Promise(resolve => setTimeout(resolve, 1));
  return file.lastModified > first;
}

// Why a file's stream failed, which no stream says: read again by a slice,
// which names the fault. A file gone since its choice has a time that is
// the clock's (Chromium and WebKit); in Chromium it says size 0 and gives
// an empty slice without an error, so a file of size 0 is read whole.
// WebKit refuses a file that changed with NotFoundError, Chromium with
// NotReadableError, which also comes for a file that the browser may not
// read: that one was not written since the choice (its time is before
// then, less two seconds for coarse clocks), and keeps its size. Firefox
// gives AbortError for a file gone and for one it may not read alike, and
// keeps the size of the choice. A gone or changed file has no size that is
// its own: none, -1.
async function reread(file, since) {
  let error;
  try {
    const size = file.size;
    const bytes = new Uint8Array(await (size ? file.slice(0, core.recordEnd) : file).arrayBuffer());
    if (bytes.length === Math.min(size, core.recordEnd)) return {size, bytes};
  } catch (caught) {
    error = caught;
  }
  if (await timeIsTheClock(file)) return {size: -1, bytes: null, why: GONE};
  const name = error ? error.name : "";
  if (name === "NotReadableError" && file.lastModified < since - 2000) return {size: file.size, bytes: null, why: NOT_READ};
  if (name === "NotReadableError" || name === "NotFoundError" || !error) return {size: -1, bytes: null, why: CHANGED};
  return {size: file.size, bytes: null, why: NOT_READ_OR_GONE};
}

// One file read into a row; none where it cannot be read (the open error)
// or changed since it was chosen, with why. One that cannot be opened (a
// folder that cannot be listed) has no size, -1: none in the table and the
// CSV.
async function readItem(into, item) {
  ++into.inFlight;
  let got = {size: -1, bytes: null, why: ""};
  let file = null;
  try {
    file = item.file || await item.open();
    got = await firstBytes(file);
    if (READS_CHANGED_FILES && (got.ended ? got.length !== file.size : got.length > file.size)) {
      got = {size: -1, bytes: null, why: CHANGED};
    }
  } catch (error) {
    if (file) got = await reread(file, into.since).catch(() => got);
  }
  if (into !== batch || into.done) return;
  --into.inFlight;
  ++into.read;
  const record = got.bytes ? recordOf(got.bytes) : null;
  const row = {n: item.n, name: item.name, key: sortKey(item.name), size: got.size, record,
               status: core.x.file_status(record ? 1 : 0, got.size),
               why: got.why || "", changed: got.why === CHANGED};
  rows.push(row);
  addRow(row);
  pump(into);
  // The rows and the count of those read show within REFRESH_MS, also when
  // no read starts after this one.
  if (!into.done) scheduleRefresh();
}

function fail(into, error) {
  into.failed = error.message;
  if (into === batch && !into.done) finish(into);
}

// Cancel stops the reads and the walks: the counts that it shows stay.
$("cancel").addEventListener("click", () => {
  if (batch && !batch.done) {
    batch.cancelled = true;
    finish(batch);
  }
});

