// SPDX-License-Identifier: MIT
#include "file_list.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include "many_files.h"

// Grows a buffer of items to hold at least needed of them, doubling it.
template <typename Item>
static bool reserve(Item **items, size_t *capacity, size_t needed)
{
    if (needed <= *capacity)
        return true;
    size_t grown = *capacity != 0 ? *capacity : 256;
    while (grown < needed) {
        if (grown > SIZE_MAX / 2 / sizeof(Item))
            return false;
        grown *= 2;
    }
    Item *moved = static_cast<Item *>(realloc(*items, grown * sizeof(Item)));
    if (moved == nullptr)
        return false;
    *items = moved;
    *capacity = grown;
    return true;
}

static size_t path_length(const path_char *path)
{
    size_t length = 0;
    while (path[length] != 0)
        ++length;
    return length;
}

// Copies a path, with a terminating zero, to the end of the list's paths;
// its offset there, or SIZE_MAX where memory ran out.
static size_t keep_path(FileList *list, const path_char *path, size_t length)
{
    if (!reserve(&list->paths, &list->paths_capacity, list->paths_length + length + 1))
        return SIZE_MAX;
    const size_t offset = list->paths_length;
    memcpy(list->paths + offset, path, length * sizeof(path_char));
    list->paths[offset + length] = 0;
    list->paths_length += length + 1;
    return offset;
}

// Copies text to the end of the list's texts; its offset there, or SIZE_MAX
// where memory ran out. The buffer is there after it even for an empty name.
static size_t keep_text(FileList *list, const char *text, size_t length)
{
    if (!reserve(&list->text, &list->text_capacity, list->text_length + length + 1))
        return SIZE_MAX;
    const size_t offset = list->text_length;
    memcpy(list->text + offset, text, length);
    list->text_length += length;
    return offset;
}

// Adds an entry: its name (in bytes), the name as shown and its sort key,
// and the path to open.
static bool add_entry(FileList *list, const char *name, size_t name_length, const path_char *path,
                      size_t length, EntryKind kind, int error)
{
    if (!reserve(&list->entries, &list->capacity, list->count + 1))
        return false;
    FileEntry entry = {};
    entry.kind = kind;
    entry.error = error;
    entry.path = keep_path(list, path, length);
    entry.name = keep_text(list, name, name_length);
    entry.name_length = name_length;
    if (entry.path == SIZE_MAX || entry.name == SIZE_MAX || name_length > SIZE_MAX / 4 ||
        !reserve(&list->text, &list->text_capacity, list->text_length + 3 * name_length))
        return false;
    entry.shown = list->text_length;
    entry.shown_length =
        shown_name(list->text + entry.name, name_length, list->text + entry.shown, 3 * name_length);
    list->text_length += entry.shown_length;
    const size_t key_length =
        natural_sort_key(list->text + entry.shown, entry.shown_length, nullptr, 0);
    if (!reserve(&list->text, &list->text_capacity, list->text_length + key_length))
        return false;
    entry.key = list->text_length;
    entry.key_length = natural_sort_key(list->text + entry.shown, entry.shown_length,
                                        list->text + entry.key, key_length);
    list->text_length += key_length;
    list->entries[list->count++] = entry;
    return true;
}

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

static bool push_folder(FolderStack *stack, FileList *list, const char *name, size_t name_length,
                        const path_char *path, size_t length)
{
    if (!reserve(&stack->folders, &stack->capacity, stack->count + 1))
        return false;
    const Folder folder = {keep_text(list, name, name_length), name_length,
                           keep_path(list, path, length), length};
    if (folder.name == SIZE_MAX || folder.path == SIZE_MAX)
        return false;
    stack->folders[stack->count++] = folder;
    return true;
}

// The one rule for a name or path inside a folder: the folder's, then the
// separator unless the folder's already ends in one (so that "E:\\" or
// "data/" is never doubled) or is a drive alone ("C:", that drive's current
// folder), then the entry's own. On Windows the separator is "\\" and either
// one ends a folder's part; elsewhere "/". The folder's part is laid once
// per folder (begin), then each entry's name after it (end).
#ifdef _WIN32
static const char kSeparator = '\\';
#else
static const char kSeparator = '/';
#endif

