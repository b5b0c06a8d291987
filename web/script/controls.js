// SPDX-License-Identifier: MIT
// The ways in: the file and folder pickers and a drop anywhere on the page,
// each a new batch; and focus never lost to the page.
// When a picker was opened: a time before its choice, for telling a file
// changed since then from one that cannot be read.
let choosingSince = 0;

// The files picker's files come as a list, read as they are; the folder
// picker's list is walked like a dropped folder, a slice of it at a time.
// The picker is then replaced by an empty one of its own (the list being
// read stays with the old one), so that choosing the same files again, even
// while they are read, is a choice that the page hears of.
function takeList(picker) {
  const into = startBatch(choosingSince || undefined), list = picker.files;
  choosingSince = 0;
  // Made anew, not cloned: a clone in Chromium holds the same files.
  const fresh = document.createElement("input");
  for (const {name, value} of picker.attributes) fresh.setAttribute(name, value);
  picker.replaceWith(fresh);
  watchPicker(fresh);
  if (picker.webkitdirectory) into.folders = 1, into.picked = true;
  else into.list = list;
  ready.then(() => picker.webkitdirectory ? walkList(into, list) : (into.total = list.length))
    .then(() => {
      into.listed = true;
      pump(into);
    }, error => fail(into, error));
}

// A control hidden while it has focus (Cancel at the end of a read, the
// report's buttons at a new choice) hands focus on, never to the page.
document.addEventListener("focusout", event => {
  const from = event.target;
  if (event.relatedTarget || !from.getClientRects || from.getClientRects().length) return;
  setTimeout(() => {
    if (document.activeElement !== document.body && document.activeElement !== null) return;
    if (!scroller.hidden) focusRow(stopAt());
    else $("choose-files").focus();
  });
});

// The pickers are looked up when used: each choice replaces its picker.
function watchPicker(picker) {
  picker.addEventListener("change", () => {
    if (picker.files.length || picker.webkitdirectory) takeList(picker);
  });
}
for (const id of ["files", "folder"]) {
  watchPicker($(id));
  $("choose-" + id).addEventListener("click", () => {
    choosingSince = Date.now();
    $(id).click();
  });
}
$("walk-choose").addEventListener("click", () => $("choose-folder").click());
// A file dropped anywhere is taken, never opened by the browser instead.
const zone = $("zone");
for (const type of ["dragenter", "dragover"]) {
  document.addEventListener(type, event => {
    event.preventDefault();
    zone.classList.add("over");
  });
}
document.addEventListener("dragleave", event => {
  if (event.relatedTarget === null) zone.classList.remove("over");
});
document.addEventListener("drop", event => {
  event.preventDefault();
  zone.classList.remove("over");
  if (event.dataTransfer) takeDrop(event.dataTransfer);
});
zone.hidden = false;

