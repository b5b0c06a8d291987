// SPDX-License-Identifier: MIT
// console_keys OUT MODE PROGRAM [ARGUMENT...]: runs PROGRAM in this console
// and writes to the file OUT, on one line, what it did about keys, then its
// exit status:
//   typed-ahead     three keys are typed into the console's input before
//                   PROGRAM starts, as a user presses keys while a long list
//                   is written. Once the line above the cursor is the
//                   prompt "Press any key to close this window.", those keys
//                   must be gone and PROGRAM still running ("waits"); then
//                   one key is typed, and PROGRAM must end. Else "ended"
//                   (it ended before its prompt) or "kept" (the keys typed
//                   ahead were still there at the prompt, for it to read).
//   output-to-pipe  standard input is the console, standard output a pipe,
//                   whose bytes it writes to the file output.txt: PROGRAM
//                   must end without a key ("ended"); "prompted" where it
//                   wrote the prompt to the pipe instead.
// It waits for each condition by looking again every few milliseconds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "console_command_line.h"

static const wchar_t kPrompt[] = L"Press any key to close this window.";

// Types a key into the console's input: its press and its release.
static bool type_key(HANDLE input, WORD key, wchar_t character)
{
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        records[i].Event.KeyEvent.bKeyDown = i == 0;
        records[i].Event.KeyEvent.wRepeatCount = 1;
        records[i].Event.KeyEvent.wVirtualKeyCode = key;
        records[i].Event.KeyEvent.uChar.UnicodeChar = character;
    }
    DWORD written = 0;
    return WriteConsoleInputW(input, records, 2, &written) && written == 2;
}

// Whether the line above the cursor is the prompt.
static bool prompt_shown(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info) || info.dwCursorPosition.Y == 0)
        return false;
    wchar_t line[sizeof kPrompt / sizeof kPrompt[0]] = {};
    const COORD at = {0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
    DWORD length = 0;
    return ReadConsoleOutputCharacterW(console, line, sizeof line / sizeof line[0] - 1, at,
                                       &length) &&
           wcscmp(line, kPrompt) == 0;
}

// What came through the pipe so far.
static char piped[1 << 20];
static size_t piped_length = 0;

// Reads what the pipe holds now, without waiting; whether the prompt has
// come through it.
static bool prompt_piped(HANDLE pipe)
{
    DWORD ready = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr) && ready != 0 &&
           piped_length < sizeof piped - 1) {
        DWORD got = 0;
        const DWORD room = static_cast<DWORD>(sizeof piped - 1 - piped_length);
        if (!ReadFile(pipe, piped + piped_length, ready < room ? ready : room, &got, nullptr))
            break;
        piped_length += got;
    }
    piped[piped_length] = 0;
    return strstr(piped, "Press any key") != nullptr;
}

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 4)
        return 2;
    const bool typed_ahead = wcscmp(argv[2], L"typed-ahead") == 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE output = console;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    if (!typed_ahead && (!CreatePipe(&pipe, &output, &inherited, 0) ||
                         !SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0)))
        return 3;
    (void)FlushConsoleInputBuffer(input);
    if (typed_ahead && !(type_key(input, VK_PRIOR, 0) && type_key(input, 'A', L'a') &&
                         type_key(input, VK_NEXT, 0)))
        return 4;
    wchar_t *line = command_line(argc, argv);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (line == nullptr || !CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr,
                                           nullptr, &startup, &process))
        return 5;
    const char *verdict = nullptr;
    while (verdict == nullptr) {
        const bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        if (typed_ahead && prompt_shown(console)) {
            DWORD events = 0;
            (void)GetNumberOfConsoleInputEvents(input, &events);
            if (events != 0)
                verdict = "kept";
            else if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
                verdict = "ended";
            else if (!type_key(input, 'X', L'x'))
                return 6;
            else
                verdict = "waits";
        } else if (!typed_ahead && prompt_piped(pipe)) {
            verdict = "prompted";
            (void)TerminateProcess(process.hProcess, 9);
        } else if (ended) {
            verdict = "ended";
        } else {
            Sleep(5);
        }
    }
    (void)WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    (void)GetExitCodeProcess(process.hProcess, &status);
    if (!typed_ahead) {
        // The rest of what it wrote, once no one else holds the pipe open.
        (void)CloseHandle(output);
        DWORD got = 0;
        while (piped_length < sizeof piped - 1 &&
               ReadFile(pipe, piped + piped_length,
                        static_cast<DWORD>(sizeof piped - 1 - piped_length), &got, nullptr) &&
               got != 0)
            piped_length += got;
        FILE *saved = _wfopen(L"output.txt", L"wb");
        if (saved == nullptr || fwrite(piped, 1, piped_length, saved) != piped_length ||
            fclose(saved) != 0)
            return 7;
    }
    FILE *out = _wfopen(argv[1], L"wb");
    if (out == nullptr)
        return 7;
    (void)fprintf(out, "%s %lu\n", verdict, static_cast<unsigned long>(status));
    return fclose(out) == 0 ? 0 : 8;
}