template <typename Char>
static bool needs_separator(const Char *folder, size_t length)
{
    if (length == 0)
        return true;
    const Char last = folder[length - 1];
#ifdef _WIN32
    return last != '/' && last != '\\' && !(length == 2 && last == ':');
#else
    return last != '/';
#endif
}

template <typename Char>
struct Joined {
    Char *text;
    size_t capacity, folder_length, length;
};

template <typename Char>
static bool begin_joined(Joined<Char> *joined, const Char *folder, size_t length)
{
    if (length > SIZE_MAX / 2 / sizeof(Char) ||
        !reserve(&joined->text, &joined->capacity, length + 2))
        return false;
    memcpy(joined->text, folder, length * sizeof(Char));
    if (needs_separator(folder, length))
        joined->text[length++] = kSeparator;
    joined->folder_length = length;
    joined->length = length;
    return true;
}

template <typename Char>
static bool end_joined(Joined<Char> *joined, const Char *name, size_t length)
{
    if (!reserve(&joined->text, &joined->capacity, joined->folder_length + length + 1))
        return false;
    memcpy(joined->text + joined->folder_length, name, length * sizeof(Char));
    joined->length = joined->folder_length + length;
    joined->text[joined->length] = 0;
    return true;
}

#ifdef _WIN32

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
            const unsigned code_point = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00u);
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

// The errno value (or kErrorInUse) that stands for a Windows error of a
// listing or an open.
static int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION: return kErrorInUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
    }
}

// Lists one folder: its files become entries, its subfolders go on the
// stack. Hidden entries are left out, as Explorer shows none by default,
// and so are links to folders (reparse points), which could loop.
static bool list_folder(FileList *list, FolderStack *stack, const Folder *folder)
{
    Joined<char> name = {};
    Joined<wchar_t> path = {};
    bool kept = begin_joined(&name, list->text + folder->name, folder->name_length) &&
                begin_joined(&path, list->paths + folder->path, folder->path_length);
    if (kept)
        kept = end_joined(&path, L"*", 1);
    WIN32_FIND_DATAW found;
    HANDLE search =
        kept ? FindFirstFileExW(path.text, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH)
             : INVALID_HANDLE_VALUE;
    if (kept && search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
            kept = add_entry(list, list->text + folder->name, folder->name_length,
                             list->paths + folder->path, folder->path_length, kEntryUnlisted,
                             errno_of(error));
        }
    }
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const size_t length = wcslen(found.cFileName);
            char utf8[3 * MAX_PATH];
            const size_t utf8_length = wtf8_of(found.cFileName, length, utf8);
            const DWORD attributes = found.dwFileAttributes;
            if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 || left_out_of_folder(utf8, utf8_length))
                continue;
            kept =
                end_joined(&name, utf8, utf8_length) && end_joined(&path, found.cFileName, length);
            if (!kept)
                break;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                kept =
                    add_entry(list, name.text, name.length, path.text, path.length, kEntryFile, 0);
            else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                kept = push_folder(stack, list, name.text, name.length, path.text, path.length);
        } while (kept && FindNextFileW(search, &found));
        (void)FindClose(search);
    }
    free(name.text);
    free(path.text);
    return kept;
}

static bool is_folder(const path_char *path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The name of a path as given, in WTF-8, newly allocated.
static char *name_of(const path_char *path, size_t length, size_t *name_length)
{
    char *name = static_cast<char *>(malloc(3 * length + 1));
    if (name != nullptr)
        *name_length = wtf8_of(path, length, name);
    return name;
}

#else

// Whether an entry of a folder is a file to read or a folder to walk:
// anything else (a FIFO, a socket, a device) is left out unopened. A link
// to a file is read as the file; a link to a folder is not followed, so that
// no link can make the walk loop; a link that leads nowhere is read, and so
// gives its reason.
enum Found { kFoundFile, kFoundFolder, kFoundOther };

static Found classify(const char *path, unsigned char type)
{
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (lstat(path, &info) != 0)
            return kFoundFile;
        type = S_ISLNK(info.st_mode)   ? DT_LNK
               : S_ISDIR(info.st_mode) ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
                                       : DT_UNKNOWN;
    }
    if (type == DT_LNK) {
        if (stat(path, &info) != 0)
            return kFoundFile;
        return S_ISREG(info.st_mode) ? kFoundFile : kFoundOther;
    }
    return type == DT_REG ? kFoundFile : type == DT_DIR ? kFoundFolder : kFoundOther;
}

