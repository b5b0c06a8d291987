// SPDX-License-Identifier: MIT
// Small helpers that every part of the page takes: an element by its id,
// text set where it changes, and counts in words.
const $ = id => document.getElementById(id);
// Text set only where it changes: a redraw draws only what changed.
const setText = (node, text) => {
  if (node.textContent !== text) node.textContent = text;
};
// A count with commas between groups of three digits, as en-US writes it;
// toLocaleString's first call costs the first file's report some 30 ms.
const count = number => String(number).replace(/\B(?=(\d{3})+$)/g, ",");
const files = (number, one = "file", more = "files") => count(number) + " " + (number === 1 ? one : more);

