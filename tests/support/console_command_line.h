// SPDX-License-Identifier: MIT
// The command line that the console helpers (console_lines, console_keys)
// give PROGRAM: their arguments from the third on, each quoted.
#ifndef TOLVARIN_CONSOLE_COMMAND_LINE_H
#define TOLVARIN_CONSOLE_COMMAND_LINE_H

#include <stdlib.h>
#include <wchar.h>

// Newly allocated; nullptr where memory ran out.
static wchar_t *command_line(int argc, wchar_t *argv[])
{
    size_t length = 1;
    for (int i = 3; i < argc; ++i)
        length += wcslen(argv[i]) + 3;
    wchar_t *line = static_cast<wchar_t *>(calloc(length, sizeof(wchar_t)));
    if (line == nullptr)
        return nullptr;
    for (int i = 3; i < argc; ++i) {
        wcscat(line, i == 3 ? L"\"" : L" \"");
        wcscat(line, argv[i]);
        wcscat(line, L"\"");
    }
    return line;
}

#endif
