// SPDX-License-Identifier: MIT
// The globs that choose a walk's files by the last part of their names.
#ifndef TOLVARIN_GLOB_H
#define TOLVARIN_GLOB_H

#include <stddef.h>

// Whether a name of length bytes matches a glob (ended by a zero): * any
// bytes, ? one, [abc] [a-z] [!a] one of a set (or not), \ takes the next
// byte as it is.
bool glob_matches(const char *glob, const char *name, size_t length);

#endif
