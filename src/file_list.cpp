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

static Found classify(int folder, const char *path, unsigned char type)
{
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (fstatat(folder, path, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return kFoundFile;
        type = S_ISLNK(info.st_mode)   ? DT_LNK
               : S_ISDIR(info.st_mode) ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
                                       : DT_UNKNOWN;
    }
    if (type == DT_LNK) {
        if (fstatat(folder, path, &info, 0) != 0)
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
        switch (classify(AT_FDCWD, joined.text, found->d_type)) {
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

// Show levels calls it; tolvarin-table walks as it writes.
// cppcheck-suppress unusedFunction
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
    if (error == kErrorOutputFile)
        return "the output file, left out";
    return strerror(error);
}

#ifdef _WIN32
typedef struct _stat64 FileInfo;
static const int kCurrentFolder = -1;  // Windows opens by whole paths
// Through CreateFileW, which says why it failed: a file that another
// program holds open without sharing it is not one of denied access.
static int open_file(int, const path_char *path, bool, int *error)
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
static int path_info(int, const path_char *path, FileInfo *info)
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
// _fstat64 gives no file index: the handle's information does.
static bool handle_identity(HANDLE file, FileIdentity *identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (file == INVALID_HANDLE_VALUE || file == nullptr || GetFileType(file) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity->device = info.dwVolumeSerialNumber;
    identity->index =
        static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}
static bool file_identity(int file, const FileInfo *, FileIdentity *identity)
{
    return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(file)), identity);
}
bool standard_output_identity(FileIdentity *identity)
{
    return handle_identity(GetStdHandle(STD_OUTPUT_HANDLE), identity);
}
#else
typedef struct stat FileInfo;
static const int kCurrentFolder = AT_FDCWD;
// Opened in its folder's descriptor (or the current folder's), so that no
// depth of folders makes a path too long. Without waiting where walked:
// opening a FIFO that took a file's place would otherwise wait for a writer.
static int open_file(int folder, const path_char *path, bool walked, int *error)
{
    const int file =
        openat(folder, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | (walked ? O_NONBLOCK : 0));
    *error = errno;
    return file;
}
static int file_info(int file, FileInfo *info)
{
    return fstat(file, info);
}
static int path_info(int folder, const path_char *path, FileInfo *info)
{
    return fstatat(folder, path, info, 0);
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
static bool file_identity(int, const FileInfo *info, FileIdentity *identity)
{
    identity->device = static_cast<unsigned long long>(info->st_dev);
    identity->index = static_cast<unsigned long long>(info->st_ino);
    return true;
}
bool standard_output_identity(FileIdentity *identity)
{
    FileInfo info;
    return fstat(1, &info) == 0 && S_ISREG(info.st_mode) && file_identity(1, &info, identity);
}
#endif

// The file that a walk leaves out unread (standard output's), if any.
struct LeftOut {
    bool any;
    FileIdentity file;
};

static bool is_left_out(const LeftOut *left_out, int file, const FileInfo *info)
{
    FileIdentity identity;
    return left_out != nullptr && left_out->any && file_identity(file, info, &identity) &&
           identity.device == left_out->file.device && identity.index == left_out->file.index;
}

// The read of read_file_prefix, of a path in a folder's descriptor.
static void read_prefix(int folder, const path_char *path, bool walked, const LeftOut *left_out,
                        FilePrefix *prefix)
{
    memset(prefix, 0, sizeof *prefix);
    FileInfo info;
    int open_error = 0;
    const int file = open_file(folder, path, walked, &open_error);
    if (file < 0) {
        prefix->error = open_error;
        // The size of a file that may not be read is still known.
        if (path_info(folder, path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG) {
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
    if (walked && is_left_out(left_out, file, &info)) {
        prefix->error = kErrorOutputFile;
        close_file(file);
        return;
    }
    // A regular file of size 0 may still give bytes (those of /proc): it is
    // read as what it gives, as a pipe is.
    const bool as_stream = !regular || info.st_size == 0;
    const size_t wanted = sizeof prefix->bytes;
    size_t got = 0;
    long last;
    // A regular file gives what it holds in one read; anything else named
    // on its own (a pipe) is read until it ends or gives the record.
    do {
        last = read_bytes(file, prefix->bytes + got, wanted - got);
        if (last > 0)
            got += static_cast<size_t>(last);
    } while (as_stream && last > 0 && got < wanted);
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
    if (as_stream) {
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

void read_file_prefix(const FileList *list, const FileEntry *entry, FilePrefix *prefix)
{
    read_prefix(kCurrentFolder, entry_path(list, entry), entry->kind == kEntryFile, nullptr,
                prefix);
}

// The walk that streams (start_walk): the threads that list folders and
// read files, and the writer's side that hands out rows in order.
//
// Each folder is a node, listed once, its entries sorted on their own.
// Reading is handed out in chunks of a folder's entries. Workers take the
// oldest listed folder's chunks first, else the first folder in order still
// to list (the top of a stack, onto which a folder's subfolders go in
// reverse order), but list no more while a window of entries waits for
// the writer. The writer, which reads too where one thread is asked for,
// does itself whatever the row it needs still waits for, so that it never
// waits on work that no thread has taken. One lock guards the shared state.

#include "threads.h"

enum { kChunk = 32 };        // entries read as one piece of work
enum { kWindow = 1 << 15 };  // entries listed ahead of the writer, at most
enum { kMostThreads = 256 };
enum ItemType : unsigned char { kItemFile, kItemFolder, kItemNamedFile };
enum FolderState { kFolderPending, kFolderListing, kFolderListed };
enum ChunkState : unsigned char { kChunkFree, kChunkTaken, kChunkDone };

struct WalkFolder;

// An entry of a listed folder: its name, shown name and sort key (its last
// part only; the folder's node holds the part before it) and what reading
// it found.
struct WalkItem {
    size_t name_at, shown_at, key_at;  // in the folder's text while it is listed
    const char *name, *shown, *key;    // the same, once it is
    size_t name_length, shown_length, key_length;
#ifdef _WIN32
    size_t wide_at, wide_length;  // its name in UTF-16, in the folder's wide text
#endif
    WalkFolder *folder;  // a subfolder's node
    unsigned long long size;
    int error;
    bool read, size_known;
    ItemType type;
    signed char record[kRecordSize];
};

struct WalkFolder {
    WalkFolder *parent;  // whose descriptor opens it; nullptr: a path given
    // Its name, shown name and key, each with the separator that joins an
    // entry to it (prefix) and without (own, for a row of the folder itself),
    // then its entries' texts.
    char *text;
    size_t text_length, text_capacity;
    size_t name_prefix_length, own_name_length;
    size_t shown_at, shown_prefix_length, own_shown_length;
    size_t key_at, key_prefix_length, own_key_length;
    path_char *path;  // to open it: in its parent's descriptor, or as given
#ifdef _WIN32
    wchar_t *wide;  // its path with the separator, then its entries' names
    size_t wide_length, wide_capacity, wide_prefix_length;
#else
    int descriptor;
#endif
    FolderState state;
    int error;  // why it could not be listed, in full or at all
    WalkItem *items;
    size_t count, capacity;
    unsigned char *chunks;
    size_t chunk_count, next_chunk;
    size_t uses;  // chunks to read and subfolders to open, which need its descriptor
    bool named;   // the files named on their own
    WalkFolder *ready_previous, *ready_next;  // in the list of folders with chunks to take
    bool in_ready;
    WalkFolder *all_previous, *all_next;  // every node, to free
};

// The writer's place in a group of folders whose names tie (usually one):
// their entries merged in order, as slots.
struct Slot {
    WalkFolder *member;
    WalkItem *item;  // nullptr: the member's own row (it could not be listed)
};

struct Frame {
    WalkFolder **members;
    size_t member_count;
    Slot *slots;
    size_t slot_count, at;
    bool built;
    bool own_rows_done;  // the members' own rows, written on entry or by the parent's tie
    size_t own_at;
    Slot *tie;  // entries of the parent that tie with a subfolder's own rows
    size_t tie_count, tie_at;
    bool next_own_rows_done;  // for the subgroup that the tie ran into
};

// The writer's cursor over what one path given stands for (or a group of
// paths given whose names tie, or the files named on their own).
struct Stream {
    Frame *frames;
    size_t depth, frames_capacity;
    WalkFolder **roots;  // the paths given, for their rows "no files"
    size_t root_count, empty_at;
    unsigned long long rows;
    bool has_row, done;
    WalkRow row;
    Joined<char> name, shown, key;  // the row's texts
    size_t key_length;
    // Where its rows begin in order (none before): for merging streams. A
    // copy of its first root's key and name (lower_copy), as the root's own
    // text grows, and moves, while a thread lists it.
    const char *lower_key, *lower_name;
    size_t lower_key_length, lower_name_length;
    char *lower_copy;
};

struct Walk {
    Lock *lock;
    Condition *work;  // workers wait here for work
    Condition *done;  // the writer waits here for a listing or a chunk
    Thread *threads[kMostThreads];
    unsigned thread_count;
    bool stopping, failed;
    LeftOut left_out;
    const char *const *globs;
    size_t glob_count;
    bool any_include;
    WalkFolder **stack;  // folders to list, the first in order on top
    size_t stack_count, stack_capacity;
    WalkFolder *ready_first, *ready_last;
    WalkFolder *all;
    size_t window;
    unsigned long long files_read, folders_left, folders_given;
    Stream *streams;
    size_t stream_count, next_stream;
    Stream **active;
    size_t active_count;
    Stream *taken;  // the stream whose row was handed out last
};

// Compares a + b with c + d, bytes as unsigned.
static int compare_joined(const char *a, size_t a_length, const char *b, size_t b_length,
                          const char *c, size_t c_length, const char *d, size_t d_length)
{
    size_t i = 0, j = 0;
    const size_t left = a_length + b_length, right = c_length + d_length;
    while (i < left && j < right) {
        const unsigned char x = static_cast<unsigned char>(i < a_length ? a[i] : b[i - a_length]);
        const unsigned char y = static_cast<unsigned char>(j < c_length ? c[j] : d[j - c_length]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    return i < left ? 1 : j < right ? -1 : 0;
}

// Whether a name matches a glob: * any bytes, ? one, [abc] [a-z] [!a] one
// of a set (or not), \ takes the next byte as it is.
static bool glob_matches(const char *glob, const char *name, size_t length)
{
    size_t g = 0, n = 0;
    size_t star_g = SIZE_MAX, star_n = 0;
    while (n < length) {
        bool matched = false;
        size_t next_g = g;
        if (glob[g] == '*') {
            star_g = ++g;
            star_n = n;
            continue;
        }
        if (glob[g] == '?') {
            matched = true;
            next_g = g + 1;
        } else if (glob[g] == '[') {
            size_t at = g + 1;
            const bool negated = glob[at] == '!' || glob[at] == '^';
            if (negated)
                ++at;
            bool in_set = false;
            bool first = true;
            while (glob[at] != '\0' && (first || glob[at] != ']')) {
                unsigned char low = static_cast<unsigned char>(glob[at]);
                if (low == '\\' && glob[at + 1] != '\0')
                    low = static_cast<unsigned char>(glob[++at]);
                unsigned char high = low;
                if (glob[at + 1] == '-' && glob[at + 2] != ']' && glob[at + 2] != '\0') {
                    at += 2;
                    high = static_cast<unsigned char>(glob[at]);
                    if (high == '\\' && glob[at + 1] != '\0')
                        high = static_cast<unsigned char>(glob[++at]);
                }
                const unsigned char letter = static_cast<unsigned char>(name[n]);
                in_set = in_set || (letter >= low && letter <= high);
                ++at;
                first = false;
            }
            if (glob[at] == ']') {
                matched = in_set != negated;
                next_g = at + 1;
            } else {
                matched = name[n] == '[';  // no closing ]: a [ as it is
                next_g = g + 1;
            }
        } else if (glob[g] != '\0') {
            size_t at = g;
            if (glob[at] == '\\' && glob[at + 1] != '\0')
                ++at;
            matched = glob[at] == name[n];
            next_g = at + 1;
        }
        if (matched) {
            g = next_g;
            ++n;
        } else if (star_g != SIZE_MAX) {
            g = star_g;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (glob[g] == '*')
        ++g;
    return glob[g] == '\0';
}

// Whether the globs leave out a walked entry of this name.
static bool left_out_by_globs(const Walk *walk, const char *name, size_t length, bool folder)
{
    bool included = folder || !walk->any_include;
    for (size_t i = 0; i < walk->glob_count; ++i) {
        const char *glob = walk->globs[i];
        if (glob[0] == '!') {
            if (glob_matches(glob + 1, name, length))
                return true;
        } else if (!included) {
            included = glob_matches(glob, name, length);
        }
    }
    return !included;
}

static bool keep_folder_text(WalkFolder *folder, const char *text, size_t length, size_t *at)
{
    if (!reserve(&folder->text, &folder->text_capacity, folder->text_length + length + 1))
        return false;
    *at = folder->text_length;
    memcpy(folder->text + *at, text, length);
    folder->text[*at + length] = '\0';
    folder->text_length += length + 1;
    return true;
}

// Keeps the shown name of text and its sort key after it; their offsets.
static bool keep_shown_and_key(WalkFolder *folder, const char *text, size_t length,
                               size_t *shown_at, size_t *shown_length, size_t *key_at,
                               size_t *key_length)
{
    if (length > SIZE_MAX / 4 ||
        !reserve(&folder->text, &folder->text_capacity, folder->text_length + 3 * length))
        return false;
    *shown_at = folder->text_length;
    *shown_length = shown_name(text, length, folder->text + *shown_at, 3 * length);
    folder->text_length += *shown_length;
    const size_t measured = natural_sort_key(folder->text + *shown_at, *shown_length, nullptr, 0);
    if (!reserve(&folder->text, &folder->text_capacity, folder->text_length + measured))
        return false;
    *key_at = folder->text_length;
    *key_length =
        natural_sort_key(folder->text + *shown_at, *shown_length, folder->text + *key_at, measured);
    folder->text_length += *key_length;
    return true;
}

// A folder's node, pending: name is its name as given and found, path the
// path to open it by (its name in its parent, or as given; on Windows the
// whole path).
static WalkFolder *make_folder(Walk *walk, WalkFolder *parent, const char *name, size_t name_length,
                               const path_char *path, size_t path_length)
{
    WalkFolder *folder = static_cast<WalkFolder *>(calloc(1, sizeof(WalkFolder)));
    if (folder == nullptr)
        return nullptr;
    folder->parent = parent;
#ifndef _WIN32
    folder->descriptor = -1;
#endif
    lock(walk->lock);
    folder->all_next = walk->all;
    if (walk->all != nullptr)
        walk->all->all_previous = folder;
    walk->all = folder;
    unlock(walk->lock);
    Joined<char> joined = {};
    bool kept = begin_joined(&joined, name, name_length);
    size_t at = 0;
    kept = kept && keep_folder_text(folder, joined.text, joined.folder_length, &at);
    folder->name_prefix_length = joined.folder_length;
    folder->own_name_length = name_length;
    size_t shown_length = 0, key_length = 0;
    kept = kept && keep_shown_and_key(folder, joined.text, joined.folder_length, &folder->shown_at,
                                      &shown_length, &folder->key_at, &key_length);
    free(joined.text);
    folder->shown_prefix_length = shown_length;
    folder->key_prefix_length = key_length;
    // The joining separator is one byte of the name, of the shown name and
    // of the key, where it was added.
    const bool added = joined.folder_length != name_length;
    folder->own_shown_length = shown_length - (added ? 1 : 0);
    folder->own_key_length = key_length - (added ? 1 : 0);
    folder->path = static_cast<path_char *>(malloc((path_length + 1) * sizeof(path_char)));
    kept = kept && folder->path != nullptr;
    if (kept) {
        memcpy(folder->path, path, path_length * sizeof(path_char));
        folder->path[path_length] = 0;
    }
#ifdef _WIN32
    Joined<wchar_t> wide = {};
    kept = kept && begin_joined(&wide, path, path_length) &&
           reserve(&folder->wide, &folder->wide_capacity, wide.folder_length + 1);
    if (kept) {
        memcpy(folder->wide, wide.text, wide.folder_length * sizeof(wchar_t));
        folder->wide_length = folder->wide_prefix_length = wide.folder_length;
    }
    free(wide.text);
#endif
    return kept ? folder : nullptr;
}

// Frees a node; with the lock held.
static void free_folder(Walk *walk, WalkFolder *folder)
{
    if (folder->in_ready) {
        (folder->ready_previous ? folder->ready_previous->ready_next : walk->ready_first) =
            folder->ready_next;
        (folder->ready_next ? folder->ready_next->ready_previous : walk->ready_last) =
            folder->ready_previous;
    }
    (folder->all_previous ? folder->all_previous->all_next : walk->all) = folder->all_next;
    if (folder->all_next != nullptr)
        folder->all_next->all_previous = folder->all_previous;
#ifdef _WIN32
    free(folder->wide);
#else
    if (folder->descriptor >= 0 && !folder->named)
        (void)close(folder->descriptor);
#endif
    free(folder->text);
    free(folder->path);
    free(folder->items);
    free(folder->chunks);
    free(folder);
}

static bool add_item(WalkFolder *folder, const char *name, size_t length, ItemType type)
{
    if (!reserve(&folder->items, &folder->capacity, folder->count + 1))
        return false;
    WalkItem *item = &folder->items[folder->count];
    memset(item, 0, sizeof *item);
    item->type = type;
    item->name_length = length;
    if (!keep_folder_text(folder, name, length, &item->name_at) ||
        !keep_shown_and_key(folder, name, length, &item->shown_at, &item->shown_length,
                            &item->key_at, &item->key_length))
        return false;
    ++folder->count;
    return true;
}

// In a folder: by key; a file before a folder whose key ties with it (the
// folder's rows all come after the file's: their keys go on); then by the
// bytes of the names.
static int compare_items(const void *left, const void *right)
{
    const WalkItem *a = static_cast<const WalkItem *>(left);
    const WalkItem *b = static_cast<const WalkItem *>(right);
    const int order = compare_bytes(a->key, a->key_length, b->key, b->key_length);
    if (order != 0)
        return order;
    if (a->type != b->type)
        return a->type == kItemFolder ? 1 : -1;
    return compare_bytes(a->name, a->name_length, b->name, b->name_length);
}

// Once a folder is listed its texts stay where they are: the entries point
// into them, and are sorted.
static void settle_items(WalkFolder *folder)
{
    for (size_t i = 0; i < folder->count; ++i) {
        WalkItem *item = &folder->items[i];
        item->name = folder->text + item->name_at;
        item->shown = folder->text + item->shown_at;
        item->key = folder->text + item->key_at;
    }
    if (folder->count > 1)
        qsort(folder->items, folder->count, sizeof(WalkItem), compare_items);
}

#ifdef _WIN32

static bool list_walk_folder(Walk *walk, WalkFolder *folder)
{
    bool kept = reserve(&folder->wide, &folder->wide_capacity, folder->wide_prefix_length + 2);
    if (!kept)
        return false;
    folder->wide[folder->wide_prefix_length] = L'*';
    folder->wide[folder->wide_prefix_length + 1] = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(folder->wide, FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    folder->wide_length = folder->wide_prefix_length;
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
        if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 || left_out_of_folder(utf8, utf8_length))
            continue;
        const bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        if (left_out_by_globs(walk, utf8, utf8_length, is_folder))
            continue;
        kept = add_item(folder, utf8, utf8_length, is_folder ? kItemFolder : kItemFile) &&
               reserve(&folder->wide, &folder->wide_capacity, folder->wide_length + length + 1);
        if (!kept)
            break;
        WalkItem *item = &folder->items[folder->count - 1];
        item->wide_at = folder->wide_length;
        item->wide_length = length;
        memcpy(folder->wide + folder->wide_length, found.cFileName, length * sizeof(wchar_t));
        folder->wide_length += length;
        folder->wide[folder->wide_length++] = 0;
    } while (FindNextFileW(search, &found));
    (void)FindClose(search);
    return kept;
}

static void read_item(const Walk *walk, WalkFolder *folder, WalkItem *item, FilePrefix *prefix)
{
    Joined<wchar_t> path = {};
    if (!begin_joined(&path, folder->wide, folder->wide_prefix_length) ||
        !end_joined(&path, folder->wide + item->wide_at, item->wide_length)) {
        memset(prefix, 0, sizeof *prefix);
        prefix->error = ENOMEM;
    } else if (folder->named && has_wildcard(folder->wide + item->wide_at)) {
        // A pattern that expand_wildcards kept: it matched no name.
        memset(prefix, 0, sizeof *prefix);
        prefix->error = no_match_error(folder->wide + item->wide_at);
    } else {
        // A named file is opened as given; a walked one in its folder.
        read_prefix(kCurrentFolder, folder->named ? folder->wide + item->wide_at : path.text,
                    item->type == kItemFile, &walk->left_out, prefix);
    }
    free(path.text);
}

#else

static bool list_walk_folder(Walk *walk, WalkFolder *folder)
{
    const int parent = folder->parent != nullptr ? folder->parent->descriptor : AT_FDCWD;
    // A walked subfolder was listed as a folder: a link put in its place
    // is not followed.
    const int descriptor =
        openat(parent, folder->path,
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder->parent != nullptr ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        folder->error = errno;
        return true;
    }
    folder->descriptor = descriptor;
    const int listed = dup(descriptor);
    DIR *listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        folder->error = errno;
        if (listed >= 0)
            (void)close(listed);
        return true;
    }
    bool kept = true;
    for (;;) {
        errno = 0;
        const struct dirent *found = readdir(listing);
        if (found == nullptr) {
            folder->error = errno;
            break;
        }
        const size_t length = strlen(found->d_name);
        if (left_out_of_folder(found->d_name, length))
            continue;  // "." and ".." among them
        const Found kind = classify(descriptor, found->d_name, found->d_type);
        if (kind == kFoundOther ||
            left_out_by_globs(walk, found->d_name, length, kind == kFoundFolder))
            continue;
        kept =
            add_item(folder, found->d_name, length, kind == kFoundFolder ? kItemFolder : kItemFile);
        if (!kept)
            break;
    }
    (void)closedir(listing);
    return kept;
}

static void read_item(const Walk *walk, WalkFolder *folder, WalkItem *item, FilePrefix *prefix)
{
    read_prefix(folder->named ? AT_FDCWD : folder->descriptor, item->name, item->type == kItemFile,
                &walk->left_out, prefix);
}

#endif

// Gives back one use of a folder's descriptor; with the lock held. Returns
// the descriptor to close, once no use is left, or -1.
static int give_back(WalkFolder *folder)
{
    --folder->uses;
#ifndef _WIN32
    if (folder->uses == 0 && folder->state == kFolderListed && folder->descriptor >= 0 &&
        !folder->named) {
        const int descriptor = folder->descriptor;
        folder->descriptor = -1;
        return descriptor;
    }
#endif
    return -1;
}

static void close_descriptor(int descriptor)
{
#ifndef _WIN32
    if (descriptor >= 0)
        (void)close(descriptor);
#else
    (void)descriptor;
#endif
}

static void put_ready(Walk *walk, WalkFolder *folder)
{
    folder->in_ready = true;
    folder->ready_next = nullptr;
    folder->ready_previous = walk->ready_last;
    (walk->ready_last ? walk->ready_last->ready_next : walk->ready_first) = folder;
    walk->ready_last = folder;
}

static void take_ready(Walk *walk, WalkFolder *folder)
{
    (folder->ready_previous ? folder->ready_previous->ready_next : walk->ready_first) =
        folder->ready_next;
    (folder->ready_next ? folder->ready_next->ready_previous : walk->ready_last) =
        folder->ready_previous;
    folder->in_ready = false;
}

// Lists a folder claimed for it (without the lock), and makes its
// subfolders' nodes. False where memory ran out.
static bool list_claimed(Walk *walk, WalkFolder *folder)
{
    bool kept = list_walk_folder(walk, folder);
    if (kept)
        settle_items(folder);
    for (size_t i = 0; kept && i < folder->count; ++i) {
        WalkItem *item = &folder->items[i];
        if (item->type != kItemFolder)
            continue;
        const char *prefix = folder->text;
        Joined<char> name = {};
        kept = begin_joined(&name, prefix, folder->own_name_length) &&
               end_joined(&name, item->name, item->name_length);
#ifdef _WIN32
        Joined<wchar_t> path = {};
        kept = kept && begin_joined(&path, folder->wide, folder->wide_prefix_length) &&
               end_joined(&path, folder->wide + item->wide_at, item->wide_length);
        item->folder =
            kept ? make_folder(walk, folder, name.text, name.length, path.text, path.length)
                 : nullptr;
        free(path.text);
#else
        item->folder =
            kept ? make_folder(walk, folder, name.text, name.length, item->name, item->name_length)
                 : nullptr;
#endif
        free(name.text);
        kept = item->folder != nullptr;
    }
    return kept;
}

// Makes a listed folder's work known; with the lock held. Returns a
// descriptor to close, or -1.
static int publish_listing(Walk *walk, WalkFolder *folder, bool kept, int *parent_descriptor)
{
    if (!kept)
        walk->failed = true;
    folder->state = kFolderListed;
    --walk->folders_left;
    walk->window += folder->count;
    folder->chunk_count = (folder->count + kChunk - 1) / kChunk;
    folder->chunks = static_cast<unsigned char *>(calloc(folder->chunk_count + 1, 1));
    if (folder->chunks == nullptr) {
        walk->failed = true;
        folder->count = 0;
        folder->chunk_count = 0;
    }
    size_t chunks_to_read = 0;
    for (size_t c = 0; c < folder->chunk_count; ++c) {
        bool any_file = false;
        for (size_t i = c * kChunk; i < folder->count && i < (c + 1) * kChunk; ++i)
            any_file = any_file || folder->items[i].type != kItemFolder;
        if (any_file)
            ++chunks_to_read;
        else
            folder->chunks[c] = kChunkDone;
    }
    folder->uses += chunks_to_read + 1;  // the one given back below
    // Subfolders go on the stack last first, so that the first is on top.
    for (size_t i = folder->count; i-- > 0;) {
        WalkItem *item = &folder->items[i];
        if (item->type != kItemFolder || item->folder == nullptr)
            continue;
        if (!reserve(&walk->stack, &walk->stack_capacity, walk->stack_count + 1)) {
            walk->failed = true;
            break;
        }
        walk->stack[walk->stack_count++] = item->folder;
        ++walk->folders_left;
        ++folder->uses;
    }
    if (chunks_to_read != 0)
        put_ready(walk, folder);
    *parent_descriptor = folder->parent != nullptr ? give_back(folder->parent) : -1;
    const int own = give_back(folder);
    wake_all(walk->work);
    wake_all(walk->done);
    return own;
}

// Lists a folder that the caller has claimed, and publishes it; called and
// returns with the lock held.
static void list_and_publish(Walk *walk, WalkFolder *folder)
{
    unlock(walk->lock);
    const bool kept = list_claimed(walk, folder);
    lock(walk->lock);
    int parent = -1;
    const int own = publish_listing(walk, folder, kept, &parent);
    close_descriptor(parent);
    close_descriptor(own);
}

// Reads a chunk that the caller has claimed; called and returns with the
// lock held.
static void read_and_publish(Walk *walk, WalkFolder *folder, size_t chunk)
{
    unlock(walk->lock);
    unsigned long long files = 0;
    for (size_t i = chunk * kChunk; i < folder->count && i < (chunk + 1) * kChunk; ++i) {
        WalkItem *item = &folder->items[i];
        if (item->type == kItemFolder)
            continue;
        FilePrefix prefix;
        read_item(walk, folder, item, &prefix);
        item->read = prefix.read;
        item->error = prefix.error;
        item->size = prefix.size;
        item->size_known = prefix.size_known;
        if (prefix.read)
            take_level_record(prefix.bytes, item->record);
        ++files;
    }
    lock(walk->lock);
    walk->files_read += files;
    __atomic_store_n(&folder->chunks[chunk], static_cast<unsigned char>(kChunkDone),
                     __ATOMIC_RELEASE);
    close_descriptor(give_back(folder));
    wake_all(walk->done);
}

static void work(void *argument)
{
    Walk *walk = static_cast<Walk *>(argument);
    lock(walk->lock);
    while (!walk->stopping) {
        WalkFolder *ready = walk->ready_first;
        if (ready != nullptr) {
            while (ready->next_chunk < ready->chunk_count &&
                   ready->chunks[ready->next_chunk] != kChunkFree)
                ++ready->next_chunk;
            if (ready->next_chunk == ready->chunk_count) {
                take_ready(walk, ready);
                continue;
            }
            const size_t chunk = ready->next_chunk++;
            ready->chunks[chunk] = kChunkTaken;
            read_and_publish(walk, ready, chunk);
            continue;
        }
        if (walk->stack_count != 0 && walk->window < kWindow) {
            WalkFolder *folder = walk->stack[--walk->stack_count];
            if (folder->state != kFolderPending)
                continue;
            folder->state = kFolderListing;
            list_and_publish(walk, folder);
            continue;
        }
        wait(walk->work, walk->lock);
    }
    unlock(walk->lock);
}

// The writer's waits: a folder listed, a chunk read, doing either itself
// where no thread has taken it. With the lock held.
static void see_listed(Walk *walk, WalkFolder *folder)
{
    while (folder->state != kFolderListed) {
        if (folder->state == kFolderPending) {
            for (size_t i = walk->stack_count; i-- > 0;) {
                if (walk->stack[i] == folder) {
                    memmove(walk->stack + i, walk->stack + i + 1,
                            (walk->stack_count - i - 1) * sizeof *walk->stack);
                    --walk->stack_count;
                    break;
                }
            }
            folder->state = kFolderListing;
            list_and_publish(walk, folder);
        } else {
            wait(walk->done, walk->lock);
        }
    }
}

static void see_read(Walk *walk, WalkFolder *folder, size_t index)
{
    const size_t chunk = index / kChunk;
    if (__atomic_load_n(&folder->chunks[chunk], __ATOMIC_ACQUIRE) == kChunkDone)
        return;
    lock(walk->lock);
    while (folder->chunks[chunk] != kChunkDone) {
        if (folder->chunks[chunk] == kChunkFree) {
            folder->chunks[chunk] = kChunkTaken;
            read_and_publish(walk, folder, chunk);
        } else {
            wait(walk->done, walk->lock);
        }
    }
    unlock(walk->lock);
}

static bool push_frame(Stream *stream, WalkFolder *const *members, size_t count, bool own_rows_done)
{
    if (!reserve(&stream->frames, &stream->frames_capacity, stream->depth + 1))
        return false;
    Frame *frame = &stream->frames[stream->depth];
    memset(frame, 0, sizeof *frame);
    frame->members = static_cast<WalkFolder **>(malloc(count * sizeof(WalkFolder *)));
    if (frame->members == nullptr)
        return false;
    memcpy(frame->members, members, count * sizeof(WalkFolder *));
    frame->member_count = count;
    frame->own_rows_done = own_rows_done;
    ++stream->depth;
    return true;
}

// The full name of a slot's row, for the comparisons across folders.
static int compare_slot_names(const Slot *a, const Slot *b)
{
    const char *a_name = a->item ? a->item->name : "";
    const char *b_name = b->item ? b->item->name : "";
    return compare_joined(a->member->text,
                          a->item ? a->member->name_prefix_length : a->member->own_name_length,
                          a_name, a->item ? a->item->name_length : 0, b->member->text,
                          b->item ? b->member->name_prefix_length : b->member->own_name_length,
                          b_name, b->item ? b->item->name_length : 0);
}

static int compare_slots(const void *left, const void *right)
{
    const Slot *a = static_cast<const Slot *>(left);
    const Slot *b = static_cast<const Slot *>(right);
    const int order =
        compare_bytes(a->item->key, a->item->key_length, b->item->key, b->item->key_length);
    if (order != 0)
        return order;
    if (a->item->type != b->item->type)
        return a->item->type == kItemFolder ? 1 : -1;
    return compare_slot_names(a, b);
}

static int compare_slot_rows(const void *left, const void *right)
{
    return compare_slot_names(static_cast<const Slot *>(left), static_cast<const Slot *>(right));
}

// Builds a frame's slots: its members listed, their entries merged.
static bool build_frame(Walk *walk, Frame *frame)
{
    size_t count = 0;
    lock(walk->lock);
    for (size_t m = 0; m < frame->member_count; ++m) {
        see_listed(walk, frame->members[m]);
        count += frame->members[m]->count;
    }
    const bool was_full = walk->window >= kWindow;
    walk->window -= count;
    if (was_full && walk->window < kWindow)
        wake_all(walk->work);
    unlock(walk->lock);
    frame->built = true;
    frame->slots = static_cast<Slot *>(malloc((count + 1) * sizeof(Slot)));
    if (frame->slots == nullptr)
        return false;
    for (size_t m = 0; m < frame->member_count; ++m) {
        WalkFolder *member = frame->members[m];
        for (size_t i = 0; i < member->count; ++i)
            frame->slots[frame->slot_count++] = Slot{member, &member->items[i]};
    }
    if (frame->member_count > 1)
        qsort(frame->slots, frame->slot_count, sizeof(Slot), compare_slots);
    return true;
}

static bool keys_equal(const WalkItem *a, const WalkItem *b)
{
    return a->key_length == b->key_length && memcmp(a->key, b->key, a->key_length) == 0;
}

// The row of a slot, into the stream's row.
static bool make_row(Stream *stream, const Slot *slot)
{
    const WalkFolder *member = slot->member;
    const WalkItem *item = slot->item;
    WalkRow *row = &stream->row;
    const size_t name_prefix = item ? member->name_prefix_length : member->own_name_length;
    const size_t shown_prefix = item ? member->shown_prefix_length : member->own_shown_length;
    const size_t key_prefix = item ? member->key_prefix_length : member->own_key_length;
    Joined<char> *name = &stream->name, *shown = &stream->shown, *key = &stream->key;
    name->folder_length = shown->folder_length = key->folder_length = 0;
    if (!reserve(&name->text, &name->capacity, name_prefix + 1) ||
        !reserve(&shown->text, &shown->capacity, shown_prefix + 1) ||
        !reserve(&key->text, &key->capacity, key_prefix + 1))
        return false;
    memcpy(name->text, member->text, name_prefix);
    memcpy(shown->text, member->text + member->shown_at, shown_prefix);
    memcpy(key->text, member->text + member->key_at, key_prefix);
    name->folder_length = name_prefix;
    shown->folder_length = shown_prefix;
    key->folder_length = key_prefix;
    if (!end_joined(name, item ? item->name : "", item ? item->name_length : 0) ||
        !end_joined(shown, item ? item->shown : "", item ? item->shown_length : 0) ||
        !end_joined(key, item ? item->key : "", item ? item->key_length : 0))
        return false;
    row->name = name->text;
    row->name_length = name->length;
    row->shown = shown->text;
    row->shown_length = shown->length;
    stream->key_length = key->length;
    if (item == nullptr) {
        row->kind = kEntryUnlisted;
        row->read = false;
        row->error = member->error;
        row->size = 0;
        row->size_known = false;
        memset(row->record, 0, sizeof row->record);
    } else {
        row->kind = item->type == kItemNamedFile ? kEntryNamedFile : kEntryFile;
        row->read = item->read;
        row->error = item->error;
        row->size = item->size;
        row->size_known = item->size_known;
        memcpy(row->record, item->record, sizeof row->record);
    }
    stream->has_row = true;
    ++stream->rows;
    return true;
}

// Frees a frame that the writer is done with, and its members' nodes.
static void pop_frame(Walk *walk, Stream *stream)
{
    Frame *frame = &stream->frames[--stream->depth];
    lock(walk->lock);
    for (size_t m = 0; m < frame->member_count; ++m)
        free_folder(walk, frame->members[m]);
    unlock(walk->lock);
    free(frame->members);
    free(frame->slots);
    free(frame->tie);
}

static bool advance_rows(Walk *walk, Stream *stream);

// Makes the stream's next row; false where it has none (done) or memory ran
// out (the walk failed).
static bool advance(Walk *walk, Stream *stream)
{
    const bool made = advance_rows(walk, stream);
    if (!made && !stream->done)
        walk->failed = true;
    return made;
}

static bool advance_rows(Walk *walk, Stream *stream)
{
    stream->has_row = false;
    while (stream->depth != 0) {
        Frame *frame = &stream->frames[stream->depth - 1];
        if (!frame->built && !build_frame(walk, frame))
            return false;
        if (!frame->own_rows_done) {
            while (frame->own_at < frame->member_count && frame->members[frame->own_at]->error == 0)
                ++frame->own_at;
            if (frame->own_at < frame->member_count) {
                const Slot own = {frame->members[frame->own_at++], nullptr};
                return make_row(stream, &own);
            }
            frame->own_rows_done = true;
        }
        if (frame->tie_at < frame->tie_count) {
            const Slot slot = frame->tie[frame->tie_at++];
            if (slot.item != nullptr)
                see_read(walk, slot.member, static_cast<size_t>(slot.item - slot.member->items));
            return make_row(stream, &slot);
        }
        if (frame->at == frame->slot_count) {
            // The rows of the paths given that gave none: "no files".
            if (stream->depth == 1 && stream->rows == 0 && stream->empty_at < stream->root_count) {
                const Slot own = {stream->roots[stream->empty_at++], nullptr};
                if (!make_row(stream, &own))
                    return false;
                stream->row.kind = kEntryEmptyFolder;
                --stream->rows;
                return true;
            }
            pop_frame(walk, stream);
            continue;
        }
        const Slot slot = frame->slots[frame->at];
        if (slot.item->type != kItemFolder) {
            // Files whose keys tie with a subfolder's that could not be
            // listed: its own row goes among them by the bytes of the names.
            size_t end = frame->at + 1;
            while (end < frame->slot_count && frame->slots[end].item->type != kItemFolder &&
                   keys_equal(frame->slots[end].item, slot.item))
                ++end;
            size_t folders = end;
            while (folders < frame->slot_count && keys_equal(frame->slots[folders].item, slot.item))
                ++folders;
            if (folders != end) {
                size_t count = end - frame->at + folders - end;
                lock(walk->lock);
                for (size_t i = end; i < folders; ++i)
                    see_listed(walk, frame->slots[i].item->folder);
                unlock(walk->lock);
                free(frame->tie);
                frame->tie = static_cast<Slot *>(malloc(count * sizeof(Slot)));
                if (frame->tie == nullptr)
                    return false;
                frame->tie_count = frame->tie_at = 0;
                for (size_t i = frame->at; i < end; ++i)
                    frame->tie[frame->tie_count++] = frame->slots[i];
                for (size_t i = end; i < folders; ++i) {
                    WalkFolder *folder = frame->slots[i].item->folder;
                    if (folder->error != 0)
                        frame->tie[frame->tie_count++] = Slot{folder, nullptr};
                }
                qsort(frame->tie, frame->tie_count, sizeof(Slot), compare_slot_rows);
                frame->at = end;
                frame->next_own_rows_done = true;
                continue;
            }
            see_read(walk, slot.member, static_cast<size_t>(slot.item - slot.member->items));
            ++frame->at;
            return make_row(stream, &slot);
        }
        // A subfolder, with those whose keys tie with it.
        size_t end = frame->at + 1;
        while (end < frame->slot_count && keys_equal(frame->slots[end].item, slot.item))
            ++end;
        WalkFolder *members[64];
        WalkFolder **group =
            end - frame->at <= 64
                ? members
                : static_cast<WalkFolder **>(malloc((end - frame->at) * sizeof(WalkFolder *)));
        if (group == nullptr)
            return false;
        size_t count = 0;
        for (size_t i = frame->at; i < end; ++i)
            group[count++] = frame->slots[i].item->folder;
        const bool own_rows_done = frame->next_own_rows_done;
        frame->next_own_rows_done = false;
        frame->at = end;
        const bool pushed = push_frame(stream, group, count, own_rows_done);
        if (group != members)
            free(group);
        if (!pushed)
            return false;
    }
    stream->done = true;
    return false;
}

static int compare_rows(const char *a_key, size_t a_key_length, const char *a_name,
                        size_t a_name_length, const char *b_key, size_t b_key_length,
                        const char *b_name, size_t b_name_length)
{
    const int order = compare_bytes(a_key, a_key_length, b_key, b_key_length);
    return order != 0 ? order : compare_bytes(a_name, a_name_length, b_name, b_name_length);
}

static int compare_heads(const Stream *a, const Stream *b)
{
    return compare_rows(a->key.text, a->key_length, a->row.name, a->row.name_length, b->key.text,
                        b->key_length, b->row.name, b->row.name_length);
}

// A path given: a folder's node, or a named file's entry.
static bool is_walk_folder(const path_char *path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// The paths given that are folders, by key; those whose keys tie are one
// stream.
static int compare_roots(const void *left, const void *right)
{
    const WalkFolder *a = *static_cast<WalkFolder *const *>(left);
    const WalkFolder *b = *static_cast<WalkFolder *const *>(right);
    const int order = compare_bytes(a->text + a->key_at, a->key_prefix_length, b->text + b->key_at,
                                    b->key_prefix_length);
    if (order != 0)
        return order;
    return compare_rows(a->text + a->key_at, a->own_key_length, a->text, a->own_name_length,
                        b->text + b->key_at, b->own_key_length, b->text, b->own_name_length);
}

static bool same_root_key(const WalkFolder *a, const WalkFolder *b)
{
    return a->key_prefix_length == b->key_prefix_length &&
           memcmp(a->text + a->key_at, b->text + b->key_at, a->key_prefix_length) == 0;
}

static bool add_named_file(WalkFolder *named, const path_char *path, size_t length)
{
    size_t name_length = 0;
    char *name = name_of(path, length, &name_length);
    if (name == nullptr)
        return false;
    bool kept = add_item(named, name, name_length, kItemNamedFile);
    free(name);
#ifdef _WIN32
    kept = kept && reserve(&named->wide, &named->wide_capacity, named->wide_length + length + 1);
    if (kept) {
        WalkItem *item = &named->items[named->count - 1];
        item->wide_at = named->wide_length;
        item->wide_length = length;
        memcpy(named->wide + named->wide_length, path, length * sizeof(wchar_t));
        named->wide_length += length;
        named->wide[named->wide_length++] = 0;
    }
#endif
    return kept;
}

static bool start_streams(Walk *walk, const path_char *const *paths, size_t count)
{
    static const path_char kNoPath[] = {0};
    WalkFolder *named = make_folder(walk, nullptr, "", 0, kNoPath, 0);
    WalkFolder **roots = static_cast<WalkFolder **>(malloc((count + 1) * sizeof(WalkFolder *)));
    walk->streams = static_cast<Stream *>(calloc(count + 1, sizeof(Stream)));
    walk->active = static_cast<Stream **>(calloc(count + 1, sizeof(Stream *)));
    if (named == nullptr || roots == nullptr || walk->streams == nullptr ||
        walk->active == nullptr) {
        free(roots);
        return false;
    }
    named->named = true;
    named->name_prefix_length = named->shown_prefix_length = named->key_prefix_length = 0;
#ifndef _WIN32
    named->descriptor = AT_FDCWD;
#else
    named->wide_length = named->wide_prefix_length = 0;
#endif
    size_t root_count = 0;
    bool kept = true;
    for (size_t i = 0; kept && i < count; ++i) {
        const size_t length = path_length(paths[i]);
        if (!is_walk_folder(paths[i])) {
            kept = add_named_file(named, paths[i], length);
            continue;
        }
        size_t name_length = 0;
        char *name = name_of(paths[i], length, &name_length);
        WalkFolder *root =
            name ? make_folder(walk, nullptr, name, name_length, paths[i], length) : nullptr;
        free(name);
        kept = root != nullptr;
        if (kept)
            roots[root_count++] = root;
    }
    if (kept && named->count != 0) {
        settle_items(named);
        lock(walk->lock);
        ++walk->folders_left;  // publish_listing counts it listed
        named->state = kFolderListing;
        int parent = -1;
        (void)publish_listing(walk, named, true, &parent);
        unlock(walk->lock);
        Stream *stream = &walk->streams[walk->stream_count++];
        kept = push_frame(stream, &named, 1, true);
        stream->lower_key = stream->lower_name = "";
    }
    walk->folders_given = root_count;
    if (kept && root_count > 1)
        qsort(roots, root_count, sizeof(WalkFolder *), compare_roots);
    lock(walk->lock);
    walk->folders_left += root_count;
    // On the stack last first; a stream for each group that ties.
    for (size_t i = root_count; kept && i-- > 0;) {
        kept = reserve(&walk->stack, &walk->stack_capacity, walk->stack_count + 1);
        if (kept)
            walk->stack[walk->stack_count++] = roots[i];
    }
    unlock(walk->lock);
    for (size_t i = 0; kept && i < root_count;) {
        size_t end = i + 1;
        while (end < root_count && same_root_key(roots[i], roots[end]))
            ++end;
        Stream *stream = &walk->streams[walk->stream_count++];
        kept = push_frame(stream, roots + i, end - i, false);
        stream->roots = static_cast<WalkFolder **>(malloc((end - i) * sizeof(WalkFolder *)));
        kept = kept && stream->roots != nullptr;
        const WalkFolder *root = roots[i];
        stream->lower_copy =
            static_cast<char *>(malloc(root->own_key_length + root->own_name_length + 1));
        kept = kept && stream->lower_copy != nullptr;
        if (kept) {
            memcpy(stream->roots, roots + i, (end - i) * sizeof(WalkFolder *));
            stream->root_count = end - i;
            memcpy(stream->lower_copy, root->text + root->key_at, root->own_key_length);
            memcpy(stream->lower_copy + root->own_key_length, root->text, root->own_name_length);
            stream->lower_key = stream->lower_copy;
            stream->lower_key_length = root->own_key_length;
            stream->lower_name = stream->lower_copy + root->own_key_length;
            stream->lower_name_length = root->own_name_length;
        }
        i = end;
    }
    if (named->count == 0) {
        lock(walk->lock);
        free_folder(walk, named);
        unlock(walk->lock);
    }
    free(roots);
    return kept;
}

#ifndef _WIN32
#include <sys/resource.h>
#endif

Walk *start_walk(const path_char *const *paths, size_t count, const WalkOptions *options)
{
    Walk *walk = static_cast<Walk *>(calloc(1, sizeof(Walk)));
    if (walk == nullptr)
        return nullptr;
    walk->lock = make_lock();
    walk->work = make_condition();
    walk->done = make_condition();
    walk->globs = options->globs;
    walk->glob_count = options->glob_count;
    for (size_t i = 0; i < walk->glob_count; ++i)
        walk->any_include = walk->any_include || walk->globs[i][0] != '!';
    walk->left_out.any = options->leave_out;
    walk->left_out.file = options->leave_out_file;
#ifndef _WIN32
    // Each folder that still has entries to read or subfolders to open holds
    // its descriptor: as many as the system lets a deep tree have.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
    if (walk->lock == nullptr || walk->work == nullptr || walk->done == nullptr ||
        !start_streams(walk, paths, count)) {
        end_walk(walk);
        return nullptr;
    }
    unsigned threads = options->threads != 0 ? options->threads : processor_count();
    if (threads > kMostThreads)
        threads = kMostThreads;
    // The caller's thread reads too, as the writer waits.
    for (unsigned i = 1; i < threads; ++i) {
        Thread *thread = start_thread(work, walk);
        if (thread == nullptr)
            break;  // fewer threads: the same rows
        walk->threads[walk->thread_count++] = thread;
    }
    return walk;
}

bool next_row(Walk *walk, WalkRow *row)
{
    if (walk->failed)
        return false;
    Stream *taken = walk->taken;
    walk->taken = nullptr;
    if (taken != nullptr && !advance(walk, taken)) {
        for (size_t i = 0; i < walk->active_count; ++i) {
            if (walk->active[i] == taken) {
                walk->active[i] = walk->active[--walk->active_count];
                break;
            }
        }
    }
    if (walk->failed)
        return false;
    for (;;) {
        Stream *first = nullptr;
        for (size_t i = 0; i < walk->active_count; ++i) {
            if (first == nullptr || compare_heads(walk->active[i], first) < 0)
                first = walk->active[i];
        }
        // A stream joins once the rows reach where its rows begin.
        if (walk->next_stream < walk->stream_count) {
            Stream *next = &walk->streams[walk->next_stream];
            if (first == nullptr ||
                compare_rows(next->lower_key, next->lower_key_length, next->lower_name,
                             next->lower_name_length, first->key.text, first->key_length,
                             first->row.name, first->row.name_length) <= 0) {
                ++walk->next_stream;
                if (advance(walk, next))
                    walk->active[walk->active_count++] = next;
                if (walk->failed)
                    return false;
                continue;
            }
        }
        if (first == nullptr)
            return false;
        *row = first->row;
        walk->taken = first;
        return true;
    }
}

bool walk_failed(const Walk *walk)
{
    return walk->failed;
}

unsigned long long walk_folders(const Walk *walk)
{
    return walk->folders_given;
}

void walk_progress(Walk *walk, unsigned long long *files_read, unsigned long long *folders_left)
{
    lock(walk->lock);
    *files_read = walk->files_read;
    *folders_left = walk->folders_left;
    unlock(walk->lock);
}

void end_walk(Walk *walk)
{
    if (walk->lock != nullptr) {
        lock(walk->lock);
        walk->stopping = true;
        if (walk->work != nullptr)
            wake_all(walk->work);
        unlock(walk->lock);
    }
    for (unsigned i = 0; i < walk->thread_count; ++i)
        join_thread(walk->threads[i]);
    for (size_t i = 0; walk->streams != nullptr && i < walk->stream_count; ++i) {
        Stream *stream = &walk->streams[i];
        while (stream->depth != 0) {
            Frame *frame = &stream->frames[--stream->depth];
            free(frame->members);
            free(frame->slots);
            free(frame->tie);
        }
        free(stream->frames);
        free(stream->roots);
        free(stream->lower_copy);
        free(stream->name.text);
        free(stream->shown.text);
        free(stream->key.text);
    }
    while (walk->all != nullptr)
        free_folder(walk, walk->all);
    free(walk->streams);
    free(walk->active);
    free(walk->stack);
    if (walk->lock != nullptr)
        free_lock(walk->lock);
    if (walk->work != nullptr)
        free_condition(walk->work);
    if (walk->done != nullptr)
        free_condition(walk->done);
    free(walk);
}
