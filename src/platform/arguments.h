// SPDX-License-Identifier: MIT
// The programs' arguments and lists of names as each platform takes them
// (arguments_posix.cpp, arguments_win32.cpp): bytes on POSIX, UTF-16 on
// Windows.
#ifndef TOLVARIN_ARGUMENTS_H
#define TOLVARIN_ARGUMENTS_H

#include <stddef.h>
#include <stdio.h>

#include "platform.h"

// An argument in UTF-8, newly allocated; nullptr where memory ran out.
char *utf8_of(const path_char *argument);

// Opens a list of names to read as bytes: the file, or standard input;
// where it cannot, nullptr and in error why (an error_text value).
FILE *open_name_list(const path_char *path, bool standard_input, int *error);

// A list of names as UTF-8: on Windows, one that begins with a UTF-16
// byte-order mark (Notepad's "Unicode", PowerShell 5's >) is UTF-16, which
// text becomes, newly allocated; elsewhere, and any other list, as it is.
// False where memory ran out (text is kept).
bool list_text_as_utf8(char **text, size_t *length);

// The names of a list (UTF-8, each ended by a zero) as paths: on POSIX the
// names themselves; on Windows UTF-16 copies in a buffer of their own.
struct NamePaths {
    path_char *buffer;
    size_t at, length;  // Windows: the buffer's units used, and the list's bytes
};
// Makes room for a list of length bytes; false where memory ran out.
bool start_name_paths(NamePaths *paths, size_t length);
const path_char *name_path(NamePaths *paths, const char *name, size_t length);
void free_name_paths(NamePaths *paths);

#endif
