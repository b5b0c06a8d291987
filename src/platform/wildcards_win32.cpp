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

bool has_wildcard(const path_char *path)
{
    const size_t length = wcslen(path);
    return wcspbrk(path + last_part(path, length), L"*?") != nullptr;
}

// Calls take with each path that a pattern matches: its folder part and the
// name found. The Win32 error of a search that found nothing (0 where the
// search found only names that are left out); false where take was.
static bool each_match(const wchar_t *pattern, bool (*take)(void *, const wchar_t *), void *context,
                       DWORD *none)
{
    *none = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        *none = GetLastError();
        return true;
    }
    const size_t start = last_part(pattern, wcslen(pattern));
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
        memcpy(path, pattern, start * sizeof(wchar_t));
        memcpy(path + start, name, (name_length + 1) * sizeof(wchar_t));
        matched = true;
        kept = take(context, path);
    } while (kept && FindNextFileW(search, &found));
    (void)FindClose(search);
    free(path);
    if (kept && !matched)
        *none = ERROR_FILE_NOT_FOUND;
    return kept;
}

// Why a search found nothing, as a row says it: a folder that may not be
// listed is denied access, as Windows says; else no file matches.
static int unmatched_error(DWORD none)
{
    return none == ERROR_ACCESS_DENIED ? EACCES : kErrorNoMatch;
}

static bool take_none(void *, const wchar_t *)
{
    return true;
}

int no_match_error(const path_char *pattern)
{
    DWORD none = 0;
    (void)each_match(pattern, take_none, nullptr, &none);
    return unmatched_error(none);
}

static bool add_match(void *list, const wchar_t *path)
{
    return add_path(static_cast<FileList *>(list), path);
}

bool add_argument(FileList *list, const path_char *argument)
{
    if (!has_wildcard(argument))
        return add_path(list, argument);
    DWORD none = 0;
    if (!each_match(argument, add_match, list, &none))
        return false;
    return none == 0 || add_unread_path(list, argument, unmatched_error(none));
}

struct Expanded {
    path_char **paths;
    size_t count, capacity;
};

static bool keep_path_copy(void *expanded, const wchar_t *path)
{
    Expanded *into = static_cast<Expanded *>(expanded);
    if (into->count == into->capacity) {
        const size_t grown = into->capacity < 16 ? 16 : 2 * into->capacity;
        path_char **moved =
            static_cast<path_char **>(realloc(into->paths, grown * sizeof(path_char *)));
        if (moved == nullptr)
            return false;
        into->paths = moved;
        into->capacity = grown;
    }
    const size_t length = wcslen(path) + 1;
    path_char *copy = static_cast<path_char *>(malloc(length * sizeof(path_char)));
    if (copy == nullptr)
        return false;
    memcpy(copy, path, length * sizeof(path_char));
    into->paths[into->count++] = copy;
    return true;
}

bool expand_wildcards(const path_char *const *arguments, size_t count, path_char ***paths,
                      size_t *path_count)
{
    Expanded expanded = {nullptr, 0, 0};
    bool kept = true;
    for (size_t i = 0; kept && i < count; ++i) {
        DWORD none = 0;
        if (!has_wildcard(arguments[i]))
            kept = keep_path_copy(&expanded, arguments[i]);
        else
            kept = each_match(arguments[i], keep_path_copy, &expanded, &none) &&
                   (none == 0 || keep_path_copy(&expanded, arguments[i]));
    }
    *paths = expanded.paths;
    *path_count = expanded.count;
    return kept;
}

void free_paths(path_char **paths, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        free(paths[i]);
    free(paths);
}
