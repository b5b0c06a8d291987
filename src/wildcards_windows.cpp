// SPDX-License-Identifier: MIT
// Wildcards on Windows: cmd passes * and ? to a program as they are typed,
// and each program expands them itself. An argument with either in its last
// part stands for each name there that matches it, as cmd's dir finds them
// (FindFirstFileExW, which also matches the short 8.3 names, and leaves out
// hidden entries and . and ..); each is then a named file or folder.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "file_list.h"

// Where the last part of a path begins: after its last separator, or after
// the drive of "C:name".
static size_t last_part(const wchar_t *path, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == L'\\' || path[i] == L'/' || (i == 1 && path[i] == L':'))
            start = i + 1;
    }
    return start;
}

bool add_argument(FileList *list, const path_char *argument)
{
    const size_t length = wcslen(argument);
    const size_t start = last_part(argument, length);
    if (wcspbrk(argument + start, L"*?") == nullptr)
        return add_path(list, argument);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(argument, FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return add_unread_path(list, argument,
                               error == ERROR_ACCESS_DENIED ? EACCES : kErrorNoMatch);
    }
    // Each match as the argument's folder part and the name found.
    wchar_t *path = nullptr;
    size_t capacity = 0;
    bool kept = true;
    bool matched = false;
    do {
        const wchar_t *name = found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0 || wcscmp(name, L".") == 0 ||
            wcscmp(name, L"..") == 0)
            continue;
        const size_t name_length = wcslen(name);
        if (start + name_length + 1 > capacity) {
            capacity = start + name_length + 1;
            wchar_t *grown = static_cast<wchar_t *>(realloc(path, capacity * sizeof(wchar_t)));
            if (grown == nullptr) {
                kept = false;
                break;
            }
            path = grown;
        }
        memcpy(path, argument, start * sizeof(wchar_t));
        memcpy(path + start, name, (name_length + 1) * sizeof(wchar_t));
        matched = true;
        kept = add_path(list, path);
    } while (kept && FindNextFileW(search, &found));
    (void)FindClose(search);
    free(path);
    if (kept && !matched)
        kept = add_unread_path(list, argument, kErrorNoMatch);
    return kept;
}
