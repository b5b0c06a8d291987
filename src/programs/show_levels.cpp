// SPDX-License-Identifier: MIT
// Show levels: the drop target for Windows users who never open a console.
// Explorer starts it with the files dropped on it, in a console window of its
// own. A folder stands for the files in it and in its subfolders, by the
// same rules as tolvarin-table's (no hidden files, no names that begin with
// ".", no desktop.ini, Thumbs.db or .levels reports); every file is shown in
// the same natural order and under the same name as there. For each file it
// prints the name, then exactly what Tolvarin.exe prints for it (and, for a
// file too short to hold every level, one line that says so), then an empty
// line. After the last file one line counts them, and then it drops the keys
// pressed meanwhile, says to press a key and waits for one, so that the
// window stays open to be read. It waits only where its input and output are
// a console, so that a script that runs it never hangs; there the window's
// buffer is made tall enough to scroll back to the first file, or, past the
// most a console holds, a line says how many files cannot be. Its arguments
// may hold wildcards, as a shortcut's or Send to's can; /? gives its help,
// as cmd's programs do.
#include <conio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "buffers.h"
#include "console_win32.h"
#include "file_list.h"
#include "levels.h"
#include "many_files.h"
#include "put_text.h"

static const char kDropHint[] =
    "Drop one or more data files on Show levels.exe to see their levels.\n";
// For /?, as cmd's programs give their usage.
static const char kHelp[] =
    "Usage: \"Show levels.exe\" [FILE_OR_FOLDER]...\n"
    "Shows the attack and block levels of each data file named, and of each file\n"
    "in the folders named and their subfolders, as tolvarin-table.exe reads them.\n"
    "Drop files or folders on Show levels.exe, or name them here; * and ? match\n"
    "names as dir does.\n";
static const char kClosePrompt[] = "Press any key to close this window.\n";
static const char kShortFileFormat[] =
    "This file is only %u byte%s long: the levels past its end read High.\n";
// Two lines, each narrower than a console of 80 columns.
static const char kTooManyFormat[] =
    "The first %u file%s cannot be scrolled back to.\n"
    "Tolvarin.html and tolvarin-table.exe show any number of files.\n";
static const char kLineEnd[] = "\n";
static const wchar_t kWindowTitle[] = L"Show levels";
// The lines of one file's report (each narrower than any console), and of
// the most that a console buffer can be given.
constexpr unsigned kReportLines = 15;
constexpr SHORT kMostBufferLines = 32766;
// Room for any number that the formats above print.
constexpr size_t kNumberRoom = 3 * 20;

// Writes length bytes to a stream; false if they were not all taken.
static bool put(FILE *out, const char *bytes, size_t length)
{
    return fwrite(bytes, 1, length, out) == length;
}

static bool put_bytes(const char *bytes, size_t length)
{
    return put(stdout, bytes, length);
}

// The rows of the walk that are shown (a folder that held no file is not:
// the summary says so), kept until they are all in, so that the console is
// sized from them first. Their names in one buffer.
struct ShownRow {
    size_t name_at, name_length;
    bool read;
    int error;
    unsigned long long size;
    signed char record[kRecordSize];
};

struct ShownRows {
    ShownRow *rows;
    size_t count, capacity;
    char *names;
    size_t names_length, names_capacity;
};

static bool keep_row(ShownRows *shown, const WalkRow *row)
{
    if (!reserve(&shown->rows, &shown->capacity, shown->count + 1) ||
        !reserve(&shown->names, &shown->names_capacity, shown->names_length + row->name_length + 1))
        return false;
    ShownRow *kept = &shown->rows[shown->count++];
    kept->name_at = shown->names_length;
    kept->name_length = row->name_length;
    kept->read = row->read;
    kept->error = row->error;
    kept->size = row->size;
    memcpy(kept->record, row->record, sizeof kept->record);
    // reserve grew names to at least one byte above: the analyser misses it by
    // letting the sum wrap.
    // NOLINTNEXTLINE(clang-analyzer-unix.cstring.NullArg)
    memcpy(shown->names + shown->names_length, row->name, row->name_length);
    shown->names_length += row->name_length;
    return true;
}

// A row's name as tolvarin-table shows it in its text table (a lone
// surrogate, a C1 or a bidirectional control escaped, so that names that
// differ never show the same), newly allocated, with its length; null where
// memory ran out.
static char *shown_name_of(const ShownRows *shown, const ShownRow *row, size_t *length)
{
    const char *name = shown->names + row->name_at;
    const size_t needed = escaped_name(name, row->name_length, nullptr, 0);
    char *text = static_cast<char *>(malloc(needed + 1));
    if (text != nullptr)
        *length = escaped_name(name, row->name_length, text, needed);
    return text;
}

