// SPDX-License-Identifier: MIT
// Preloaded into Tolvarin (LD_PRELOAD) to make the read window's
// allocation fail: calloc(kReadWindowSize, 1) returns null, as when memory
// runs out; every other calloc is served from malloc.
#include <stdlib.h>
#include <string.h>

#include "levels.h"

extern "C" void *calloc(size_t nmemb, size_t size)
{
    if (nmemb == kReadWindowSize && size == 1)
        return nullptr;
    size_t bytes = 0;
    if (__builtin_mul_overflow(nmemb, size, &bytes))
        return nullptr;
    void *memory = malloc(bytes);
    if (memory != nullptr)
        memset(memory, 0, bytes);
    return memory;
}
