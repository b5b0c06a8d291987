// SPDX-License-Identifier: MIT
#include "console_win32.h"

#include <stdlib.h>

bool is_console(DWORD standard_handle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

bool write_console_utf8(HANDLE console, const char *bytes, size_t length)
{
    if (length == 0)
        return true;
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
    if (units <= 0)
        return false;
    wchar_t *text = static_cast<wchar_t *>(malloc(static_cast<size_t>(units) * sizeof(wchar_t)));
    if (text == nullptr)
        return false;
    DWORD written = 0;
    const bool whole =
        MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), text, units) == units &&
        WriteConsoleW(console, text, static_cast<DWORD>(units), &written, nullptr) != 0 &&
        written == static_cast<DWORD>(units);
    free(text);
    return whole;
}