// A row's name and a line end: as UTF-16 to a console, which shows every
// script; as UTF-8 to a file or a pipe.
static bool put_name_line(const ShownRows *shown, const ShownRow *row)
{
    size_t length = 0;
    char *name = shown_name_of(shown, row, &length);
    if (name == nullptr)
        return false;
    const bool whole = is_console(STD_OUTPUT_HANDLE)
                           ? write_console_utf8(GetStdHandle(STD_OUTPUT_HANDLE), name, length)
                           : put_bytes(name, length);
    free(name);
    return whole && put_text(stdout, kLineEnd);
}

// The line that says that a file of size bytes is too short for some of
// its levels, into line of room bytes (sizeof kShortFileFormat + kNumberRoom
// is enough); its length, 0 where it cannot be made.
static size_t short_file_line(unsigned long long size, char *line, size_t room)
{
    const int length =
        snprintf(line, room, kShortFileFormat, static_cast<unsigned>(size), size == 1 ? "" : "s");
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// The row's name, then its report or the error message and a line end,
// then an empty line; after a report, a line that says so where the file is
// too short to hold every level. Counts the file in counts; true when its
// report was printed in full.
static bool show_file(const ShownRows *shown, const ShownRow *row, FileCounts *counts)
{
    bool written = put_name_line(shown, row);
    const FileStatus status = file_status(row->read, row->size);
    bool reported = false;
    if (row->read) {
        char report[kReportCapacity];
        reported = put_bytes(report, format_report(row->record, report));
        if (status == kFileShort) {
            char line[sizeof kShortFileFormat + kNumberRoom];
            const size_t length = short_file_line(row->size, line, sizeof line);
            written = length != 0 && put_bytes(line, length) && written;
        }
    } else {
        // What Tolvarin.exe prints for a file that it cannot read, then why,
        // on a line of its own; a folder that cannot be listed, or a
        // wildcard that matches nothing, is shown as one.
        const char *reason = error_text(row->error);
        written = put_text(stdout, kOpenErrorMessage) && put_text(stdout, kLineEnd) &&
                  put_bytes(reason, strlen(reason)) && put_text(stdout, kLineEnd) && written;
    }
    written = put_text(stdout, kLineEnd) && written;
    count_file(counts, reported ? status : kFileNoReport, row->record);
    return reported && written;
}

// The console lines that a text of length characters and its line end take
// in a console width characters wide: a line that fills the width moves the
// cursor to the next line, and the line end to the one after.
static unsigned long long wrapped_lines(size_t length, unsigned width)
{
    return width == 0 ? 1 : length / width + 1;
}

// The console lines that a row takes, its name wrapped at width, as it
// will be shown.
static unsigned long long row_lines(const ShownRows *shown, const ShownRow *row, unsigned width)
{
    size_t length = 0;
    char *name = shown_name_of(shown, row, &length);
    const int characters =
        name != nullptr
            ? MultiByteToWideChar(CP_UTF8, 0, name, static_cast<int>(length), nullptr, 0)
            : 0;
    free(name);
    unsigned long long lines =
        wrapped_lines(characters > 0 ? static_cast<size_t>(characters) : 0, width) + 1;
    // The open error and its reason, each narrower than any console.
    if (!row->read)
        return lines + 2;
    lines += kReportLines;
    if (file_status(row->read, row->size) == kFileShort) {
        char line[sizeof kShortFileFormat + kNumberRoom];
        lines += wrapped_lines(short_file_line(row->size, line, sizeof line) - 1, width);
    }
    return lines;
}

// The line that says how many of the first files are out of reach, into
// line of room bytes; its length.
static size_t too_many_line(unsigned files, char *line, size_t room)
{
    const int length = snprintf(line, room, kTooManyFormat, files, files == 1 ? "" : "s");
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// Makes a console window's buffer tall enough for what is to be shown, so
// that its first lines can still be scrolled back to. Where the most a
// console holds is too few, returns how many of the first files are out of
// reach; else 0. With prompt, the prompt is to be shown too.
static unsigned make_room(const ShownRows *shown, unsigned long long folders, bool prompt)
{
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!is_console(STD_OUTPUT_HANDLE) || GetConsoleScreenBufferInfo(console, &info) == 0)
        return 0;
    const unsigned width = static_cast<unsigned>(info.dwSize.X);
    unsigned long long *starts =
        static_cast<unsigned long long *>(malloc((shown->count + 1) * sizeof(unsigned long long)));
    if (starts == nullptr)
        return 0;
    // Where each row starts, counted from the cursor, and the lines of all.
    unsigned long long lines = 0;
    for (size_t i = 0; i < shown->count; ++i) {
        starts[i] = lines;
        lines += row_lines(shown, &shown->rows[i], width);
    }
    // The closing lines, as long as they can be: every count in the summary
    // as long as the files' (the one without a report, 0 here, too).
    const unsigned files = static_cast<unsigned>(shown->count);
    const FileCounts longest = {files, 0, files, files, folders};
    char text[kSummaryCapacity];
    size_t length = format_summary(&longest, text);
    const char *space = static_cast<const char *>(memchr(text, ' ', length));
    if (files != 0 && space != nullptr)
        length += static_cast<size_t>(space - text) - 1;
    lines += wrapped_lines(length, width);
    if (prompt)
        lines += wrapped_lines(sizeof kClosePrompt - 2, width);
    lines += 1;  // the line that the cursor ends on
    const unsigned long long cursor = static_cast<unsigned long long>(info.dwCursorPosition.Y);
    const unsigned long long needed = cursor + lines;
    if (needed > static_cast<unsigned long long>(info.dwSize.Y)) {
        const COORD size = {info.dwSize.X,
                            needed < static_cast<unsigned long long>(kMostBufferLines)
                                ? static_cast<SHORT>(needed)
                                : kMostBufferLines};
        if (SetConsoleScreenBufferSize(console, size) != 0)
            info.dwSize = size;
    }
    unsigned out_of_reach = 0;
    if (needed > static_cast<unsigned long long>(info.dwSize.Y)) {
        // With the two lines that say so, the first lines scrolled away are
        // those before overflow: a file is out of reach where its name is.
        const unsigned long long overflow =
            needed + 2 - static_cast<unsigned long long>(info.dwSize.Y);
        for (size_t i = 0; i < shown->count && cursor + starts[i] < overflow; ++i)
            ++out_of_reach;
    }
    free(starts);
    return out_of_reach;
}

// Whether to wait for a key: only where both standard input and standard
// output are a console, so that a script that runs it, or pipes its output,
// never hangs.
static bool waits_for_a_key()
{
    return is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE);
}

