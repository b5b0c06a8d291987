// SPDX-License-Identifier: MIT
// Says whether the node that runs it is new enough for every package in an
// npm lock file (engines.node), so that configure and the install step
// reject a node too old for the page tests with the reason, not a failure
// later. The lock's ranges are all ">=VERSION"; any other form counts as
// not met, so that nothing passes unchecked. Old JavaScript, so that a
// node too old still runs it and says so.
//
//   node check_node_engines.js package-lock.json   (exit 0, or 1 with one line)
//   node check_node_engines.js --test              (its own table of cases)
"use strict";
var fs = require("fs");

// true or false; null for a range not of the form ">=1", ">=1.2" or ">=1.2.3".
function meets(version, range) {
  var match = /^>=\s*v?([0-9]+(\.[0-9]+){0,2})$/.exec(range.trim());
  if (!match) return null;
  var wanted = match[1].split("."), have = version.split(".");
  for (var i = 0; i < wanted.length; ++i) {
    if (Number(have[i]) !== Number(wanted[i])) return Number(have[i]) > Number(wanted[i]);
  }
  return true;
}

var CASES = [[">=18", "18.20.4", true], [">=18", "17.9.1", false], [">=18", "20.20.2", true],
             [">= 18.19.1", "18.19.0", false], [">=4", "4.0.0", true], ["^18", "18.20.4", null],
             [">=18 <20", "18.20.4", null], [">=22 || >=18", "18.20.4", null]];

function main(argv) {
  if (argv[0] === "--test") {
    var failed = CASES.filter(function (c) { return meets(c[1], c[0]) !== c[2]; });
    failed.forEach(function (c) { console.log("FAIL " + c[0] + " for " + c[1]); });
    console.log(failed.length ? failed.length + " cases failed" : CASES.length + " cases hold");
    return failed.length ? 1 : 0;
  }
  var packages = JSON.parse(fs.readFileSync(argv[0], "utf8")).packages || {};
  for (var path in packages) {
    var range = packages[path].engines && packages[path].engines.node;
    if (!range) continue;
    var met = meets(process.versions.node, range);
    if (met !== true) {
      var name = (path.replace(/^.*node_modules\//, "") + " " + (packages[path].version || "")).trim();
      console.log("node " + process.version + " (" + process.execPath + ") " +
                  (met === null ? "cannot be checked against" : "does not meet") +
                  " the node that " + name + " needs, " + range);
      return 1;
    }
  }
  return 0;
}

process.exitCode = main(process.argv.slice(2));
