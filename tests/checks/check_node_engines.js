// SPDX-License-Identifier: MIT
// Says whether the node that runs it meets what every package in an npm lock
// file declares in engines.node, so that configure and the install step can
// reject a node too old for the page tests with the reason instead of
// letting them fail later.
//
//   node check_node_engines.js package-lock.json
//   node check_node_engines.js --test      (its own table of cases)
//
// Exit 0: it meets every range. Exit 1, with one line that names the
// package, its range and this node: it does not, or a range is of a form not
// understood here. Ranges understood: comparators >=, >, <=, <, = or none
// before a version of one to three numbers, several joined by spaces (all
// must hold), alternatives joined by "||", and "*". Others (^, ~, x-ranges,
// hyphen ranges) count as not met, so that nothing passes unchecked.
// Written in old JavaScript, so that a node too old still runs it and says so.
"use strict";
var fs = require("fs");

function numbers(text) {
  var parts = text.split(".");
  var result = [];
  for (var i = 0; i < 3; ++i) {
    var part = i < parts.length ? parts[i] : "0";
    if (!/^[0-9]+$/.test(part)) return null;
    result.push(parseInt(part, 10));
  }
  return parts.length <= 3 ? result : null;
}

function compare(a, b) {
  for (var i = 0; i < 3; ++i) {
    if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// true, false, or null where the comparator is not understood.
function meetsComparator(version, comparator) {
  var match = /^(>=|<=|>|<|=)?v?([0-9.]+)$/.exec(comparator);
  var wanted = match && numbers(match[2]);
  if (!wanted) return null;
  var order = compare(version, wanted);
  switch (match[1] || "=") {
    case ">=": return order >= 0;
    case ">": return order > 0;
    case "<=": return order <= 0;
    case "<": return order < 0;
    default: return order === 0;
  }
}

function meetsRange(version, range) {
  var alternatives = range.split("||");
  var understood = true;
  for (var i = 0; i < alternatives.length; ++i) {
    var comparators = alternatives[i].trim().replace(/(>=|<=|>|<|=)\s+/g, "$1").split(/\s+/);
    var all = true;
    for (var j = 0; j < comparators.length; ++j) {
      if (comparators[j] === "*" || comparators[j] === "") continue;
      var met = meetsComparator(version, comparators[j]);
      if (met === null) understood = false;
      if (met !== true) all = false;
    }
    if (all) return true;
  }
  return understood ? false : null;
}

// --test: ranges and versions, and whether the one meets the other (null:
// a form not understood, which counts as not met).
var CASES = [
  [">=18", "18.20.4", true], [">=18", "17.9.1", false], [">=18", "20.20.2", true],
  [">= 20.1", "20.0.9", false], [">=18.19.1", "18.19.0", false], [">=4", "4.0.0", true],
  [">14 <20", "18.20.4", true], [">14 <20", "20.0.0", false], [">14 <20", "14.0.0", false],
  ["<=18.20.4", "18.20.4", true], ["18", "18.0.0", true], ["=18.20.4", "18.20.5", false],
  [">=22 || >=18.17 <19", "18.20.4", true], [">=22 || 16", "18.20.4", false],
  ["*", "0.10.0", true], ["^18", "18.20.4", null], ["~18.1", "18.1.0", null],
  [">=18.x", "18.20.4", null], ["18 - 20", "19.0.0", null],
];

function selfTest() {
  var failed = 0;
  for (var i = 0; i < CASES.length; ++i) {
    var got = meetsRange(numbers(CASES[i][1]), CASES[i][0]);
    if (got !== CASES[i][2]) {
      console.log("FAIL " + JSON.stringify(CASES[i][0]) + " for " + CASES[i][1] + ": " + got +
                  ", not " + CASES[i][2]);
      ++failed;
    }
  }
  console.log(failed ? failed + " of " + CASES.length + " cases failed" : CASES.length + " cases hold");
  return failed ? 1 : 0;
}

function main(argv) {
  if (argv.length === 1 && argv[0] === "--test") return selfTest();
  if (argv.length !== 1) {
    console.log("usage: node check_node_engines.js package-lock.json | --test");
    return 2;
  }
  var lock = JSON.parse(fs.readFileSync(argv[0], "utf8"));
  var version = numbers(process.versions.node);
  var packages = lock.packages || {};
  for (var path in packages) {
    var range = packages[path].engines && packages[path].engines.node;
    if (!range) continue;
    var name = path.replace(/^.*node_modules\//, "") + " " + (packages[path].version || "");
    name = name.trim();
    var met = meetsRange(version, range);
    if (met !== true) {
      console.log("node " + process.version + " (" + process.execPath + ") " +
                  (met === null ? "cannot be checked against" : "does not meet") +
                  " the node that " + name + " needs, " + range);
      return 1;
    }
  }
  return 0;
}

process.exitCode = main(process.argv.slice(2));
