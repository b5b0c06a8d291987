// SPDX-License-Identifier: MIT
// console_lines OUT LINES PROGRAM [ARGUMENT...]: gives this console a buffer
// of LINES lines (0 keeps it), empty, with the cursor at its top; runs
// PROGRAM in it, with standard input from NUL so that it does not wait for a
// key; and writes to the file OUT, in UTF-8, how many lines the buffer has
// after it ended and how wide it is, the console's title, and then each line
// of the buffer above the cursor, without trailing spaces. So a test can see a program make
// room for what it printed and what the top of its window shows.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

#include "console_command_line.h"

// An empty buffer of lines lines (where lines is not 0), the cursor at its top.
static bool start_empty(HANDLE console, SHORT lines)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return false;
    if (lines != 0) {
        const COORD size = {info.dwSize.X, lines};
        if (!SetConsoleScreenBufferSize(console, size))
            return false;
        info.dwSize = size;
    }
    const COORD top = {0, 0};
    DWORD written = 0;
    return FillConsoleOutputCharacterW(
               console, L' ', static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y, top, &written) &&
           SetConsoleCursorPosition(console, top);
}

// Writes text (length characters) to out in UTF-8.
static void put_utf8(FILE *out, const wchar_t *text, int length)
{
    if (length == 0)
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    char *utf8 = static_cast<char *>(malloc(static_cast<size_t>(size > 0 ? size : 1)));
    if (utf8 != nullptr && size > 0 &&
        WideCharToMultiByte(CP_UTF8, 0, text, length, utf8, size, nullptr, nullptr) == size)
        (void)fwrite(utf8, 1, static_cast<size_t>(size), out);
    free(utf8);
}

// Each line of the buffer above the cursor, without trailing spaces.
static bool put_lines(FILE *out, HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO *info)
{
    const SHORT width = info->dwSize.X;
    wchar_t *line = static_cast<wchar_t *>(calloc(static_cast<size_t>(width), sizeof(wchar_t)));
    if (line == nullptr)
        return false;
    bool read = true;
    for (SHORT y = 0; y < info->dwCursorPosition.Y && read; ++y) {
        const COORD at = {0, y};
        DWORD length = 0;
        read = ReadConsoleOutputCharacterW(console, line, static_cast<DWORD>(width), at, &length);
        while (length > 0 && line[length - 1] == L' ')
            --length;
        put_utf8(out, line, static_cast<int>(length));
        (void)fputc('\n', out);
    }
    free(line);
    return read;
}

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 4)
        return 2;
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!start_empty(console, static_cast<SHORT>(_wtoi(argv[2]))))
        return 6;
    wchar_t *line = command_line(argc, argv);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = console;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (line == nullptr || nul == INVALID_HANDLE_VALUE ||
        !CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 3;
    (void)WaitForSingleObject(process.hProcess, INFINITE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info))
        return 4;
    wchar_t title[256] = L"";
    const DWORD title_length = GetConsoleTitleW(title, sizeof title / sizeof title[0]);
    FILE *out = _wfopen(argv[1], L"wb");
    if (out == nullptr)
        return 5;
    (void)fprintf(out, "%d %d\n", info.dwSize.Y, info.dwSize.X);
    put_utf8(out, title, static_cast<int>(title_length));
    (void)fputc('\n', out);
    const bool read = put_lines(out, console, &info);
    return fclose(out) == 0 && read ? 0 : 7;
}
