// SPDX-License-Identifier: MIT
// The read of a file's first bytes: by a path in a folder's descriptor,
// leaving out the file that a walk must not read.
#ifndef TOLVARIN_FILE_PREFIX_H
#define TOLVARIN_FILE_PREFIX_H

#include "file_list.h"

// The file that a walk leaves out unread (standard output's), if any.
struct LeftOut {
    bool any;
    FileIdentity file;
};

struct Opener;

// Opens a file, asks its size, reads its first bytes up to the record's
// end in one read, and closes it: of a path in a folder's descriptor
// (kCurrentFolder for a path as given); opener: the walk's thread's, or
// nullptr (files.h). A walked file must be a regular file, opened without
// waiting (a FIFO put in its place never hangs the read), and must give as
// many bytes as its size says. The size is known where it could be asked:
// for a regular file, even one that could not be opened or read; not for a
// missing file, a link that leads nowhere or a folder.
void read_prefix(Opener *opener, int folder, const path_char *path, bool walked,
                 const LeftOut *left_out, FilePrefix *prefix);

#endif
