// SPDX-License-Identifier: MIT
// Windows: names are UTF-16 (WTF-8 once read as bytes), "\\" joins them and
// either separator ends a folder's part, and a walked folder is listed and
// read by whole paths.
#ifndef TOLVARIN_PLATFORM_WIN32_H
#define TOLVARIN_PLATFORM_WIN32_H

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <wchar.h>

// File names as the system hands them over: UTF-16, so that a name outside
// the ANSI code page still opens.
typedef wchar_t path_char;

// wmain takes the file names as UTF-16.
#define program_main wmain

static const char kSeparator = '\\';
// \ separates the parts of a path, and no name holds one.
constexpr bool kBackslashSeparates = true;

// Either separator, in bytes or in UTF-16.
template <typename Char>
inline bool is_path_separator(Char c)
{
    return c == '/' || c == '\\';
}

// Whether a folder's part needs the separator before an entry's name: not
// where it already ends in one ("E:\\" is never doubled) or is a drive
// alone ("C:", that drive's current folder).
template <typename Char>
inline bool needs_separator(const Char *folder, size_t length)
{
    if (length == 0)
        return true;
    const Char last = folder[length - 1];
    return !is_path_separator(last) && !(length == 2 && last == ':');
}

inline FILE *open_for_binary_read(const path_char *name)
{
    return _wfopen(name, L"rb");
}

// A Windows error code as an error value, past every errno value, so that
// error_text gives the system's own message for it.
constexpr int kErrorWindows = 1 << 16;
inline int windows_error(unsigned long code)
{
    return code < 0x10000 ? kErrorWindows + static_cast<int>(code) : EIO;
}

// Every line to a file or a pipe ends in CR LF, as Windows text does.
constexpr bool kLinesEndInCrLf = true;
// cmd's programs give their usage for /?.
constexpr bool kSlashQuestionIsHelp = true;
// -g ignores case, as Windows' own matching of names (dir's) does.
constexpr bool kGlobsIgnoreCase = true;
// How tolvarin-table's help says that the text table shows names (as
// escaped_name writes them).
#define TOLVARIN_NAMES_HELP                                                                        \
    "Names in the text table and on standard error: as typed, each \\ as it is;\n"                 \
    "a control character, a bidirectional control or a lone surrogate as <U+202E>\n"               \
    "and the like, which no Windows name can hold. The CSV and JSON give U+FFFD\n"                 \
    "for a lone surrogate.\n"

// What the walk keeps of a folder to list it and read its files: its path
// with the separator, then its entries' names, in UTF-16.
struct FolderPlace {
    wchar_t *wide;
    size_t wide_length, wide_capacity, wide_prefix_length;
};
// An entry's name in UTF-16, in its folder's wide text.
struct ItemPlace {
    size_t wide_at, wide_length;
};

#endif
