// SPDX-License-Identifier: MIT
// Files on Windows: folders listed with FindFirstFileExW and files opened
// with CreateFileW, each by its whole path in UTF-16; names read as WTF-8.
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

#include "buffers.h"
#include "many_files.h"
#include "walk_nodes.h"

// UTF-16 as WTF-8: UTF-8, but for a lone surrogate, which keeps the three
// bytes that UTF-8 would give it, so that the name shows it as U+FFFD.
// Writes at most 3 bytes per code unit; returns the length.
static size_t wtf8_of(const wchar_t *text, size_t length, char *out)
{
    size_t at = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const unsigned code_point = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00U);
            out[at++] = static_cast<char>(0xF0 | code_point >> 18);
            out[at++] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
            out[at++] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
            out[at++] = static_cast<char>(0x80 | (code_point & 0x3F));
        } else if (unit < 0x80) {
            out[at++] = static_cast<char>(unit);
        } else if (unit < 0x800) {
            out[at++] = static_cast<char>(0xC0 | unit >> 6);
            out[at++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out[at++] = static_cast<char>(0xE0 | unit >> 12);
            out[at++] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out[at++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return at;
}

// The error value of a Windows error of a listing or an open: its code,
// whose words the system gives (platform_error_text).
static int errno_of(DWORD error)
{
    return windows_error(error);
}

bool is_folder(const path_char *path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

char *name_of(const path_char *path, size_t length, size_t *name_length)
{
    char *name = static_cast<char *>(malloc(3 * length + 1));
    if (name != nullptr)
        *name_length = wtf8_of(path, length, name);
    return name;
}

const int kCurrentFolder = -1;  // Windows opens by whole paths

// Through CreateFileW, which says why it failed: a file that another
// program holds open without sharing it is not one of denied access.
int open_file(Opener * /*unused*/, int /*unused*/, const path_char *path, bool /*unused*/,
              int *error)
{
    const HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = errno_of(GetLastError());
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        *error = errno;
        (void)CloseHandle(file);
    }
    return descriptor;
}

static void take_facts(const struct _stat64 *info, FileFacts *facts)
{
    facts->regular = (info->st_mode & S_IFMT) == S_IFREG;
    facts->folder = (info->st_mode & S_IFMT) == S_IFDIR;
    facts->size = static_cast<unsigned long long>(info->st_size);
    facts->identity = FileIdentity{};
}

int file_facts(int file, FileFacts *facts)
{
    struct _stat64 info;
    if (_fstat64(file, &info) != 0)
        return -1;
    take_facts(&info, facts);
    return 0;
}

int path_facts(int /*unused*/, const path_char *path, FileFacts *facts)
{
    struct _stat64 info;
    if (_wstat64(path, &info) != 0)
        return -1;
    take_facts(&info, facts);
    return 0;
}

long read_bytes(int file, unsigned char *bytes, size_t length)
{
    return _read(file, bytes, static_cast<unsigned>(length));
}

void close_file(int file)
{
    (void)_close(file);
}

// _fstat64 gives no file index: the handle's information does.
static bool handle_identity(HANDLE file, FileIdentity *identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || file == nullptr || GetFileType(file) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(file, &info) == 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->index =
        static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool file_identity(int file, const FileFacts * /*unused*/, FileIdentity *identity)
{
    // The C library keeps a descriptor's handle as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32's handles are pointers
    return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(file)), identity);
}

bool standard_output_identity(FileIdentity *identity)
{
    return handle_identity(GetStdHandle(STD_OUTPUT_HANDLE), identity);
}

// The system's message for a Windows error code, in UTF-8 with no line end
// (as cmd's own commands show it, in the user's language), into text of
// room bytes; false where the system has none.
static bool system_message(DWORD code, char *text, size_t room)
{
    wchar_t message[512];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       message, sizeof message / sizeof message[0], nullptr);
    while (length != 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                           message[length - 1] == L' '))
        --length;
    if (length == 0)
        return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text,
                                          static_cast<int>(room) - 1, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    text[bytes] = '\0';
    return true;
}

// The messages given so far, each kept for the rest of the run, as a row's
// text is written after it is asked for; the few codes that a run meets
// fit, and past them the last is written again. The writer's thread alone
// asks for them.
struct KeptMessage {
    int error;
    char text[1024];
};
enum { kKeptMessages = 16 };
static KeptMessage kept_messages[kKeptMessages];
static size_t kept_message_count;

// In Windows' own words: the system's message for its error code.
const char *platform_error_text(int error)
{
    if (error < kErrorWindows)
        return nullptr;
    for (size_t i = 0; i < kept_message_count; ++i) {
        if (kept_messages[i].error == error)
            return kept_messages[i].text;
    }
    KeptMessage *kept = &kept_messages[kept_message_count < kKeptMessages ? kept_message_count++
                                                                          : kKeptMessages - 1];
    kept->error = error;
    const DWORD code = static_cast<DWORD>(error - kErrorWindows);
    if (!system_message(code, kept->text, sizeof kept->text))
        (void)snprintf(kept->text, sizeof kept->text, "Windows error %lu",
                       static_cast<unsigned long>(code));
    return kept->text;
}

// A walked folder's whole path, with its separator, as the part before its
// entries' names: each node keeps only its own part in UTF-16 (the path
// given, or its name), so that memory grows with the depth, not with its
// square; the path is laid from the folders it is in, from the top down.
static bool lay_whole_path(const WalkFolder *folder, Joined<wchar_t> *path)
{
    size_t length = 0;
    for (const WalkFolder *up = folder; up != nullptr; up = up->parent)
        length += up->place.wide_prefix_length;
    if (!reserve(&path->text, &path->capacity, length + 2))
        return false;
    size_t at = length;
    for (const WalkFolder *up = folder; up != nullptr; up = up->parent) {
        at -= up->place.wide_prefix_length;
        memcpy(path->text + at, up->place.wide, up->place.wide_prefix_length * sizeof(wchar_t));
    }
    path->folder_length = path->length = length;
    path->text[length] = 0;
    return true;
}

