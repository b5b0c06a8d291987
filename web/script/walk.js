// SPDX-License-Identifier: MIT
// The walk of chosen and dropped folders: a folder picker's list, and a
// dropped folder by its handle and by its entries, each file added to the
// batch with its path from the folder.
// Every file of a walked folder comes through here (by handle, by entry, or
// from the folder picker's list), with its path from the folder and open,
// which gives its File or a promise of it. The folder's own name is as it
// was given; of the names inside it, the module's rules leave some out (and
// with a folder's, everything in it), as the programs do.

function addWalked(into, path, open) {
  if (!path.split("/").some((part, i) => i && leftOut(part))) addItem(into, {name: path, open});
}

// The folder picker's list, a slice of SLICE_MS at a time.
const nextTask = () => new Promise(resolve => setTimeout(resolve, 0));

async function walkList(into, list) {
  for (let i = 0; i < list.length && !into.done;) {
    for (const until = performance.now() + SLICE_MS; i < list.length && performance.now() < until; ++i) {
      // Chromium's relative path writes a \ in a name as /: the file's own
      // name, which keeps it, ends the path.
      const file = list[i], {name} = file, from = file.webkitRelativePath || name;
      addWalked(into, from.slice(0, from.length - name.length) + name, () => file);
    }
    if (i < list.length) await nextTask();
  }
}

// A folder whose walk fails is a row of its own, with the open error, and
// named in the summary.
function unreadable(into, name) {
  if (!into.done) into.unopened.push(name);
  addItem(into, {name, open: () => Promise.reject(new Error(name))});
}

// A walk ends as soon as its batch does: Cancel, or a newer choice. seen
// takes the path of every file walked and folder that failed.
async function walkHandle(into, folder, path, seen) {
  try {
    for await (const entry of folder.values()) {
      if (into.done) return;
      const name = path + "/" + entry.name;
      if (entry.kind !== "directory") seen.add(name), addWalked(into, name, () => entry.getFile());
      else if (!leftOut(entry.name)) await walkHandle(into, entry, name, seen);
    }
  } catch (error) {
    seen.add(path);
    unreadable(into, path);
  }
}

const entriesOf = reader => new Promise((resolve, reject) => reader.readEntries(resolve, reject));

// Only what the handles' walk has not seen is added. A top folder that
// cannot be listed at all throws; any other is a row of its own.
async function walkEntry(into, folder, path, top, seen) {
  const reader = folder.createReader();
  try {
    for (let entries; (entries = await entriesOf(reader)).length; top = false) {
      for (const entry of entries) {
        if (into.done) return;
        const name = path + "/" + entry.name;
        if (!entry.isDirectory) {
          const open = () => new Promise((resolve, reject) => entry.file(resolve, reject));
          if (!seen.has(name)) addWalked(into, name, open);
        } else if (!leftOut(entry.name)) {
          await walkEntry(into, entry, name, false, seen);
        }
      }
    }
  } catch (error) {
    if (top) throw error;
    if (!seen.has(path)) unreadable(into, path);
  }
}

// A folder is walked by its handle, whose files read three times as fast as
// its entries' (where the browser has handles), and then by its entries for
// what that left out: a handle's listing leaves out without a word the names
// that Windows does not allow. A page opened from a file cannot list the
// entries (Chromium fails at once): the page then says that names may be
// left out, and offers the folder picker, which lists them all.
async function walkFolder(into, entry, handle) {
  const seen = new Set();
  let folder = null;
  try {
    folder = handle && await handle;
    if (folder && folder.kind === "directory") await walkHandle(into, folder, entry.name, seen);
    else folder = null;
  } catch (error) {
    folder = null;  // by its entries alone, then
  }
  try {
    await walkEntry(into, entry, entry.name, true, seen);
  } catch (error) {
    if (folder) into.byHandle = true;
    else unreadable(into, entry.name);
  }
}

function takeDrop(transfer) {
  const items = Array.from(transfer.items).filter(item => item.kind === "file");
  if (!items.length) return;
  const into = startBatch();
  const walks = [];
  // Every item is taken now: the drop's data is gone once this returns.
  for (const item of items) {
    const entry = item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    if (entry && entry.isDirectory) {
      ++into.folders;
      const handle = item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
      walks.push(() => walkFolder(into, entry, handle));
    } else {
      const file = item.getAsFile();
      if (file) addItem(into, {name: file.name, file});
    }
  }
  ready.then(() => Promise.all(walks.map(walk => walk()))).then(() => {
    into.listed = true;
    pump(into);
  }, error => fail(into, error));
}