// Lists one folder: its files become entries, its subfolders go on the
// stack. A folder that cannot be listed, in full or at all, is an entry of
// its own with the reason.
static bool list_folder(FileList *list, FolderStack *stack, const Folder *folder)
{
    Joined<char> joined = {};
    bool kept = begin_joined(&joined, list->paths + folder->path, folder->path_length);
    DIR *listing = kept ? opendir(list->paths + folder->path) : nullptr;
    int error = listing == nullptr ? errno : 0;
    while (kept && listing != nullptr) {
        errno = 0;
        const struct dirent *found = readdir(listing);
        if (found == nullptr) {
            error = errno;
            break;
        }
        const size_t length = strlen(found->d_name);
        if (left_out_of_folder(found->d_name, length))
            continue;  // "." and ".." among them
        kept = end_joined(&joined, found->d_name, length);
        if (!kept)
            break;
        switch (classify(joined.text, found->d_type)) {
        case kFoundFile:
            kept = add_entry(list, joined.text, joined.length, joined.text, joined.length,
                             kEntryFile, 0);
            break;
        case kFoundFolder:
            kept = push_folder(stack, list, joined.text, joined.length, joined.text, joined.length);
            break;
        case kFoundOther: break;
        }
    }
    if (listing != nullptr)
        (void)closedir(listing);
    free(joined.text);
    if (kept && error != 0) {
        kept = add_entry(list, list->text + folder->name, folder->name_length,
                         list->paths + folder->path, folder->path_length, kEntryUnlisted, error);
    }
    return kept;
}

