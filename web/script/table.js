// SPDX-License-Identifier: MIT
// The table view: the newest batch's rows sorted, filtered and compared,
// drawn as a grid of only the rows in view, with its keys and its focus.
// The table is redrawn at most this often while files are read, each time
// in the frame that follows.
const REFRESH_MS = 250;
// Rows drawn beyond each end of the scrolled view.
const OVERSCAN = 8;
// Rows printed at most: printing draws the rows that are not in view too.
const PRINT_LIMIT = 5000;

// The status column's words, in the module's order of statuses.
const STATUS_TEXT = ["Report", "Short", "No report"];

const scroller = $("scroller"), tbody = $("rows"), table = $("table");

// A size in at most six characters, for narrow windows: 999, 1.2 KB, 12 KB,
// 999 KB, 5.3 GB (units of 1,000 bytes, rounded down). The exact bytes stay
// in the cell's text and in the report.
function shortSize(bytes) {
  let value = bytes, unit = -1;
  while (value >= 1000 && unit < 4) value /= 1000, ++unit;
  if (unit < 0) return String(bytes);
  const shown = value < 10 ? Math.floor(value * 10) / 10 : Math.floor(value);
  return shown + " " + ["KB", "MB", "GB", "TB", "PB"][unit];
}

// The newest batch's rows as the table shows them: each is added by
// addRow, and the table forgets them all at clearRows.
let order = [];     // the rows sorted
let pending = [];   // rows that came since the last sort
let view = [];      // the rows sorted and filtered: the table
let sort = {column: "name", descending: false};
// The row whose report is open (the report marks it by markOpened), the row
// compared with (setCompared), and the redraw that is due.
let opened = null, compared = null, refreshTimer = 0, refreshFrame = 0, printing = false;
// What else shows the view (the summary, the progress line): called after
// each refresh, in the order given to onRefresh.
const refreshListeners = [];
// The table holds only the rows in view and a few more, and the row of its
// one Tab stop wherever that is; spacer rows stand for the others.
let rowHeight = 30;
// The row that holds the Tab stop, as a row (its place changes as rows
// come), and its place in the view when last looked up; what follows it
// (the open report), told each time that the keys or focus move it.
let current = null, currentAt = -1;
const currentListeners = [];
// The elements of the rows drawn, by row. A redraw draws only what changed:
// a row that stays in view keeps its element, its cells drawn again only
// when the compared row changed; its place, its state and the spacers are
// set where they differ. rowHeight is measured again after a resize.
let drawnRows = new Map(), measured = false;
const spacers = [];

// The twelve level headers, each a sort button that names its column.
for (const [group, from] of [["Attack", 0], ["Block", 6]]) {
  for (let number = 1; number <= 6; ++number) {
    const head = document.createElement("th");
    head.scope = "col";
    head.dataset.sort = from + number - 1;
    const button = document.createElement("button");
    button.type = "button";
    const hidden = document.createElement("span");
    hidden.className = "vh";
    hidden.textContent = group + " ";
    button.append(hidden, String(number));
    head.appendChild(button);
    $("level-heads").appendChild(head);
  }
}
const sortHeads = Array.from(table.tHead.querySelectorAll("th[data-sort]"));
// The table is one Tab stop: its headers and rows are reached by the arrow keys.
const sortButtons = sortHeads.map(head => head.querySelector("button"));
for (const button of sortButtons) button.tabIndex = -1;

function showSort() {
  for (const head of sortHeads) {
    if (head.dataset.sort === String(sort.column)) {
      head.setAttribute("aria-sort", sort.descending ? "descending" : "ascending");
    } else {
      head.removeAttribute("aria-sort");
    }
  }
}

function byName(a, b) {
  return a.key < b.key ? -1 : a.key > b.key ? 1 :
    a.name < b.name ? -1 : a.name > b.name ? 1 : a.n - b.n;
}

// A level's place in sort order: the named codes, then the others, then none.
function levelRank(row, i) {
  if (!row.record) return 1e4;
  const code = row.record.levels[i];
  return core.known[code] ? code : 1e3 + (code << 24 >> 24);
}

function comparator() {
  const {column, descending} = sort;
  const first = column === "name" ? () => 0 :
    column === "size" ? (a, b) => a.size - b.size :
    column === "status" ? (a, b) => a.status - b.status :
    (a, b) => levelRank(a, column) - levelRank(b, column);
  const sign = descending ? -1 : 1;
  return (a, b) => sign * (first(a, b) || byName(a, b));
}