// The prompt, then one key, read only after it: the keys pressed while the
// list was written (Page Up, to scroll back) are dropped first, so that
// none of them closes the window before it is read.
static bool prompt_and_wait()
{
    (void)FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    const bool written = put_text(stdout, kClosePrompt);
    (void)_getwch();
    return written;
}

// Whether an argument asks for the help: /?, which no name can be.
static bool asks_for_help(int argc, wchar_t *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"/?") == 0)
            return true;
    }
    return false;
}

// The walk of tolvarin-table.exe, its rows kept: the wildcards expanded as
// there, each file read on a pool of threads. False where memory ran out or
// the walk failed.
static bool keep_rows(int argc, wchar_t *argv[], ShownRows *shown, FileCounts *counts)
{
    ExpandedPaths expanded = {};
    // It takes no options: hidden entries stay out, of wildcards as of walks.
    bool listed = expand_wildcards(argv + 1, static_cast<size_t>(argc - 1), false, &expanded);
    WalkOptions options = {};
    options.matched = expanded.matched;
    Walk *walk = listed ? start_walk(expanded.paths, expanded.count, &options) : nullptr;
    listed = walk != nullptr;
    WalkRow row;
    while (listed && next_row(walk, &row)) {
        if (row.kind != kEntryEmptyFolder)
            listed = keep_row(shown, &row);
    }
    if (walk != nullptr) {
        listed = listed && !walk_failed(walk);
        counts->folders = walk_folders(walk);
        end_walk(walk);
    }
    free_expanded_paths(&expanded);
    return listed;
}

int wmain(int argc, wchar_t *argv[])
{
    // Unbuffered, as in Tolvarin.exe: each text leaves in one write.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    // Explorer's console window would otherwise show this program's full name.
    (void)SetConsoleTitleW(kWindowTitle);
    const bool help = asks_for_help(argc, argv);
    ShownRows shown = {};
    FileCounts counts = {};
    const bool listed = help || argc < 2 || keep_rows(argc, argv, &shown, &counts);

    const bool waits = waits_for_a_key();
    bool written = true;
    if (!listed) {
        written = put_text(stdout, kNoMemoryMessage) && put_text(stdout, kLineEnd);
    } else if (help) {
        written = put_text(stdout, kHelp);
    } else if (argc < 2) {
        written = put_text(stdout, kDropHint);
    } else {
        const unsigned out_of_reach = make_room(&shown, counts.folders, waits);
        for (size_t i = 0; i < shown.count; ++i)
            (void)show_file(&shown, &shown.rows[i], &counts);
        if (out_of_reach != 0) {
            char line[sizeof kTooManyFormat + kNumberRoom];
            const size_t length = too_many_line(out_of_reach, line, sizeof line);
            written = length != 0 && put_bytes(line, length) && written;
        }
        char summary[kSummaryCapacity];
        written = put_bytes(summary, format_summary(&counts, summary)) &&
                  put_text(stdout, kLineEnd) && written;
    }
    free(shown.rows);
    free(shown.names);

    if (waits)
        written = prompt_and_wait() && written;

    const bool written_in_full = written && fflush(stdout) == 0 && ferror(stdout) == 0;
    return listed && every_file_reported(&counts) && written_in_full ? kStatusReport
                                                                     : kStatusNoReport;
}
