// SPDX-License-Identifier: MIT
#include "streams.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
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