function merge(sorted, more, compare) {
  const out = [];
  let i = 0, j = 0;
  while (i < sorted.length && j < more.length) {
    out.push(compare(sorted[i], more[j]) <= 0 ? sorted[i++] : more[j++]);
  }
  while (i < sorted.length) out.push(sorted[i++]);
  while (j < more.length) out.push(more[j++]);
  return out;
}

function differs(row) {
  return row.status !== compared.status ||
    (row.record ? row.record.names.join() : "") !== (compared.record ? compared.record.names.join() : "");
}

// Names are matched as the order compares them, ignoring case and accents
// (É as e, ß as ss), in any Unicode form (é typed finds an é written as e
// and its accent): each run of other characters than digits and / as the
// module's natural key has it, as a string of one character per byte, which a
// search of the same finds within the name's.
const folded = text => text.normalize("NFC").split(/([0-9/]+)/)
  .map((part, i) => i % 2 || !part ? part : bytesOut(core.x.text_match_key(...textIn(part)))).join("");

function passes(row, filter, show) {
  if (filter && !(row.folded || (row.folded = folded(row.name))).includes(filter)) return false;
  switch (show) {
    case "unknown": return row.record !== null && row.record.unknown;
    case "short": return row.status === SHORT;
    case "error": return row.status === ERROR;
    case "differ": return compared !== null && differs(row);
  }
  return true;
}

// Sorts the rows that came, filters, redraws, and says so.
function refresh() {
  clearTimeout(refreshTimer);
  cancelAnimationFrame(refreshFrame);
  refreshTimer = refreshFrame = 0;
  if (pending.length) {
    const compare = comparator();
    order = merge(order, pending.sort(compare), compare);
    pending = [];
  }
  const filter = folded($("name-filter").value), show = $("show").value;
  // A focused row keeps its file and its place on screen as rows come.
  const focused = tbody.contains(document.activeElement) && current, was = view.indexOf(focused);
  view = filter || show !== "all" ? order.filter(row => passes(row, filter, show)) : order;
  draw();
  const now = focused ? view.indexOf(focused) : -1;
  if (was >= 0 && now >= 0 && now !== was) {
    scroller.scrollTop += (now - was) * rowHeight;
    draw();
  }
  for (const listener of refreshListeners) listener();
}

const onRefresh = listener => refreshListeners.push(listener);
const onCurrentRow = listener => currentListeners.push(listener);
const tellCurrent = () => {
  for (const listener of currentListeners) listener(current);
};

// A row of the newest batch, shown at the next refresh.
const addRow = row => pending.push(row);

// A new batch's table: no rows, scrolled to its top.
function clearRows() {
  order = [];
  pending = [];
  scroller.scrollTop = 0;
}

function scheduleRefresh() {
  if (!refreshTimer) refreshTimer = setTimeout(() => { refreshFrame = requestAnimationFrame(refresh); }, REFRESH_MS);
}

function stopAt() {
  if (view[currentAt] !== current) currentAt = current ? view.indexOf(current) : -1;
  return currentAt >= 0 ? currentAt : view.length ? 0 : -1;
}

function spacer(height) {
  const row = document.createElement("tr");
  row.className = "gap";
  row.setAttribute("aria-hidden", "true");
  const cell = row.insertCell();
  cell.colSpan = 3 + core.levelCount;  // name, size, status, the levels
  cell.style.height = height + "px";
  return row;
}

function cell(row, text, className) {
  const node = row.insertCell();
  node.textContent = text;
  if (className) node.className = className;
  return node;
}

const span = (text, className) => {
  const node = document.createElement("span");
  node.textContent = text;
  if (className) node.className = className;
  return node;
};

