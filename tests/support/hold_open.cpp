// SPDX-License-Identifier: MIT
// hold_open FILE: holds FILE open, sharing it with no one, as an editor or a
// game that writes it does, until its standard input ends. Prints "held" on
// a line once it holds it, so that a test knows when to read the file; exit
// status 1 where it cannot.
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t *argv[])
{
    if (argc != 2)
        return 2;
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    (void)fputs("held\n", stdout);
    (void)fflush(stdout);
    char rest[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), rest, sizeof rest, &got, nullptr) && got != 0)
        continue;
    (void)CloseHandle(file);
    return 0;
}
