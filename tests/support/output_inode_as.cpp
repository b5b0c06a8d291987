// SPDX-License-Identifier: MIT
// Preloaded into tolvarin-table (LD_PRELOAD) to make standard output's file
// look like another file: fstat of descriptor 1 gives the inode number
// TOLVARIN_OUTPUT_INODE and the device number plus TOLVARIN_OUTPUT_DEVICE_SHIFT,
// so that a shift of 1 stands for a file of another file system that has
// the inode number of a file in the walk, and 0 for that file itself.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

template <typename Info>
static int as_told(int file, Info *info, int status)
{
    const char *inode = getenv("TOLVARIN_OUTPUT_INODE");
    const char *shift = getenv("TOLVARIN_OUTPUT_DEVICE_SHIFT");
    if (status == 0 && file == 1 && inode != nullptr && shift != nullptr) {
        info->st_ino = strtoull(inode, nullptr, 10);
        info->st_dev += strtoull(shift, nullptr, 10);
    }
    return status;
}

extern "C" int fstat(int file, struct stat *info)
{
    typedef int (*Fstat)(int, struct stat *);
    static Fstat next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    return as_told(file, info, next(file, info));
}

extern "C" int fstat64(int file, struct stat64 *info)
{
    typedef int (*Fstat)(int, struct stat64 *);
    static Fstat next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat64"));
    return as_told(file, info, next(file, info));
}
