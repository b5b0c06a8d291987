// SPDX-License-Identifier: MIT
// The copy for a web host only (the one-file page is made without this
// part): its service worker keeps it for use offline; installed, it is
// given files by a phone's share and by the system.
const note = document.createElement("p");
note.id = "app-note";
note.className = "note";
note.setAttribute("role", "status");
note.hidden = true;
summary.before(note);
const say = text => {
  note.textContent = text;
  note.hidden = false;
};
// Files given from outside the page, as one choice.
const takeGiven = (items, open) => {
  const into = startBatch();
  for (const item of items) addItem(into, {name: item.name, ...open(item)});
  ready.then(() => {
    into.listed = true;
    pump(into);
  }, error => fail(into, error));
};
const workers = navigator.serviceWorker;
if (!workers) {
  say("This browser keeps no copy of this page for offline use: that needs the page served over " +
      "https (or from localhost), in a window that is not private.");
} else {
  const updating = Boolean(workers.controller);
  workers.addEventListener("message", event => {
    const data = event.data || {};
    if (data.type === "problem") say(data.text);
    if (data.type !== "shared") return;
    if (data.failed) say("The share could not be read (" + data.failed + "): share the files again.");
    else if (!data.files) say("The shared files are no longer held: share them again.");
    else if (!data.files.length) say("The share held no files: share the data files themselves, not a folder or a link.");
    else takeGiven(data.files, file => ({file}));
  });
  workers.startMessages();
  workers.register("sw.js").catch(error => {
    say("This copy is not kept for offline use: " + error.message + " The web host must serve " +
        "sw.js as text/javascript, with the other files of the zip beside it.");
  });
  // A newer version took over: shown at once where no files are, else
  // on the next start.
  workers.addEventListener("controllerchange", () => {
    if (!updating) return;
    if (!batch) location.reload();
    else say("A new version of this page is kept: reload the page to use it.");
  });
  const share = new URLSearchParams(location.search).get("share");
  if (share !== null) {
    history.replaceState(null, "", location.pathname);
    workers.ready.then(registration => registration.active.postMessage({type: "shared", id: share}));
  }
}
if (window.launchQueue) {
  window.launchQueue.setConsumer(params => {
    if (params.files && params.files.length) takeGiven(params.files, handle => ({open: () => handle.getFile()}));
  });
}
