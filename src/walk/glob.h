// SPDX-License-Identifier: MIT
// The globs that choose a walk's files, as fd and rg take them: a glob
// without "/" matches the last part of a name, one with "/" the whole path
// inside the walked folder; "*" any characters but "/", "?" one, "**" as a
// whole part any number of parts, "[abc]" "[a-z]" "[!a]" one of a set (or
// not), "{a,b}" either, "\" the next character as it is; a "/" at the end
// matches folders only, one at the start only anchors. Characters are
// UTF-8's (a byte that is not UTF-8 is one of its own), matched as they are
// or ignoring case. "!" at the start leaves out what the rest matches.
#ifndef TOLVARIN_GLOB_H
#define TOLVARIN_GLOB_H

#include <stddef.h>

#include "platform.h"

// What separates the parts of the paths that globs are matched against, as
// the walk joins them: the platform's separator.
constexpr char kGlobPathSeparator = kSeparator;

struct Glob {
    char **alternatives;  // the glob with each {a,b} taken apart, each ended by a zero
    size_t alternative_count;
    bool leaves_out;    // it began with "!"
    bool ignore_case;   // letters of any case match (--iglob; Windows)
    bool anchored;      // it holds a "/": matched against the whole path
    bool folders_only;  // it ended with "/"
};

// Where a glob is not valid: its character (from 1, of the glob as given)
// and what is wrong there.
struct GlobFault {
    size_t position;
    const char *problem;
};

// Makes a glob of the length bytes of text; false where it is not valid
// (fault says why) or memory ran out (fault's problem "out of memory").
bool compile_glob(const char *text, size_t length, bool ignore_case, Glob *glob, GlobFault *fault);
void free_glob(Glob *glob);

// Whether a glob matches an entry: path is its path inside the walked
// folder, its parts joined by kGlobPathSeparator; folder whether it is one.
bool glob_matches(const Glob *glob, const char *path, size_t length, bool folder);

// Whether globs leave out a walked entry: the last glob that matches it
// decides (one with "!" leaves it out); where none matches, a file is left
// out if any glob takes files, a folder never.
bool globs_leave_out(const Glob *globs, size_t count, const char *path, size_t length, bool folder);

#endif
