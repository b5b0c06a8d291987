// SPDX-License-Identifier: MIT
// tolvarin-table's options, as GNU tools take them, and the names of
// --files-from.
#ifndef TOLVARIN_TABLE_OPTIONS_H
#define TOLVARIN_TABLE_OPTIONS_H

#include <stddef.h>

#include "arguments.h"
#include "glob.h"

struct Options {
    bool csv, json;
    unsigned jobs;  // 0: one per processor
    bool null;
    bool quiet;   // no summary
    bool hidden;  // WalkOptions' hidden, depth_limited and max_depth
    bool depth_limited;
    unsigned max_depth;
    // The lists of --files-from, in order, and the names that they give.
    const path_char **lists;
    size_t list_count, list_capacity;
    const path_char **listed;
    size_t listed_count, listed_capacity;
    // The paths as given, and the globs.
    const path_char **paths;
    size_t path_count, path_capacity;
    Glob *globs;
    size_t glob_count, glob_capacity;
};

enum { kParsed = -1 };

// Reads the command line into options; kParsed, or the exit status (after
// --help, --version or a usage error).
int parse_arguments(int argc, path_char **argv, Options *options);

// The names that each --files-from gives in turn, each ended by a newline
// (or NUL with -0), into listed: each is taken as an argument is, but
// opened as a walk opens a file. The buffer and name_paths hold them; false
// where a list could not be read or is no list of lines without -0 (said on
// standard error).
bool read_names_from(Options *options, char **buffer, NamePaths *name_paths);

void free_options(Options *options);

#endif
