// SPDX-License-Identifier: MIT
// Preloaded into Tolvarin (LD_PRELOAD) to make the read window's
// allocation fail: calloc(kReadWindowSize, 1) returns null, as when memory
// runs out; every other calloc is served from malloc.
#include <cstdlib>
#include <cstring>

#include "levels.h"

extern "C" void *calloc(std::size_t nmemb, std::size_t size)
{
    if (nmemb == kReadWindowSize && size == 1)
        return nullptr;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(nmemb, size, &bytes))
        return nullptr;
    void *memory = std::malloc(bytes);
    if (memory != nullptr)
        std::memset(memory, 0, bytes);
    return memory;
}