static bool is_folder(const path_char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

static char *name_of(const path_char *path, size_t length, size_t *name_length)
{
    char *name = static_cast<char *>(malloc(length + 1));
    if (name != nullptr) {
        memcpy(name, path, length);
        *name_length = length;
    }
    return name;
}

#endif

bool add_path(FileList *list, const path_char *path)
{
    const size_t length = path_length(path);
    size_t name_length = 0;
    char *name = name_of(path, length, &name_length);
    if (name == nullptr)
        return false;
    bool kept = true;
    if (!is_folder(path)) {
        kept = add_entry(list, name, name_length, path, length, kEntryNamedFile, 0);
        free(name);
        return kept;
    }
    ++list->folders;
    const size_t first = list->count;
    FolderStack stack = {};
    kept = push_folder(&stack, list, name, name_length, path, length);
    while (kept && stack.count != 0) {
        const Folder folder = stack.folders[--stack.count];
        kept = list_folder(list, &stack, &folder);
    }
    free(stack.folders);
    if (kept && list->count == first)
        kept = add_entry(list, name, name_length, path, length, kEntryEmptyFolder, 0);
    free(name);
    return kept;
}

// Only the Windows programs' wildcards call it.
// cppcheck-suppress unusedFunction
bool add_unread_path(FileList *list, const path_char *path, int error)
{
    const size_t length = path_length(path);
    size_t name_length = 0;
    char *name = name_of(path, length, &name_length);
    if (name == nullptr)
        return false;
    const bool kept = add_entry(list, name, name_length, path, length, kEntryUnlisted, error);
    free(name);
    return kept;
}

// qsort takes no context: the list being sorted.
static const FileList *sorted_list = nullptr;

static int compare_bytes(const char *a, size_t a_length, const char *b, size_t b_length)
{
    const int order = memcmp(a, b, a_length < b_length ? a_length : b_length);
    if (order != 0)
        return order;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

static int compare_entries(const void *left, const void *right)
{
    const FileEntry *a = static_cast<const FileEntry *>(left);
    const FileEntry *b = static_cast<const FileEntry *>(right);
    const char *text = sorted_list->text;
    const int order = compare_bytes(text + a->key, a->key_length, text + b->key, b->key_length);
    if (order != 0)
        return order;
    return compare_bytes(text + a->name, a->name_length, text + b->name, b->name_length);
}

void sort_file_list(FileList *list)
{
    if (list->count < 2)
        return;
    sorted_list = list;
    qsort(list->entries, list->count, sizeof(FileEntry), compare_entries);
    sorted_list = nullptr;
}

void free_file_list(FileList *list)
{
    free(list->entries);
    free(list->text);
    free(list->paths);
    *list = FileList{};
}

const char *error_text(int error)
{
    if (error == kErrorChanged)
        return "changed while it was read";
    if (error == kErrorNotRegular)
        return "not a regular file";
    if (error == kErrorNoMatch)
        return "no file matches";
#ifdef _WIN32
    // In the words that Windows itself gives.
    if (error == kErrorInUse)
        return "in use by another program";
    if (error == EACCES)
        return "Access is denied";
#endif
    return strerror(error);
}

#ifdef _WIN32
typedef struct _stat64 FileInfo;
// Through CreateFileW, which says why it failed: a file that another
// program holds open without sharing it is not one of denied access.
static int open_file(const path_char *path, bool, int *error)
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
static int file_info(int file, FileInfo *info)
{
    return _fstat64(file, info);
}
static int path_info(const path_char *path, FileInfo *info)
{
    return _wstat64(path, info);
}
static long read_bytes(int file, unsigned char *bytes, size_t length)
{
    return _read(file, bytes, static_cast<unsigned>(length));
}
static void close_file(int file)
{
    (void)_close(file);
}
#else
typedef struct stat FileInfo;
// Without waiting where walked: opening a FIFO that took a file's place
// would otherwise wait for a writer.
static int open_file(const path_char *path, bool walked, int *error)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | (walked ? O_NONBLOCK : 0));
    *error = errno;
    return file;
}
static int file_info(int file, FileInfo *info)
{
    return fstat(file, info);
}
static int path_info(const path_char *path, FileInfo *info)
{
    return stat(path, info);
}
static long read_bytes(int file, unsigned char *bytes, size_t length)
{
    ssize_t got;
    do {
        got = read(file, bytes, length);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}
static void close_file(int file)
{
    (void)close(file);
}
#endif

void read_file_prefix(const FileList *list, const FileEntry *entry, FilePrefix *prefix)
{
    memset(prefix, 0, sizeof *prefix);
    const path_char *path = entry_path(list, entry);
    const bool walked = entry->kind == kEntryFile;
    FileInfo info;
    int open_error = 0;
    const int file = open_file(path, walked, &open_error);
    if (file < 0) {
        prefix->error = open_error;
        // The size of a file that may not be read is still known.
        if (path_info(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG) {
            prefix->size = static_cast<unsigned long long>(info.st_size);
            prefix->size_known = true;
        }
        return;
    }
    if (file_info(file, &info) != 0) {
        prefix->error = errno;
        close_file(file);
        return;
    }
    const bool regular = (info.st_mode & S_IFMT) == S_IFREG;
    if ((info.st_mode & S_IFMT) == S_IFDIR) {
        prefix->error = EISDIR;
        close_file(file);
        return;
    }
    if (walked && !regular) {
        prefix->error = kErrorNotRegular;
        close_file(file);
        return;
    }
    const size_t wanted = sizeof prefix->bytes;
    size_t got = 0;
    long last;
    // A regular file gives what it holds in one read; anything else named
    // on its own (a pipe) is read until it ends or gives the record.
    do {
        last = read_bytes(file, prefix->bytes + got, wanted - got);
        if (last > 0)
            got += static_cast<size_t>(last);
    } while (!regular && last > 0 && got < wanted);
    const int read_error = errno;
    close_file(file);
    // A regular file's size is known even where its read fails.
    if (regular) {
        prefix->size = static_cast<unsigned long long>(info.st_size);
        prefix->size_known = true;
    }
    if (last < 0) {
        memset(prefix->bytes, 0, wanted);
        prefix->error = read_error;
        return;
    }
    if (!regular) {
        prefix->size = got;
        prefix->size_known = true;
        prefix->read = true;
        return;
    }
    const size_t expected = prefix->size < wanted ? static_cast<size_t>(prefix->size) : wanted;
    if (got != expected) {
        memset(prefix->bytes, 0, wanted);
        prefix->error = kErrorChanged;
        return;
    }
    prefix->read = true;
}
