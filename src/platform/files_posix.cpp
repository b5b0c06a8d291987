// SPDX-License-Identifier: MIT
// Files on POSIX systems: folders listed with readdir (each walked folder
// through its descriptor, so that no depth makes a path too long), files
// opened with openat and read with read.
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffers.h"
#include "many_files.h"
#include "walk_nodes.h"
#include "whole_list.h"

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

// The whole list's: a folder that cannot be listed, in full or at all, is
// an entry of its own with the reason.
bool list_folder(FileList *list, FolderStack *stack, const Folder *folder)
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

bool is_folder(const path_char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

char *name_of(const path_char *path, size_t length, size_t *name_length)
{
    char *name = static_cast<char *>(malloc(length + 1));
    if (name != nullptr) {
        memcpy(name, path, length);
        *name_length = length;
    }
    return name;
}

const int kCurrentFolder = AT_FDCWD;

// Opened in its folder's descriptor (or the current folder's), so that no
// depth of folders makes a path too long. Without waiting where walked:
// opening a FIFO that took a file's place would otherwise wait for a writer.
int open_file(int folder, const path_char *path, bool walked, int *error)
{
    const int file =
        openat(folder, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | (walked ? O_NONBLOCK : 0));
    *error = errno;
    return file;
}

static void take_facts(const struct stat *info, FileFacts *facts)
{
    facts->regular = S_ISREG(info->st_mode);
    facts->folder = S_ISDIR(info->st_mode);
    facts->size = static_cast<unsigned long long>(info->st_size);
    facts->identity.device = static_cast<unsigned long long>(info->st_dev);
    facts->identity.index = static_cast<unsigned long long>(info->st_ino);
}

int file_facts(int file, FileFacts *facts)
{
    struct stat info;
    if (fstat(file, &info) != 0)
        return -1;
    take_facts(&info, facts);
    return 0;
}

int path_facts(int folder, const path_char *path, FileFacts *facts)
{
    struct stat info;
    if (fstatat(folder, path, &info, 0) != 0)
        return -1;
    take_facts(&info, facts);
    return 0;
}

long read_bytes(int file, unsigned char *bytes, size_t length)
{
    ssize_t got;
    do {
        got = read(file, bytes, length);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

void close_file(int file)
{
    (void)close(file);
}

bool file_identity(int, const FileFacts *facts, FileIdentity *identity)
{
    *identity = facts->identity;
    return true;
}

bool standard_output_identity(FileIdentity *identity)
{
    FileFacts facts;
    return file_facts(1, &facts) == 0 && facts.regular && file_identity(1, &facts, identity);
}

const char *platform_error_text(int)
{
    return nullptr;
}

bool list_walk_folder(Walk *walk, WalkFolder *folder)
{
    const int parent = folder->parent != nullptr ? folder->parent->place.descriptor : AT_FDCWD;
    // A walked subfolder was listed as a folder: a link put in its place
    // is not followed.
    const int descriptor =
        openat(parent, folder->path,
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder->parent != nullptr ? O_NOFOLLOW : 0));
    if (descriptor < 0) {
        folder->error = errno;
        return true;
    }
    folder->place.descriptor = descriptor;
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
        if (left_out_by_name(walk, found->d_name, length))
            continue;  // "." and ".." among them
        const Found kind = classify(descriptor, found->d_name, found->d_type);
        if (kind == kFoundOther ||
            left_out_by_globs(walk, folder, found->d_name, length, kind == kFoundFolder))
            continue;
        kept =
            add_item(folder, found->d_name, length, kind == kFoundFolder ? kItemFolder : kItemFile);
        if (!kept)
            break;
    }
    (void)closedir(listing);
    return kept;
}

void read_item(const Walk *walk, WalkFolder *folder, WalkItem *item, FilePrefix *prefix)
{
    read_prefix(folder->named ? AT_FDCWD : folder->place.descriptor, item->name,
                item->type == kItemFile, &walk->left_out, prefix);
}

WalkFolder *make_subfolder(Walk *walk, WalkFolder *folder, const WalkItem *item, const char *name,
                           size_t name_length)
{
    return make_folder(walk, folder, name, name_length, item->name, item->name_length);
}

void clear_place(FolderPlace *place)
{
    place->descriptor = -1;
}

bool keep_place(FolderPlace *, const path_char *, size_t)
{
    return true;
}

void free_place(FolderPlace *place, bool named)
{
    if (place->descriptor >= 0 && !named)
        (void)close(place->descriptor);
}

void set_named_place(FolderPlace *place)
{
    place->descriptor = AT_FDCWD;
}

bool keep_named_place(WalkFolder *, const path_char *, size_t)
{
    return true;
}

int release_descriptor(FolderPlace *place)
{
    const int descriptor = place->descriptor;
    place->descriptor = -1;
    return descriptor;
}

void close_folder_descriptor(int descriptor)
{
    if (descriptor >= 0)
        (void)close(descriptor);
}

void raise_descriptor_limit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}
