// SPDX-License-Identifier: MIT
// POSIX (and WebAssembly): names are bytes, "/" joins them, and a walked
// folder is listed and read through its descriptor.
#ifndef TOLVARIN_PLATFORM_POSIX_H
#define TOLVARIN_PLATFORM_POSIX_H

#include <stddef.h>
#include <stdio.h>

// File names as the system hands them over: bytes.
typedef char path_char;

// The programs' entry point, which takes the names as path_char.
#define program_main main

// The separator that joins a folder's name to an entry's; \ is a byte of
// a name like any other.
static const char kSeparator = '/';
constexpr bool kBackslashSeparates = false;

template <typename Char>
inline bool is_path_separator(Char c)
{
    return c == '/';
}

// Whether a folder's part needs the separator before an entry's name: not
// where it already ends in one ("data/" is never doubled).
template <typename Char>
inline bool needs_separator(const Char *folder, size_t length)
{
    return length == 0 || !is_path_separator(folder[length - 1]);
}

inline FILE *open_for_binary_read(const path_char *name)
{
    return fopen(name, "rb");
}

// Lines end in LF alone.
constexpr bool kLinesEndInCrLf = false;
// Only "-" begins an option.
constexpr bool kSlashQuestionIsHelp = false;
// Names match as they are, case and all: --iglob asks to ignore case.
constexpr bool kGlobsIgnoreCase = false;
// How tolvarin-table's help says that the text table shows names (as
// escaped_name writes them).
#define TOLVARIN_NAMES_HELP                                                                        \
    "Names in the text table and on standard error: each byte that is not UTF-8\n"                 \
    "as \\xNN, a control character as \\x1B and the like, a bidirectional control\n"               \
    "as \\u202E and the like, \\ as \\\\. The CSV and JSON give U+FFFD for such bytes.\n"

// What the walk keeps of a folder to open it again: its identity, as its
// lister first opened it (each thread opens the folders it lists and reads
// with descriptors of its own, and checks that a folder opened again by its
// path is the one that was listed).
struct FolderPlace {
    unsigned long long device, inode;
    bool identified;
};
// Nothing beyond the entry's name.
struct ItemPlace {
    char unused;
};

#endif
