// SPDX-License-Identifier: MIT
// Text to a Windows console: UTF-8 written as UTF-16 with WriteConsoleW, so
// that every name shows whatever the console's code page.
#ifndef TOLVARIN_CONSOLE_WINDOWS_H
#define TOLVARIN_CONSOLE_WINDOWS_H

#include <stddef.h>
#include <windows.h>

// Whether the standard handle (STD_OUTPUT_HANDLE...) is a console.
bool is_console(DWORD standard_handle);

// Writes length bytes of UTF-8 to the console; true when all were written.
bool write_console_utf8(HANDLE console, const char *bytes, size_t length);

#endif
