// SPDX-License-Identifier: MIT
// Show levels: the drop target for Windows users who never open a console.
// Explorer starts it with the files dropped on it, in a console window of its
// own. For each file it prints the file's full name, then exactly what
// Tolvarin.exe prints for it, then an empty line; then it waits for a key,
// so that the window stays open to be read. It waits only on a console, so
// that a script that runs it never hangs.
#include <conio.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "levels.h"

static const char kDropHint[] =
    "Drop one or more data files on Show levels.exe to see their levels.\n";
static const char kClosePrompt[] = "Press any key to close this window.\n";
static const char kLineEnd[] = "\n";

// Writes length bytes to standard output; false if they were not all taken.
static bool put_bytes(const char *bytes, size_t length)
{
    return fwrite(bytes, 1, length, stdout) == length;
}

template <size_t size>
static bool put_text(const char (&text)[size])
{
    return put_bytes(text, size - 1);
}

static bool is_console(DWORD standard_handle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standard_handle), &mode) != 0;
}

// The name and a line end: as UTF-16 to a console, which shows every
// script; as UTF-8 to a file or a pipe.
static bool put_name_line(const wchar_t *name)
{
    if (is_console(STD_OUTPUT_HANDLE)) {
        DWORD written = 0;
        const DWORD length = static_cast<DWORD>(wcslen(name));
        return WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), name, length, &written, nullptr) &&
               written == length && put_text(kLineEnd);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    char *utf8 = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (utf8 == nullptr)
        return false;
    bool written = false;
    if (WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, size, nullptr, nullptr) == size)
        written = put_bytes(utf8, static_cast<size_t>(size - 1)) && put_text(kLineEnd);
    free(utf8);
    return written;
}

// The file's full name, then its report or its error message and a line
// end, then an empty line. True when the report was printed in full.
static bool show_file(const wchar_t *name)
{
    wchar_t *full_name = _wfullpath(nullptr, name, 0);
    bool written = put_name_line(full_name != nullptr ? full_name : name);
    free(full_name);

    unsigned char *window = nullptr;
    const LoadResult loaded = load_read_window(name, &window);
    bool reported = false;
    if (loaded == kLoadOk) {
        signed char record[kRecordSize];
        take_level_record(window, record);
        free(window);
        char report[kReportCapacity];
        reported = put_bytes(report, format_report(record, report));
    } else if (loaded == kLoadNoMemory) {
        written = put_text(kNoMemoryMessage) && put_text(kLineEnd) && written;
    } else {
        written = put_text(kOpenErrorMessage) && put_text(kLineEnd) && written;
    }
    written = put_text(kLineEnd) && written;
    return reported && written;
}

// Waits for one key, where standard input is a console.
static void wait_for_a_key()
{
    if (is_console(STD_INPUT_HANDLE))
        (void)_getwch();
}

int wmain(int argc, wchar_t *argv[])
{
    // Unbuffered, as in Tolvarin.exe: each text leaves in one write.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    bool every_file_reported = argc >= 2;
    if (argc < 2)
        (void)put_text(kDropHint);
    for (int i = 1; i < argc; ++i) {
        if (!show_file(argv[i]))
            every_file_reported = false;
    }
    const bool prompt_written = put_text(kClosePrompt);
    wait_for_a_key();

    const bool written_in_full = prompt_written && fflush(stdout) == 0 && ferror(stdout) == 0;
    return every_file_reported && written_in_full ? kStatusReport : kStatusNoReport;
}
