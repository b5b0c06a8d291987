// SPDX-License-Identifier: MIT
// The one choice of platform: Windows (platform_win32.h) or POSIX and the
// browser's WebAssembly (platform_posix.h). Each says how names are handed
// over and joined, and what the walk keeps of a folder to list it; the rest
// of a platform's code is in its own *_posix.cpp and *_win32.cpp files.
#ifndef TOLVARIN_PLATFORM_H
#define TOLVARIN_PLATFORM_H

#ifdef _WIN32
#include "platform_win32.h"
#else
#include "platform_posix.h"
#endif

#endif
