// SPDX-License-Identifier: MIT
// Windows hands arguments over as UTF-16; a list of names is read as
// UTF-8 and each name becomes UTF-16 for the walk.
#include "arguments.h"

#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

char *utf8_of(const path_char *argument)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, argument, -1, nullptr, 0, nullptr, nullptr);
    char *text = length > 0 ? static_cast<char *>(malloc(static_cast<size_t>(length))) : nullptr;
    if (text != nullptr)
        WideCharToMultiByte(CP_UTF8, 0, argument, -1, text, length, nullptr, nullptr);
    return text;
}

FILE *open_name_list(const path_char *path, bool standard_input, int *error)
{
    if (!standard_input) {
        FILE *list = _wfopen(path, L"rb");
        // Why, in Windows' own words: the open's error code.
        *error = windows_error(GetLastError());
        return list;
    }
    (void)_setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

bool list_text_as_utf8(char **text, size_t *length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(*text);
    const bool little = *length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool big = *length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!little && !big)
        return true;
    const size_t units = (*length - 2) / 2;
    wchar_t *wide = static_cast<wchar_t *>(malloc((units + 1) * sizeof(wchar_t)));
    if (wide == nullptr)
        return false;
    for (size_t i = 0; i < units; ++i) {
        const unsigned char first = bytes[2 + 2 * i];
        const unsigned char second = bytes[3 + 2 * i];
        wide[i] = static_cast<wchar_t>(little ? first | second << 8 : second | first << 8);
    }
    // UTF-8 takes at most 3 bytes for each code unit.
    char *utf8 = static_cast<char *>(malloc(3 * units + 1));
    const int made = utf8 == nullptr || units == 0
                         ? 0
                         : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), utf8,
                                               static_cast<int>(3 * units), nullptr, nullptr);
    free(wide);
    if (utf8 == nullptr)
        return false;
    free(*text);
    *text = utf8;
    *length = static_cast<size_t>(made);
    return true;
}

bool start_name_paths(NamePaths *paths, size_t length)
{
    paths->buffer = static_cast<wchar_t *>(malloc((length + 1) * sizeof(wchar_t)));
    paths->at = 0;
    paths->length = length;
    return paths->buffer != nullptr;
}

// No name takes more code units than its bytes, so that the buffer holds
// every name of the list.
const path_char *name_path(NamePaths *paths, const char *name, size_t length)
{
    wchar_t *path = paths->buffer + paths->at;
    const int units = MultiByteToWideChar(CP_UTF8, 0, name, static_cast<int>(length), path,
                                          static_cast<int>(paths->length - paths->at));
    path[units] = 0;
    paths->at += static_cast<size_t>(units) + 1;
    return path;
}

void free_name_paths(NamePaths *paths)
{
    free(paths->buffer);
    paths->buffer = nullptr;
}
