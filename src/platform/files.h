// SPDX-License-Identifier: MIT
// What each platform does with files, one file each (files_posix.cpp,
// files_win32.cpp): open, ask and read a file, tell whether a path is a
// folder, give a path's name in bytes, and list a folder for either walk.
#ifndef TOLVARIN_FILES_H
#define TOLVARIN_FILES_H

#include <stddef.h>

#include "file_list.h"

// What asking a file found: its type, its size and (POSIX) its identity.
struct FileFacts {
    bool regular, folder;
    unsigned long long size;
    FileIdentity identity;  // POSIX only: Windows asks the handle (file_identity)
};

// The folder that paths given as they are open in.
extern const int kCurrentFolder;

// A walk's thread's own descriptors of folders (walk_nodes.h): where
// descriptors run short, it gives one back and the open is tried again.
struct Opener;

// Opens a file for reading, in a folder's descriptor (or kCurrentFolder);
// a walked one without waiting, so that a FIFO put in a file's place never
// hangs the read, and so that a device put in its place is never opened.
// A descriptor, or -1 with the reason in error. opener: the walk's thread's
// (nullptr for the whole list's).
int open_file(Opener *opener, int folder, const path_char *path, bool walked, int *error);
// Asks an open file, or a path in a folder; 0, or -1 with errno set.
int file_facts(int file, FileFacts *facts);
int path_facts(int folder, const path_char *path, FileFacts *facts);
// One read; what it gave, or -1 with errno set.
long read_bytes(int file, unsigned char *bytes, size_t length);
void close_file(int file);
// The identity of an open file that file_facts asked.
bool file_identity(int file, const FileFacts *facts, FileIdentity *identity);

// Whether a path is a folder (following links).
bool is_folder(const path_char *path);
// The name of a path as given, in bytes (WTF-8 on Windows), newly allocated.
char *name_of(const path_char *path, size_t length, size_t *name_length);
// Why an entry gave no report, in the platform's own words where it has
// any (Windows'), else nullptr.
const char *platform_error_text(int error);

#endif
