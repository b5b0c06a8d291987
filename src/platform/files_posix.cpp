// SPDX-License-Identifier: MIT
// Files on POSIX systems: folders listed with readdir (each walked folder
// through its descriptor, so that no depth makes a path too long), files
// opened with openat and read with read; each walk's thread's own
// descriptors of folders, bounded at any descriptor limit.
#include "files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffers.h"
#include "many_files.h"
#include "walk_nodes.h"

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

// A walk's thread's own descriptors of folders. Each thread that lists a
// folder opens it itself, and each that reads a folder's files opens the
// folder itself where it keeps no descriptor of it: in its parent's
// descriptor, or its nearest ancestor's, by the names on the way (never
// following a link), or from the path given; each folder opened again is
// checked to be the one that was listed. A thread keeps at most capacity of
// them, the least recently used given back first, so that the walk holds
// a bounded number at any descriptor limit, and a shortage is never an
// error: where the system still says there are none (EMFILE, ENFILE), the
// thread gives back one more of its own and tries again.
struct KeptFolder {
    unsigned long long id;
    int descriptor;
    unsigned long long used;
};

struct Opener {
    KeptFolder *kept;
    size_t count, capacity;
    unsigned long long clock;
    WalkFolder **chain;  // the folders on the way to one being opened
    size_t chain_capacity;
};

static const size_t kMostKept = 32;

// Gives back the least recently used descriptor kept but keep; false where
// there is none.
static bool make_room(Opener *opener, int keep)
{
    if (opener == nullptr)
        return false;
    size_t oldest = opener->count;
    for (size_t i = 0; i < opener->count; ++i) {
        if (opener->kept[i].descriptor != keep &&
            (oldest == opener->count || opener->kept[i].used < opener->kept[oldest].used))
            oldest = i;
    }
    if (oldest == opener->count)
        return false;
    (void)close(opener->kept[oldest].descriptor);
    opener->kept[oldest] = opener->kept[--opener->count];
    return true;
}

static int open_making_room(Opener *opener, int keep, int folder, const char *path, int flags)
{
    for (;;) {
        const int file = openat(folder, path, flags);
        if (file >= 0 || (errno != EMFILE && errno != ENFILE) || !make_room(opener, keep))
            return file;
    }
}

static int dup_making_room(Opener *opener, int descriptor)
{
    for (;;) {
        const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0 || (errno != EMFILE && errno != ENFILE) || !make_room(opener, descriptor))
            return copy;
    }
}

// Opened in its folder's descriptor (or the current folder's), so that no
// depth of folders makes a path too long. Without waiting where walked:
// opening a FIFO that took a file's place would otherwise wait for a writer.
// And a walked entry so that no device is ever opened, whatever took its
// place after the listing: it is opened without following a link, and a
// link (or an entry that became one) is first opened as a path (O_PATH,
// which no driver sees), checked to be a regular file, then opened through
// /proc's link to that very file. Without /proc (a bare chroot) the link is
// checked, then opened by its name.
int open_file(Opener *opener, int folder, const path_char *path, bool walked, int *error)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (walked ? O_NONBLOCK : 0);
    int file = open_making_room(opener, folder, folder, path, flags | (walked ? O_NOFOLLOW : 0));
    if (file >= 0 || !walked || errno != ELOOP) {
        *error = errno;
        return file;
    }
    const int found = open_making_room(opener, folder, folder, path, O_PATH | O_CLOEXEC);
    struct stat info;
    if (found < 0 || fstat(found, &info) != 0) {
        *error = errno;
        if (found >= 0)
            (void)close(found);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        (void)close(found);
        *error = kErrorNotRegular;
        return -1;
    }
    char through[48];
    (void)snprintf(through, sizeof through, "/proc/thread-self/fd/%d", found);
    file = open_making_room(opener, folder, AT_FDCWD, through, flags);
    if (file < 0 && errno == ENOENT && access("/proc/thread-self", F_OK) != 0)
        file = open_making_room(opener, folder, folder, path, flags);
    *error = errno;
    (void)close(found);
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

bool file_identity(int /*unused*/, const FileFacts *facts, FileIdentity *identity)
{
    *identity = facts->identity;
    return true;
}

bool standard_output_identity(FileIdentity *identity)
{
    FileFacts facts;
    return file_facts(1, &facts) == 0 && facts.regular && file_identity(1, &facts, identity);
}

const char *platform_error_text(int /*unused*/)
{
    return nullptr;
}

static int kept_descriptor(Opener *opener, const WalkFolder *folder)
{
    for (size_t i = 0; i < opener->count; ++i) {
        if (opener->kept[i].id == folder->id) {
            opener->kept[i].used = ++opener->clock;
            return opener->kept[i].descriptor;
        }
    }
    return -1;
}

// Keeps a descriptor just opened, giving back the least recently used one
// where it keeps as many as it may (not at, the one it was opened in, unless
// that is the only one).
static void keep_descriptor(Opener *opener, const WalkFolder *folder, int descriptor, int at)
{
    if (opener->count == opener->capacity && !make_room(opener, at))
        (void)make_room(opener, -1);
    opener->kept[opener->count++] = KeptFolder{folder->id, descriptor, ++opener->clock};
}

