// SPDX-License-Identifier: MIT
// Wildcards on Windows: cmd passes * and ? to a program as they are typed,
// and each program expands them itself. An argument with either in its last
// part stands for each name there that matches it, as cmd's dir finds them
// (FindFirstFileExW, which also matches the short 8.3 names), leaving out
// what a walk of that folder leaves out, by the walk's own rule
// (left_out_of_walk: . and .., and unless hidden entries are taken, hidden
// entries and the names of left_out_of_folder); each is then a file or a
// folder as if named, except that tolvarin-table reads such a file as its
// walk reads one, so that its output file is left out too.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "file_list.h"
#include "many_files.h"

// Where the last part of a path begins: after its last separator, or after
// the drive of "C:name".
static size_t last_part(const wchar_t *path, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (is_path_separator(path[i]) || (i == 1 && path[i] == L':'))
            start = i + 1;
    }
    return start;
}

bool has_wildcard(const path_char *path)
{
    const size_t length = wcslen(path);
    return wcspbrk(path + last_part(path, length), L"*?") != nullptr;
}

// Calls take with each path that a pattern matches (hidden entries among
// them where take_hidden): its folder part and the name found. The Win32
// error of a search that found nothing (ERROR_FILE_NOT_FOUND where the
// search found only names that are left out); false where take was.
static bool each_match(const wchar_t *pattern, bool take_hidden,
                       bool (*take)(void *, const wchar_t *), void *context, DWORD *none)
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
        const size_t name_length = wcslen(name);
        // The rule's names are ASCII: a lone surrogate's U+FFFD changes none.
        char utf8[3 * MAX_PATH];
        const int utf8_length =
            WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(name_length), utf8,
                                static_cast<int>(sizeof utf8), nullptr, nullptr);
        if (left_out_of_walk(utf8, utf8_length > 0 ? static_cast<size_t>(utf8_length) : 0,
                             (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0, take_hidden))
            continue;
        if (path == nullptr || start + name_length + 1 > capacity) {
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
    } while (kept && FindNextFileW(search, &found) != 0);
    (void)FindClose(search);
    free(path);
    if (kept && !matched)
        *none = ERROR_FILE_NOT_FOUND;
    return kept;
}

// Why a search found nothing, as a row says it: a folder that may not be
// listed is denied access, in Windows' words; else no file matches.
static int unmatched_error(DWORD none)
{
    return none == ERROR_ACCESS_DENIED ? windows_error(none) : kErrorNoMatch;
}

static bool take_none(void * /*unused*/, const wchar_t * /*unused*/)
{
    return true;
}

int no_match_error(const path_char *pattern)
{
    // Whatever it left out, the pattern matched no name it took: only a
    // folder that may not be listed changes the reason.
    DWORD none = 0;
    (void)each_match(pattern, false, take_none, nullptr, &none);
    return unmatched_error(none);
}

struct Expanded {
    path_char **paths;
    bool *matched;
    size_t count, capacity;
};

static bool keep_path_copy(Expanded *into, const wchar_t *path, bool matched)
{
    if (into->count == into->capacity) {
        const size_t grown = into->capacity < 16 ? 16 : 2 * into->capacity;
        path_char **moved =
            static_cast<path_char **>(realloc(into->paths, grown * sizeof(path_char *)));
        if (moved != nullptr)
            into->paths = moved;
        bool *flags = static_cast<bool *>(realloc(into->matched, grown * sizeof(bool)));
        if (flags != nullptr)
            into->matched = flags;
        if (moved == nullptr || flags == nullptr)
            return false;
        into->capacity = grown;
    }
    const size_t length = wcslen(path) + 1;
    path_char *copy = static_cast<path_char *>(malloc(length * sizeof(path_char)));
    if (copy == nullptr)
        return false;
    memcpy(copy, path, length * sizeof(path_char));
    into->matched[into->count] = matched;
    into->paths[into->count++] = copy;
    return true;
}

static bool keep_match(void *expanded, const wchar_t *path)
{
    return keep_path_copy(static_cast<Expanded *>(expanded), path, true);
}

bool expand_wildcards(const path_char *const *arguments, size_t count, bool take_hidden,
                      ExpandedPaths *expanded)
{
    Expanded into = {nullptr, nullptr, 0, 0};
    bool kept = true;
    for (size_t i = 0; kept && i < count; ++i) {
        DWORD none = 0;
        if (!has_wildcard(arguments[i]))
            kept = keep_path_copy(&into, arguments[i], false);
        else
            kept = each_match(arguments[i], take_hidden, keep_match, &into, &none) &&
                   (none == 0 || keep_path_copy(&into, arguments[i], false));
    }
    expanded->paths = into.paths;
    expanded->matched = into.matched;
    expanded->count = into.count;
    return kept;
}

void free_expanded_paths(ExpandedPaths *expanded)
{
    for (size_t i = 0; i < expanded->count; ++i)
        free(expanded->paths[i]);
    free(expanded->paths);
    free(expanded->matched);
    *expanded = ExpandedPaths{};
}
