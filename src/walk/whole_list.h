// SPDX-License-Identifier: MIT
// What the whole list's platform listing (list_folder, in files_posix.cpp
// and files_win32.cpp) adds to: the list's entries and its stack of
// folders still to list.
#ifndef TOLVARIN_WHOLE_LIST_H
#define TOLVARIN_WHOLE_LIST_H

#include "file_list.h"

// A folder still to be listed: its name and its path, kept in the list's
// buffers. Folders are listed one at a time from this stack, not by
// recursion, so that no depth of folders can overflow the call stack, and
// one folder at a time is open.
struct Folder {
    size_t name, name_length;
    size_t path, path_length;
};

struct FolderStack {
    Folder *folders;
    size_t count, capacity;
};

// Adds an entry: its name (in bytes), the name as shown and its sort key,
// and the path to open. False where memory ran out.
bool add_entry(FileList *list, const char *name, size_t name_length, const path_char *path,
               size_t length, EntryKind kind, int error);
bool push_folder(FolderStack *stack, FileList *list, const char *name, size_t name_length,
                 const path_char *path, size_t length);

// Lists one folder: its files become entries, its subfolders go on the
// stack. False where memory ran out.
bool list_folder(FileList *list, FolderStack *stack, const Folder *folder);

#endif