// A row's cells drawn anew, into the element that it had (which keeps
// focus) or into a new one; drawn, they depend on the compared row only.
function drawRow(row, tr) {
  if (tr) {
    while (tr.cells.length > 1) tr.lastChild.remove();
  } else {
    tr = document.createElement("tr");
    const head = document.createElement("th");
    head.scope = "row";
    const button = document.createElement("button");
    button.type = "button";
    button.title = shownName(row);
    // The name as one run of text, its spaces kept, that a narrow column
    // cuts at its start with an ellipsis, so that every row shows its
    // file's own name: laid out right to left, with the name itself left to
    // right, isolated.
    const name = document.createElement("bdi");
    name.dir = "ltr";
    name.textContent = shownName(row);
    button.appendChild(span("", "name"));
    button.firstChild.appendChild(name);
    head.appendChild(button);
    tr.appendChild(head);
    tr.row = row;
  }
  tr.comparedWith = compared;
  const size = row.size < 0 ? "" : count(row.size);
  // The exact bytes, and for narrow windows a short form that fits.
  const sizeCell = cell(tr, "", size.length > 9 ? "size long" : "size");
  sizeCell.dataset.c = row.size < 0 ? "" : shortSize(row.size);
  sizeCell.appendChild(span(size));
  const mark = compared && row !== compared ? "d" : "";
  cell(tr, STATUS_TEXT[row.status], mark && row.status !== compared.status ? mark : "");
  for (let level = 0; level < core.levelCount; ++level) {
    if (!row.record) {
      cell(tr, "", mark && compared.record ? mark : "");
      continue;
    }
    const code = row.record.levels[level], name = row.record.names[level];
    const other = mark && (!compared.record || compared.record.levels[level] !== code);
    // Its short form, for narrow windows: a letter, or ? for a code without a name.
    const node = cell(tr, "", (core.known[code] ? "l" + code : "lu") + (other ? " d" : ""));
    node.dataset.c = core.known[code] ? name[0] : "?";
    node.appendChild(span(name));
  }
  return tr;
}

