// SPDX-License-Identifier: MIT
#include "streams.h"

#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "console_win32.h"

static DWORD standard_handle(int number)
{
    return number == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

void prepare_standard_streams()
{
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
}

bool is_console_stream(int number)
{
    return is_console(standard_handle(number));
}

bool write_console(int number, const char *bytes, size_t length)
{
    return write_console_utf8(GetStdHandle(standard_handle(number)), bytes, length);
}

bool is_terminal(int number)
{
    return is_console(standard_handle(number));
}

// A process has one console: both outputs on a console share it.
bool outputs_share_terminal()
{
    return is_console_stream(1) && is_console_stream(2);
}

bool write_stream_now(int number, const char *bytes, size_t length)
{
    if (is_console_stream(number))
        return write_console(number, bytes, length);
    return _write(number, bytes, static_cast<unsigned>(length)) == static_cast<int>(length);
}

// The C run-time calls a SIGINT handler for Ctrl-C on a thread of its own.
void catch_end_signals(void (*handler)(int))
{
    (void)signal(SIGINT, handler);
    (void)signal(SIGTERM, handler);
}

void keep_end_signals_off_this_thread() {}

void end_by_signal(int number)
{
    // As the C run-time's default action for Ctrl-C ends a program.
    ExitProcess(number == SIGINT ? static_cast<UINT>(STATUS_CONTROL_C_EXIT) : 3);
}
