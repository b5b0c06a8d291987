// SPDX-License-Identifier: MIT
// The read of a file's first bytes, shared by both walks: by a path in a
// folder's descriptor, leaving out the file that a walk must not read.
#ifndef TOLVARIN_FILE_PREFIX_H
#define TOLVARIN_FILE_PREFIX_H

#include "file_list.h"

// The file that a walk leaves out unread (standard output's), if any.
struct LeftOut {
    bool any;
    FileIdentity file;
};

struct Opener;

// The read of read_file_prefix, of a path in a folder's descriptor
// (kCurrentFolder for a path as given); opener: the walk's thread's, or
// nullptr (files.h).
void read_prefix(Opener *opener, int folder, const path_char *path, bool walked,
                 const LeftOut *left_out, FilePrefix *prefix);

#endif
