// SPDX-License-Identifier: MIT
// tolvarin-table's options, as GNU tools take them, and the names of
// --files-from.
#ifndef TOLVARIN_TABLE_OPTIONS_H
#define TOLVARIN_TABLE_OPTIONS_H

#include <stddef.h>

#include "arguments.h"

struct Options {
    bool csv, json;
    unsigned jobs;  // 0: one per processor
    bool null;
    const path_char *files_from;
    // The paths, and the globs in UTF-8, as given.
    const path_char **paths;
    size_t path_count, path_capacity;
    char **globs;
    size_t glob_count, glob_capacity;
};

enum { kParsed = -1 };

// Reads the command line into options; kParsed, or the exit status (after
// --help, --version or a usage error).
int parse_arguments(int argc, path_char **argv, Options *options);

// The names that --files-from gives, each ended by a newline (or NUL with
// -0), added to the paths as if each were an argument. The buffer and
// name_paths hold them; false where the list could not be read (said on
// standard error).
bool read_names_from(Options *options, char **buffer, NamePaths *name_paths);

void free_options(Options *options);

#endif
