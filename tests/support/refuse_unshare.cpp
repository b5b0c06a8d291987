// SPDX-License-Identifier: MIT
// Preloaded into tolvarin-table (LD_PRELOAD) to refuse unshare, as a
// container's filter does, so that the walk's threads share one table of
// descriptors.
#include <errno.h>

extern "C" int unshare(int)
{
    errno = EPERM;
    return -1;
}
