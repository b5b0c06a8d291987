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
// Whether standard output and standard error are the same terminal.
bool outputs_share_terminal();
// Writes bytes to a stream at once, past stdio, as a signal's handler may;
// false where not all were written.
bool write_stream_now(int number, const char *bytes, size_t length);

// The signals that end a run from outside (Ctrl-C, SIGTERM, SIGHUP): each
// calls handler, which ends the run with end_by_signal. A thread that must
// never run the handler (one that it waits for) keeps them off itself.
void catch_end_signals(void (*handler)(int));
void keep_end_signals_off_this_thread();
// Ends the program by the signal, as its default action does.
void end_by_signal(int number);

#endif