bool list_walk_folder(Walk *walk, Opener * /*unused*/, WalkFolder *folder)
{
    Joined<wchar_t> pattern = {};
    bool kept = lay_whole_path(folder, &pattern) && end_joined(&pattern, L"*", 1);
    if (!kept) {
        free(pattern.text);
        return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(pattern.text, FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    free(pattern.text);
    folder->place.wide_length = folder->place.wide_prefix_length;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            folder->error = errno_of(error);
        return true;
    }
    do {
        const size_t length = wcslen(found.cFileName);
        char utf8[3 * MAX_PATH];
        const size_t utf8_length = wtf8_of(found.cFileName, length, utf8);
        const DWORD attributes = found.dwFileAttributes;
        if (left_out_of_walk(utf8, utf8_length, (attributes & FILE_ATTRIBUTE_HIDDEN) != 0,
                             walk->hidden))
            continue;
        const bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if (left_out_by_globs(walk, folder, utf8, utf8_length, is_folder))
            continue;
        kept = add_item(folder, utf8, utf8_length, is_folder ? kItemFolder : kItemFile) &&
               reserve(&folder->place.wide, &folder->place.wide_capacity,
                       folder->place.wide_length + length + 1);
        if (!kept)
            break;
        WalkItem *item = &folder->items[folder->count - 1];
        item->place.wide_at = folder->place.wide_length;
        item->place.wide_length = length;
        memcpy(folder->place.wide + folder->place.wide_length, found.cFileName,
               length * sizeof(wchar_t));
        folder->place.wide_length += length;
        folder->place.wide[folder->place.wide_length++] = 0;
    } while (FindNextFileW(search, &found) != 0);
    (void)FindClose(search);
    return kept;
}

// Reads an item: in its folder, whose whole path is laid in path (nullptr
// where memory ran out), or as given.
static void read_item(const Walk *walk, WalkFolder *folder, WalkItem *item, Joined<wchar_t> *path,
                      FilePrefix *prefix)
{
    if (!folder->named &&
        (path == nullptr ||
         !end_joined(path, folder->place.wide + item->place.wide_at, item->place.wide_length))) {
        memset(prefix, 0, sizeof *prefix);
        prefix->error = ENOMEM;
    } else if (folder->named && has_wildcard(folder->place.wide + item->place.wide_at)) {
        // A pattern that expand_wildcards kept: it matched no name.
        memset(prefix, 0, sizeof *prefix);
        prefix->error = no_match_error(folder->place.wide + item->place.wide_at);
    } else {
        // A named file is opened as given; a walked one in its folder.
        read_prefix(nullptr, kCurrentFolder,
                    folder->named ? folder->place.wide + item->place.wide_at : path->text,
                    item->type == kItemFile, &walk->left_out, prefix);
    }
}

void read_items(const Walk *walk, Opener * /*unused*/, WalkFolder *folder, size_t first, size_t end)
{
    Joined<wchar_t> path = {};
    const bool laid = folder->named || lay_whole_path(folder, &path);
    for (size_t i = first; i < end; ++i) {
        WalkItem *item = &folder->items[i];
        if (item->type == kItemFolder)
            continue;
        FilePrefix prefix;
        read_item(walk, folder, item, laid ? &path : nullptr, &prefix);
        keep_item_prefix(item, &prefix);
    }
    free(path.text);
}

// Its node keeps its own name, in bytes and in UTF-16.
WalkFolder *make_subfolder(Walk *walk, WalkFolder *folder, const WalkItem *item)
{
    return make_folder(walk, folder, item->name, item->name_length,
                       folder->place.wide + item->place.wide_at, item->place.wide_length);
}

void clear_place(FolderPlace * /*unused*/) {}

bool keep_place(FolderPlace *place, const path_char *path, size_t path_length)
{
    Joined<wchar_t> wide = {};
    const bool kept = begin_joined(&wide, path, path_length) &&
                      reserve(&place->wide, &place->wide_capacity, wide.folder_length + 1);
    if (kept) {
        memcpy(place->wide, wide.text, wide.folder_length * sizeof(wchar_t));
        place->wide_length = place->wide_prefix_length = wide.folder_length;
    }
    free(wide.text);
    return kept;
}

void free_place(FolderPlace *place, bool /*unused*/)
{
    free(place->wide);
}

void set_named_place(FolderPlace *place)
{
    place->wide_length = place->wide_prefix_length = 0;
}

bool keep_named_place(WalkFolder *named, const path_char *path, size_t length)
{
    FolderPlace *place = &named->place;
    if (!reserve(&place->wide, &place->wide_capacity, place->wide_length + length + 1))
        return false;
    WalkItem *item = &named->items[named->count - 1];
    item->place.wide_at = place->wide_length;
    item->place.wide_length = length;
    memcpy(place->wide + place->wide_length, path, length * sizeof(wchar_t));
    place->wide_length += length;
    place->wide[place->wide_length++] = 0;
    return true;
}

// Windows opens by whole paths: a thread keeps no descriptors of folders,
// and its handles do not run short.
struct Opener {
    char unused;
};

size_t free_descriptors()
{
    return static_cast<size_t>(kMostThreads) * kLeastDescriptors;
}

bool own_descriptor_table()
{
    return false;
}

Opener *start_opener(size_t /*unused*/)
{
    return static_cast<Opener *>(calloc(1, sizeof(Opener)));
}

void end_opener(Opener *opener)
{
    free(opener);
}
