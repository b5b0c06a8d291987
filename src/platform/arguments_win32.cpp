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

FILE *open_name_list(const path_char *path, bool standard_input)
{
    if (!standard_input)
        return _wfopen(path, L"rb");
    (void)_setmode(_fileno(stdin), _O_BINARY);
    return stdin;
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
const path_char *name_path(NamePaths *paths, char *name, size_t length)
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