// Opens a folder in the descriptor of the one it is in (at, or AT_FDCWD for
// a path given, which may be a link); records its identity where it is
// opened the first time (by its lister) and checks it where it is opened
// again.
static int open_one_folder(Opener *opener, WalkFolder *folder, int at, int *error)
{
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder->parent != nullptr ? O_NOFOLLOW : 0);
    const int descriptor = open_making_room(opener, at, at, folder->path, flags);
    struct stat info;
    if (descriptor < 0 || fstat(descriptor, &info) != 0) {
        *error = errno;
        if (descriptor >= 0)
            (void)close(descriptor);
        return -1;
    }
    const unsigned long long device = static_cast<unsigned long long>(info.st_dev);
    const unsigned long long inode = static_cast<unsigned long long>(info.st_ino);
    // Only its lister opens it before it is listed; every other thread
    // after, once its identity is kept.
    FolderPlace *place = &folder->place;
    if (!place->identified) {
        place->device = device;
        place->inode = inode;
        place->identified = true;
    } else if (device != place->device || inode != place->inode) {
        (void)close(descriptor);
        *error = kErrorChanged;
        return -1;
    }
    return descriptor;
}

// A descriptor of the folder in this thread's table, kept by the opener;
// -1 with the reason where it cannot be opened.
static int folder_descriptor(Opener *opener, WalkFolder *folder, int *error)
{
    int at = kept_descriptor(opener, folder);
    if (at >= 0)
        return at;
    size_t count = 0;
    at = AT_FDCWD;
    for (WalkFolder *up = folder; up != nullptr; up = up->parent) {
        const int kept = kept_descriptor(opener, up);
        if (kept >= 0) {
            at = kept;
            break;
        }
        if (!reserve(&opener->chain, &opener->chain_capacity, count + 1, 16)) {
            *error = ENOMEM;
            return -1;
        }
        opener->chain[count++] = up;
    }
    while (count != 0) {
        WalkFolder *next = opener->chain[--count];
        const int descriptor = open_one_folder(opener, next, at, error);
        if (descriptor < 0)
            return -1;
        keep_descriptor(opener, next, descriptor, at);
        at = descriptor;
    }
    return at;
}

bool list_walk_folder(Walk *walk, Opener *opener, WalkFolder *folder)
{
    // A walked subfolder was listed as a folder: a link put in its place
    // is not followed.
    const int descriptor = folder_descriptor(opener, folder, &folder->error);
    if (descriptor < 0)
        return true;
    const int listed = dup_making_room(opener, descriptor);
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
        if (left_out_of_walk(found->d_name, length, false, walk->hidden))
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

void read_items(const Walk *walk, Opener *opener, WalkFolder *folder, size_t first, size_t end)
{
    int error = 0;
    const int descriptor = folder->named ? AT_FDCWD : folder_descriptor(opener, folder, &error);
    for (size_t i = first; i < end; ++i) {
        WalkItem *item = &folder->items[i];
        if (item->type == kItemFolder)
            continue;
        FilePrefix prefix;
        if (descriptor != -1) {
            read_prefix(opener, descriptor, item->name, item->type == kItemFile, &walk->left_out,
                        &prefix);
        } else {
            memset(&prefix, 0, sizeof prefix);
            prefix.error = error;
        }
        keep_item_prefix(item, &prefix);
    }
}

WalkFolder *make_subfolder(Walk *walk, WalkFolder *folder, const WalkItem *item)
{
    return make_folder(walk, folder, item->name, item->name_length, item->name, item->name_length);
}

void clear_place(FolderPlace *place)
{
    *place = FolderPlace{};
}

bool keep_place(FolderPlace * /*unused*/, const path_char * /*unused*/, size_t /*unused*/)
{
    return true;
}

void free_place(FolderPlace * /*unused*/, bool /*unused*/) {}

void set_named_place(FolderPlace * /*unused*/) {}

bool keep_named_place(WalkFolder * /*unused*/, const path_char * /*unused*/, size_t /*unused*/)
{
    return true;
}

// The soft limit raised to the hard one; the limit less the descriptors
// already open (counted below 1,024: above it none is, but for a shortage
// taken care of where it comes) and a few for the C library (its message
// catalogues).
size_t free_descriptors()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kLeastDescriptors;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            (void)getrlimit(RLIMIT_NOFILE, &limit);
    }
    const size_t most = limit.rlim_cur < 1 << 20 ? static_cast<size_t>(limit.rlim_cur) : 1 << 20;
    size_t open = 0;
    for (int descriptor = 0; descriptor < 1024 && static_cast<size_t>(descriptor) < most;
         ++descriptor)
        open += fcntl(descriptor, F_GETFD) != -1 ? 1 : 0;
    const size_t spare = 4;
    return most > open + spare + kLeastDescriptors ? most - open - spare
                                                   : static_cast<size_t>(kLeastDescriptors);
}

// ThreadSanitizer keeps one record of each descriptor number for the whole
// process: threads whose tables hold the same number for different files
// look to it like a race. Under it the threads share one table.
#if defined(__SANITIZE_THREAD__)
#define TOLVARIN_ONE_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVARIN_ONE_TABLE 1
#endif
#endif

// Linux's unshare(CLONE_FILES), which a container's filter may refuse: then
// the kernel takes no lock that the threads share to open and close.
bool own_descriptor_table()
{
#if defined(CLONE_FILES) && !defined(TOLVARIN_ONE_TABLE)
    return unshare(CLONE_FILES) == 0;
#else
    return false;
#endif
}

Opener *start_opener(size_t capacity)
{
    Opener *opener = static_cast<Opener *>(calloc(1, sizeof(Opener)));
    if (opener == nullptr)
        return nullptr;
    opener->capacity = capacity;
    if (opener->capacity > kMostKept)
        opener->capacity = kMostKept;
    if (opener->capacity == 0)
        opener->capacity = 1;
    opener->kept = static_cast<KeptFolder *>(malloc(opener->capacity * sizeof(KeptFolder)));
    if (opener->kept == nullptr) {
        free(opener);
        return nullptr;
    }
    return opener;
}

void end_opener(Opener *opener)
{
    if (opener == nullptr)
        return;
    while (opener->count != 0)
        (void)close(opener->kept[--opener->count].descriptor);
    free(opener->kept);
    free(opener->chain);
    free(opener);
}
