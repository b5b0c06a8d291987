// SPDX-License-Identifier: MIT
// Preloaded into tolvarin-table (LD_PRELOAD) to replace a subfolder by a
// symbolic link between the walk's listing of it and its open, as another
// program could: the first time that readdir gives the entry named
// TOLVARIN_SWAP_NAME, the folder is moved to TOLVARIN_SWAP_AWAY and a link
// to TOLVARIN_SWAP_TARGET takes its name; the entry is still given as a
// folder, as it was one when it was listed.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static bool swapped = false;

template <typename Entry>
static Entry *swap_if_named(DIR *listing, Entry *found)
{
    const char *name = getenv("TOLVARIN_SWAP_NAME");
    const char *away = getenv("TOLVARIN_SWAP_AWAY");
    const char *target = getenv("TOLVARIN_SWAP_TARGET");
    if (found == nullptr || name == nullptr || away == nullptr || target == nullptr ||
        strcmp(found->d_name, name) != 0 || __atomic_exchange_n(&swapped, true, __ATOMIC_SEQ_CST))
        return found;
    const int folder = dirfd(listing);
    if (renameat(folder, name, AT_FDCWD, away) != 0 || symlinkat(target, folder, name) != 0)
        perror("swap_folder_for_link");
    found->d_type = DT_DIR;
    return found;
}

extern "C" struct dirent *readdir(DIR *listing)
{
    typedef struct dirent *(*Readdir)(DIR *);
    static Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
    return swap_if_named(listing, next(listing));
}

extern "C" struct dirent64 *readdir64(DIR *listing)
{
    typedef struct dirent64 *(*Readdir)(DIR *);
    static Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir64"));
    return swap_if_named(listing, next(listing));
}
