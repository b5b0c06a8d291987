// SPDX-License-Identifier: MIT
// console_lines OUT PROGRAM [ARGUMENT...]: runs PROGRAM in this console, with
// standard input from NUL so that it does not wait for a key, and writes to
// the file OUT how many lines this console's buffer has after it ended, so
// that a test can see a program make room for what it printed.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

// The command line of PROGRAM and its arguments, each quoted.
static wchar_t *command_line(int argc, wchar_t *argv[])
{
    size_t length = 1;
    for (int i = 2; i < argc; ++i)
        length += wcslen(argv[i]) + 3;
    wchar_t *line = static_cast<wchar_t *>(calloc(length, sizeof(wchar_t)));
    if (line == nullptr)
        return nullptr;
    for (int i = 2; i < argc; ++i) {
        wcscat(line, i == 2 ? L"\"" : L" \"");
        wcscat(line, argv[i]);
        wcscat(line, L"\"");
    }
    return line;
}

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 3)
        return 2;
    wchar_t *line = command_line(argc, argv);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (line == nullptr || nul == INVALID_HANDLE_VALUE ||
        !CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return 3;
    (void)WaitForSingleObject(process.hProcess, INFINITE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 4;
    FILE *out = _wfopen(argv[1], L"w");
    if (out == nullptr)
        return 5;
    (void)fprintf(out, "%d\n", info.dwSize.Y);
    (void)fclose(out);
    return 0;
}
