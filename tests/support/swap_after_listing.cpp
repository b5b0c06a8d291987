// SPDX-License-Identifier: MIT
// Preloaded into tolvarin-table (LD_PRELOAD) to race the walk without a
// timed wait: once a folder's listing ends (readdir gives no more), each
// entry NAME of TOLVARIN_TEST_SWAP ("NAME=TARGET,NAME=TARGET") that the
// folder holds is replaced by a link to TARGET, between the listing and the
// read. Each open that the program makes that opens a device (anything but
// a descriptor of O_PATH) says so on standard error, "opened a device", so
// that a test that compares standard error sees it.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void swap_entries(DIR *listing)
{
    const char *swaps = getenv("TOLVARIN_TEST_SWAP");
    if (swaps == nullptr)
        return;
    const int folder = dirfd(listing);
    char pair[512];
    while (*swaps != '\0') {
        const size_t length = strcspn(swaps, ",");
        if (length < sizeof pair) {
            memcpy(pair, swaps, length);
            pair[length] = '\0';
            char *target = strchr(pair, '=');
            struct stat info;
            if (target != nullptr) {
                *target++ = '\0';
                if (fstatat(folder, pair, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                    unlinkat(folder, pair, 0) == 0 && symlinkat(target, folder, pair) != 0)
                    abort();
            }
        }
        swaps += length;
        if (*swaps == ',')
            ++swaps;
    }
}

extern "C" struct dirent *readdir(DIR *listing)
{
    typedef struct dirent *(*Readdir)(DIR *);
    static Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    struct dirent *found = next(listing);
    if (found == nullptr)
        swap_entries(listing);
    return found;
}

extern "C" struct dirent64 *readdir64(DIR *listing)
{
    typedef struct dirent64 *(*Readdir)(DIR *);
    static Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir64"));
    struct dirent64 *found = next(listing);
    if (found == nullptr)
        swap_entries(listing);
    return found;
}

static int seen(int descriptor, int flags)
{
    struct stat info;
    if (descriptor >= 0 && (flags & O_PATH) == 0 && fstat(descriptor, &info) == 0 &&
        (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
        static const char kSaid[] = "opened a device\n";
        (void)!write(2, kSaid, sizeof kSaid - 1);
    }
    return descriptor;
}

static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

extern "C" int openat(int folder, const char *path, int flags, ...)
{
    typedef int (*Openat)(int, const char *, int, ...);
    static Openat next = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return seen(next(folder, path, flags, mode), flags);
}

extern "C" int openat64(int folder, const char *path, int flags, ...)
{
    typedef int (*Openat)(int, const char *, int, ...);
    static Openat next = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "openat64"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return seen(next(folder, path, flags, mode), flags);
}

extern "C" int open(const char *path, int flags, ...)
{
    typedef int (*Open)(const char *, int, ...);
    static Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return seen(next(path, flags, mode), flags);
}

extern "C" int open64(const char *path, int flags, ...)
{
    typedef int (*Open)(const char *, int, ...);
    static Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return seen(next(path, flags, mode), flags);
}

// The forms that _FORTIFY_SOURCE calls where the flags are not known as the
// program is built.
extern "C" int __openat_2(int folder, const char *path, int flags)
{
    typedef int (*Openat)(int, const char *, int);
    static Openat next = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "__openat_2"));
    return seen(next(folder, path, flags), flags);
}

extern "C" int __openat64_2(int folder, const char *path, int flags)
{
    typedef int (*Openat)(int, const char *, int);
    static Openat next = reinterpret_cast<Openat>(dlsym(RTLD_NEXT, "__openat64_2"));
    return seen(next(folder, path, flags), flags);
}

extern "C" int __open_2(const char *path, int flags)
{
    typedef int (*Open)(const char *, int);
    static Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "__open_2"));
    return seen(next(path, flags), flags);
}

extern "C" int __open64_2(const char *path, int flags)
{
    typedef int (*Open)(const char *, int);
    static Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "__open64_2"));
    return seen(next(path, flags), flags);
}