function setAttribute(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

function rowElement(row, i, stop) {
  let tr = drawnRows.get(row);
  if (!tr || tr.comparedWith !== compared) tr = drawRow(row, tr);
  setAttribute(tr, "aria-rowindex", String(i + 3));
  const state = (row === opened ? "open " : "") + (row === compared ? "ref" : "");
  if (tr.className !== state) tr.className = state;
  // The attribute, not the property: a new button's property is 0 already.
  setAttribute(tr.cells[0].firstChild, "tabindex", i === stop ? "0" : "-1");
  // Each row's button opens its report: the open one says so.
  setAttribute(tr.cells[0].firstChild, "aria-expanded", row === opened ? "true" : "false");
  return tr;
}

function draw() {
  const total = view.length, stop = stopAt();
  setAttribute(table, "aria-rowcount", String(total + 2));
  sortButtons[0].tabIndex = total ? -1 : 0;
  // The window's height, not the table's: a table of few rows grows as more are drawn.
  const shown = Math.ceil(Math.max(scroller.clientHeight, innerHeight) / rowHeight);
  // Never past the view's end: a view that shrank under a table scrolled
  // far down shows its last rows at once.
  let start = Math.max(0, Math.min(Math.floor(scroller.scrollTop / rowHeight), total - shown) - OVERSCAN);
  let end = Math.min(total, start + shown + 2 * OVERSCAN);
  if (printing) [start, end] = [0, Math.min(total, PRINT_LIMIT)];
  const active = document.activeElement, inside = tbody.contains(active);
  const drawn = [], rowsNow = new Map();
  let next = 0, gaps = 0;
  const gap = height => {
    const node = spacers[gaps] || (spacers[gaps] = spacer(0));
    ++gaps;
    const text = height + "px";
    if (node.cells[0].style.height !== text) node.cells[0].style.height = text;
    drawn.push(node);
  };
  const add = i => {
    if (i > next) gap((i - next) * rowHeight);
    const tr = rowElement(view[i], i, stop);
    rowsNow.set(view[i], tr);
    drawn.push(tr);
    next = i + 1;
  };
  if (!printing && stop >= 0 && stop < start) add(stop);
  for (let i = start; i < end; ++i) add(i);
  if (!printing && stop >= end) add(stop);
  if (printing && next < total) {
    const more = spacer(0);
    more.removeAttribute("aria-hidden");
    more.cells[0].textContent = count(total - next) + " more rows are left out of print, which shows the first " +
      count(next) + ": the downloads hold every row.";
    drawn.push(more);
  } else if (next < total) {
    gap((total - next) * rowHeight);
  }
  drawnRows = rowsNow;
  place(drawn, inside ? active.closest("tr") : null);
  if (inside && document.activeElement !== active) focusStop();
  // Measured in the next frame, whose layout the browser makes anyway: at
  // once, it would lay the table out within this task.
  const first = drawn.find(node => node.row);
  if (!printing && first && !measured) {
    measured = true;
    requestAnimationFrame(() => {
      if (!first.isConnected) measured = false;
      if (!first.isConnected || Math.abs(first.offsetHeight - rowHeight) <= 0.5) return;
      rowHeight = first.offsetHeight;
      draw();
    });
  }
}

// Puts the table's body in the order of drawn, moving none of the elements
// that are already there while their order holds (new rows go in between,
// rows out of view leave): no element that stays is drawn again, and
// focus stays on its own. A new order (a sort) keeps only kept in place.
function place(drawn, kept) {
  const at = new Map();
  for (let node = tbody.firstChild, i = 0; node; node = node.nextSibling) at.set(node, i++);
  let last = -1, inOrder = true;
  for (const node of drawn) {
    const i = at.get(node);
    if (i === undefined) continue;
    if (i < last) inOrder = false;
    last = i;
  }
  if (inOrder) {
    const wanted = new Set(drawn);
    let node = tbody.firstChild;
    for (const want of drawn) {
      while (node && !wanted.has(node)) {
        const after = node.nextSibling;
        node.remove();
        node = after;
      }
      if (node === want) node = node.nextSibling;
      else tbody.insertBefore(want, node);
    }
    while (node) {
      const after = node.nextSibling;
      node.remove();
      node = after;
    }
    return;
  }
  const i = kept ? drawn.indexOf(kept) : -1;
  if (i >= 0) {
    for (const node of Array.from(tbody.children)) if (node !== kept) node.remove();
    kept.before(...drawn.slice(0, i));
    kept.after(...drawn.slice(i + 1));
  } else {
    tbody.replaceChildren(...drawn);
  }
}

// The table's Tab stop: the current row's name, or with no rows the File
// header.
function focusStop() {
  (tbody.querySelector("[tabindex='0']") || sortButtons[0]).focus({preventScroll: true});
}

// Rows shown at least around the current one when a report opens, where
// the window has room: with the row itself, five whole rows and more.
const AROUND = 2;

// Brings a row's element into view, below the table's headers and above
// the report where that is open, with around rows on each side of it where
// the band between them holds them. Where that band holds fewer than
// 2 * around + 2 rows, the window is scrolled first so that the table's
// region shows as much of itself as it can (its top at the window's top,
// or all of it above the report), and the region scrolled back by as much,
// which leaves the row where it was on screen as far as the region can.
function reveal(node, around = 0) {
  node = node.closest("tr") || node;
  const report = $("report"), below = !report.hidden && !reportBeside();
  const room = () => below ? Math.min(innerHeight, report.getBoundingClientRect().top) : innerHeight;
  const band = () => {
    const box = scroller.getBoundingClientRect(), top = box.top + scroller.clientTop;
    return {top: Math.max(0, top + table.tHead.offsetHeight),
            bottom: Math.min(top + scroller.clientHeight, room())};
  };
  const scrolled = scroller.scrollTop;
  let {top, bottom} = band();
  if (bottom - top < (2 * around + 2) * rowHeight) {
    const box = scroller.getBoundingClientRect();
    const free = below ? innerHeight - report.offsetHeight : innerHeight;
    const to = box.height > free ? 0 : Math.max(0, Math.min(box.top, free - box.height));
    const before = scrollY;
    window.scrollBy(0, box.top - to);
    scroller.scrollTop += scrollY - before;
    ({top, bottom} = band());
  }
  const margin = Math.max(0, Math.min(around * rowHeight, (bottom - top - rowHeight) / 2));
  // Whole pixels, rounded away from the edge: WebKit scrolls by whole ones.
  const rect = node.getBoundingClientRect();
  if (rect.top < top + margin) scroller.scrollTop -= Math.ceil(top + margin - rect.top);
  else if (rect.bottom > bottom - margin) scroller.scrollTop += Math.ceil(rect.bottom - bottom + margin);
  // A region that cannot scroll so far (a table of few rows): the window.
  const now = node.getBoundingClientRect(), over = now.bottom - room();
  if (over > 0) window.scrollBy(0, over);
  else if (now.top < 0) window.scrollBy(0, now.top);
  if (scroller.scrollTop !== scrolled) draw();
}

// Whether the report is open beside the table (a wide window's), not below it.
const reportBeside = () => {
  const report = $("report");
  return !report.hidden && report.getBoundingClientRect().left >= scroller.getBoundingClientRect().right - 1;
};

// Focuses the i-th row of the view, scrolled into view below the headers.
function focusRow(i) {
  if (!view.length) return sortButtons[0].focus();
  i = Math.max(0, Math.min(view.length - 1, i));
  current = view[i];
  const head = table.tHead.offsetHeight, bottom = head + (i + 1) * rowHeight - scroller.clientHeight;
  if (i * rowHeight < scroller.scrollTop) scroller.scrollTop = i * rowHeight;
  else if (bottom > scroller.scrollTop) scroller.scrollTop = bottom;
  draw();
  focusStop();
  // A row beside it in view too: the next key's row is in sight, and the
  // row is clear of a scrollbar laid over the region's edge (WebKitGTK's).
  reveal(document.activeElement, 1);
  tellCurrent();
}

// With the report open below it, the table's region is no taller than the
// window above it (yet holds six rows at least), so that each of its rows
// can come into view there, the last too; with none, or beside it, as tall
// as the style says.
function fitTable() {
  const report = $("report");
  scroller.style.maxHeight = report.hidden || reportBeside() ? "" : Math.max(table.tHead.offsetHeight + 6 * rowHeight,
    Math.min(0.75 * innerHeight, innerHeight - report.offsetHeight)) + "px";
}

const markOpened = row => { opened = row; };

// Marks every cell of another row that differs from row's, and offers the
// rows that differ as a view of their own; null stops it.
function setCompared(row) {
  compared = row;
  $("comparing").hidden = !row;
  $("comparing-text").textContent = row ? "Comparing with " + shownName(row) + "." : "";
  const show = $("show");
  show.options[4].disabled = !row;
  if (!row && show.value === "differ") show.value = "all";
  refresh();
}

// Sorted by a column's header: again by the same, the other way.
for (const head of sortHeads) {
  head.querySelector("button").addEventListener("click", () => {
    const column = /^\d+$/.test(head.dataset.sort) ? Number(head.dataset.sort) : head.dataset.sort;
    sort = {column, descending: sort.column === column && !sort.descending};
    order.sort(comparator());
    showSort();
    refresh();
  });
}
showSort();

tbody.addEventListener("focusin", event => {
  current = event.target.closest("tr").row;
  for (const button of tbody.querySelectorAll("th button")) button.tabIndex = button === event.target ? 0 : -1;
  tellCurrent();
});
// Keys as in a grid: up and down by row or by a screenful, Home and End to
// the ends, left and right scroll sideways; from the first row up to the
// headers, which left and right go along and down leaves.
table.addEventListener("keydown", event => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const tr = event.target.closest("tr"), head = sortButtons.indexOf(event.target), key = event.key;
  if (tr && tr.row) {
    const i = view.indexOf(tr.row);
    const page = Math.max(1, Math.floor((scroller.clientHeight - table.tHead.offsetHeight) / rowHeight) - 1);
    const to = {ArrowDown: i + 1, ArrowUp: i - 1, PageDown: i + page, PageUp: i - page, Home: 0, End: view.length - 1}[key];
    const side = {ArrowLeft: -1, ArrowRight: 1}[key];
    if (side) scroller.scrollLeft += side * scroller.clientWidth / 2;
    else if (to === -1 && key === "ArrowUp") sortButtons[0].focus();
    else if (to === undefined) return;
    else focusRow(to);
  } else if (head >= 0) {
    const to = {ArrowLeft: head - 1, ArrowRight: head + 1, Home: 0, End: sortButtons.length - 1}[key];
    if (key === "ArrowDown") focusRow(stopAt());
    else if (to === undefined) return;
    else sortButtons[Math.max(0, Math.min(sortButtons.length - 1, to))].focus();
  } else {
    return;
  }
  event.preventDefault();
});

// The region is no Tab stop of its own (Firefox makes a region that scrolls
// one): focus that reaches it, by a click on a cell, goes on to its row.
scroller.addEventListener("focus", focusStop);
scroller.addEventListener("scroll", draw, {passive: true});
// A new width may lay the rows out anew (a phone turned): measured again.
const remeasure = () => {
  measured = false;
  fitTable();
  draw();
};
window.addEventListener("resize", remeasure);
window.addEventListener("beforeprint", () => { printing = true; draw(); });
window.addEventListener("afterprint", () => { printing = false; remeasure(); });

// A new filter shows its view from the top.
for (const [id, type] of [["name-filter", "input"], ["show", "change"]]) {
  $(id).addEventListener(type, () => {
    scroller.scrollTop = 0;
    refresh();
  });
}

