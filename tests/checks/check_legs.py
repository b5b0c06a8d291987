#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the table of legs, cmake/legs.txt, against CMakePresets.json:
every leg is a preset with configure, build, test and workflow entries,
every configure preset that is not hidden is a leg, a leg names release
files exactly where the release packs it, no preset but the
hidden base names its folder, so that each leg builds in build-<leg> as
cmake/legs.sh takes it, and each leg's build and test presets run side by
side (a job count above one, their own or inherited), so that
`cmake --workflow --preset LEG` does not build or test one at a time.

    check_legs.py --source-dir .
"""

import argparse
import json
import os
import sys

COLUMNS = ["leg", "runs", "ci", "needs", "packages", "release"]
ROLES = {"suite", "extra", "release"}


def legs(path):
    rows = []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = [field.strip() for field in line.split("|")]
            rows.append(dict(zip(COLUMNS, fields + [""] * (len(COLUMNS) - len(fields)))))
            if len(fields) != len(COLUMNS):
                rows[-1]["error"] = "%d columns, not %d" % (len(fields), len(COLUMNS))
    return rows


def inherited(presets, name, *keys):
    """The value at keys of the named preset, or of the first preset it
    inherits from that has one; None where none has."""
    by_name = {p["name"]: p for p in presets}
    todo = [name]
    while todo:
        preset = by_name.get(todo.pop(0), {})
        value = preset
        for key in keys:
            value = value.get(key) if isinstance(value, dict) else None
        if value is not None:
            return value
        parents = preset.get("inherits", [])
        todo += [parents] if isinstance(parents, str) else parents
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.source_dir, "CMakePresets.json")) as f:
        presets = json.load(f)
    rows = legs(os.path.join(args.source_dir, "cmake", "legs.txt"))
    failures = []
    configure = {p["name"]: p for p in presets["configurePresets"]}
    shown = {name for name, p in configure.items() if not p.get("hidden")}
    names = [row["leg"] for row in rows]
    for row in rows:
        name = row["leg"]
        if "error" in row:
            failures.append("leg %s: %s" % (name, row["error"]))
        if name not in shown:
            failures.append("leg %s has no configure preset" % name)
        for kind in ("buildPresets", "testPresets", "workflowPresets"):
            if name not in {p["name"] for p in presets.get(kind, [])}:
                failures.append("leg %s has no entry in %s" % (name, kind))
        for kind, keys in (("buildPresets", ("jobs",)), ("testPresets", ("execution", "jobs"))):
            jobs = inherited(presets.get(kind, []), name, *keys)
            if not isinstance(jobs, int) or jobs < 2:
                failures.append("leg %s: its entry in %s runs one job at a time (jobs: %r)"
                                % (name, kind, jobs))
        if not set(row["runs"].split(",")) <= ROLES:
            failures.append("leg %s runs %r, not some of %s" % (name, row["runs"], sorted(ROLES)))
        packs, makes = "release" in row["runs"].split(","), row["release"] not in ("", "-")
        if packs != makes:
            failures.append("leg %s: %s" % (name, "the release packs it, but it names no release file"
                                            if packs else "it names release files, but the release does not pack it"))
        if row["ci"] not in ("required", "optional"):
            failures.append("leg %s: ci is %r, not required or optional" % (name, row["ci"]))
    for name in sorted(shown - set(names)):
        failures.append("preset %s is no leg in cmake/legs.txt" % name)
    if len(set(names)) != len(names):
        failures.append("a leg is named twice")
    for name, preset in configure.items():
        if "binaryDir" in preset and not preset.get("hidden"):
            failures.append("preset %s names its own folder" % name)
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("ok: %d legs, each a preset: %s" % (len(names), ", ".join(names)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
