// SPDX-License-Identifier: MIT
// Standard output and standard error (1 and 2) as each platform has them
// (streams_posix.cpp, streams_win32.cpp): a Windows console takes text as
// UTF-16, which shows every name whatever its code page.
#ifndef TOLVARIN_STREAMS_H
#define TOLVARIN_STREAMS_H

#include <stddef.h>

// Makes standard output and standard error take bytes as they are put
// (Windows: no CR added before each LF) and makes a reader that goes away
// a write error, not a signal (POSIX).
void prepare_standard_streams();
// Whether the stream is a Windows console (never elsewhere).
bool is_console_stream(int number);
// Writes UTF-8 to a console; true when all was written.
bool write_console(int number, const char *bytes, size_t length);
// Whether the stream is a terminal (on Windows, a console).
bool is_terminal(int number);

#endif
