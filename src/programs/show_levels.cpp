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

#include "console_win32.h"
#include "file_list.h"
#include "levels.h"
#include "many_files.h"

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

// An entry's name as tolvarin-table shows it in its text table (a lone
// surrogate, a C1 or a bidirectional control escaped, so that names that
// differ never show the same), newly allocated, with its length; null where
// memory ran out.
static char *shown_name_of(const FileList *list, const FileEntry *entry, size_t *length)
{
    const char *name = entry_text(list, entry->name);
    const size_t needed = escaped_name(name, entry->name_length, nullptr, 0);
    char *shown = static_cast<char *>(malloc(needed + 1));
    if (shown != nullptr)
        *length = escaped_name(name, entry->name_length, shown, needed);
    return shown;
}

// An entry's name and a line end: as UTF-16 to a console, which shows
// every script; as UTF-8 to a file or a pipe.
static bool put_name_line(const FileList *list, const FileEntry *entry)
{
    size_t length = 0;
    char *name = shown_name_of(list, entry, &length);
    if (name == nullptr)
        return false;
    const bool whole = is_console(STD_OUTPUT_HANDLE)
                           ? write_console_utf8(GetStdHandle(STD_OUTPUT_HANDLE), name, length)
                           : put_bytes(name, length);
    free(name);
    return whole && put_text(kLineEnd);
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

// The entry's name, then its report or the error message and a line end,
// then an empty line; after a report, a line that says so where the file is
// too short to hold every level. Counts the file in counts; true when its
// report was printed in full.
static bool show_file(const FileList *list, const FileEntry *entry, FileCounts *counts)
{
    bool written = put_name_line(list, entry);
    FilePrefix prefix;
    prefix.read = false;
    if (entry->kind != kEntryUnlisted)
        read_file_prefix(list, entry, &prefix);
    const FileStatus status = file_status(prefix.read, prefix.size);
    signed char record[kRecordSize] = {};
    bool reported = false;
    if (prefix.read) {
        take_level_record(prefix.bytes, record);
        char report[kReportCapacity];
        reported = put_bytes(report, format_report(record, report));
        if (status == kFileShort) {
            char line[sizeof kShortFileFormat + kNumberRoom];
            const size_t length = short_file_line(prefix.size, line, sizeof line);
            written = length != 0 && put_bytes(line, length) && written;
        }
    } else {
        // What Tolvarin.exe prints for a file that it cannot read, then why,
        // on a line of its own; a folder that cannot be listed, or a
        // wildcard that matches nothing, is shown as one.
        const char *reason =
            error_text(entry->kind == kEntryUnlisted ? entry->error : prefix.error);
        written = put_text(kOpenErrorMessage) && put_text(kLineEnd) &&
                  put_bytes(reason, strlen(reason)) && put_text(kLineEnd) && written;
    }
    written = put_text(kLineEnd) && written;
    count_file(counts, reported ? status : kFileNoReport, record);
    return reported && written;
}

// The console lines that a text of length characters and its line end take
// in a console width characters wide: a line that fills the width moves the
// cursor to the next line, and the line end to the one after.
static unsigned long long wrapped_lines(size_t length, unsigned width)
{
    return width == 0 ? 1 : length / width + 1;
}

// The console lines that an entry takes, its name wrapped at width; its size
// from the file's attributes, as it will be read.
static unsigned long long entry_lines(const FileList *list, const FileEntry *entry, unsigned width)
{
    if (entry->kind == kEntryEmptyFolder)
        return 0;  // not shown: the summary says where no folder held a file
    size_t length = 0;
    char *name = shown_name_of(list, entry, &length);
    const int characters =
        name != nullptr
            ? MultiByteToWideChar(CP_UTF8, 0, name, static_cast<int>(length), nullptr, 0)
            : 0;
    free(name);
    unsigned long long lines =
        wrapped_lines(characters > 0 ? static_cast<size_t>(characters) : 0, width) + 1;
    // The open error and its reason, each narrower than any console.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (entry->kind == kEntryUnlisted ||
        !GetFileAttributesExW(entry_path(list, entry), GetFileExInfoStandard, &attributes))
        return lines + 2;
    lines += kReportLines;
    const unsigned long long size =
        (static_cast<unsigned long long>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    if (size < kRecordEnd) {
        char line[sizeof kShortFileFormat + kNumberRoom];
        lines += wrapped_lines(short_file_line(size, line, sizeof line) - 1, width);
    }
    return lines;
}

static unsigned files_in(const FileList *list)
{
    unsigned files = 0;
    for (size_t i = 0; i < list->count; ++i)
        files += list->entries[i].kind != kEntryEmptyFolder;
    return files;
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
static unsigned make_room(const FileList *list, bool prompt)
{
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!is_console(STD_OUTPUT_HANDLE) || !GetConsoleScreenBufferInfo(console, &info))
        return 0;
    const unsigned width = static_cast<unsigned>(info.dwSize.X);
    unsigned long long *starts =
        static_cast<unsigned long long *>(malloc((list->count + 1) * sizeof(unsigned long long)));
    if (starts == nullptr)
        return 0;
    // Where each entry starts, counted from the cursor, and the lines of all.
    unsigned long long lines = 0;
    for (size_t i = 0; i < list->count; ++i) {
        starts[i] = lines;
        lines += entry_lines(list, &list->entries[i], width);
    }
    // The closing lines, as long as they can be: every count in the summary
    // as long as the files' (the one without a report, 0 here, too).
    const unsigned files = files_in(list);
    const FileCounts longest = {files, 0, files, files, list->folders};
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
        if (SetConsoleScreenBufferSize(console, size))
            info.dwSize = size;
    }
    unsigned out_of_reach = 0;
    if (needed > static_cast<unsigned long long>(info.dwSize.Y)) {
        // With the two lines that say so, the first lines scrolled away are
        // those before overflow: a file is out of reach where its name is.
        const unsigned long long overflow =
            needed + 2 - static_cast<unsigned long long>(info.dwSize.Y);
        for (size_t i = 0; i < list->count && cursor + starts[i] < overflow; ++i)
            out_of_reach += list->entries[i].kind != kEntryEmptyFolder;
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
    const bool written = put_text(kClosePrompt);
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

int wmain(int argc, wchar_t *argv[])
{
    // Unbuffered, as in Tolvarin.exe: each text leaves in one write.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    // Explorer's console window would otherwise show this program's full name.
    (void)SetConsoleTitleW(kWindowTitle);
    const bool help = asks_for_help(argc, argv);
    FileList list = {};
    bool listed = true;
    for (int i = 1; i < argc && listed && !help; ++i)
        listed = add_argument(&list, argv[i]);
    if (listed)
        sort_file_list(&list);

    const bool waits = waits_for_a_key();
    bool written = true;
    FileCounts counts = {};
    counts.folders = list.folders;
    if (!listed) {
        written = put_text(kNoMemoryMessage) && put_text(kLineEnd);
    } else if (help) {
        written = put_text(kHelp);
    } else if (argc < 2) {
        written = put_text(kDropHint);
    } else {
        const unsigned out_of_reach = make_room(&list, waits);
        for (size_t i = 0; i < list.count; ++i) {
            const FileEntry *entry = &list.entries[i];
            if (entry->kind != kEntryEmptyFolder)
                (void)show_file(&list, entry, &counts);
        }
        if (out_of_reach != 0) {
            char line[sizeof kTooManyFormat + kNumberRoom];
            const size_t length = too_many_line(out_of_reach, line, sizeof line);
            written = length != 0 && put_bytes(line, length) && written;
        }
        char summary[kSummaryCapacity];
        written =
            put_bytes(summary, format_summary(&counts, summary)) && put_text(kLineEnd) && written;
    }
    free_file_list(&list);

    if (waits)
        written = prompt_and_wait() && written;

    const bool written_in_full = written && fflush(stdout) == 0 && ferror(stdout) == 0;
    const bool every_file_reported =
        listed && counts.files != 0 && counts.full + counts.short_ == counts.files;
    return every_file_reported && written_in_full ? kStatusReport : kStatusNoReport;
}
