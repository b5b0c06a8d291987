// SPDX-License-Identifier: MIT
// Preloaded into tolvarin-table (LD_PRELOAD) to make every folder entry's
// type unknown (DT_UNKNOWN), as some network and FUSE file systems list
// them, so that the walk must ask each entry's type itself.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>

extern "C" struct dirent *readdir(DIR *listing)
{
    typedef struct dirent *(*Readdir)(DIR *);
    static Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    struct dirent *found = next(listing);
    if (found != nullptr)
        found->d_type = DT_UNKNOWN;
    return found;
}

extern "C" struct dirent64 *readdir64(DIR *listing)
{
    typedef struct dirent64 *(*Readdir)(DIR *);
    static Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir64"));
    struct dirent64 *found = next(listing);
    if (found != nullptr)
        found->d_type = DT_UNKNOWN;
    return found;
}
