// SPDX-License-Identifier: MIT
#include "streams.h"

#include <signal.h>
#include <unistd.h>

void prepare_standard_streams()
{
    (void)signal(SIGPIPE, SIG_IGN);
}

bool is_console_stream(int)
{
    return false;
}

bool write_console(int, const char *, size_t)
{
    return false;
}

bool is_terminal(int number)
{
    return isatty(number) != 0;
}
