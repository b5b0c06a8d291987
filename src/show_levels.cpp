// SPDX-License-Identifier: MIT
// Show levels: the drop target for Windows users who never open a console.
// Explorer starts it with the files dropped on it, in a console window of its
// own. For each file it prints the file's full name, then exactly what
// Tolvarin.exe prints for it (and, for a file too short to hold every level,
// one line that says so), then an empty line; a folder stands for each file
// directly in it that Explorer shows by default (not hidden ones), in name
// order, leaving out the .levels reports that levels.bat writes. After the
// last file one line counts them, and then it waits for a key, so that the
// window stays open to be read. It waits only on a console, so that a script
// that runs it never hangs; there the window's buffer is made tall enough to
// scroll back to the first file, or, past the most a console holds, a line
// says that it cannot be.
#include <conio.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

#include "levels.h"

static const char kDropHint[] =
    "Drop one or more data files on Show levels.exe to see their levels.\n";
static const char kClosePrompt[] = "Press any key to close this window.\n";
static const char kEmptyFolder[] = "This folder holds no data files.\n";
static const char kShortFileFormat[] =
    "This file is only %u byte%s long: the levels past its end read High.\n";
static const char kTooManyLines[] =
    "The first files cannot be scrolled back to: Tolvarin.html shows any number of files.\n";
static const char kSummaryFormat[] = "Files: %u. With a report: %u. Without: %u.\n";
static const char kLineEnd[] = "\n";
static const wchar_t kWindowTitle[] = L"Show levels";
// Reports that levels.bat writes beside each file; not data files.
static const wchar_t kReportSuffix[] = L".levels";
// The lines of one file's report (each narrower than any console), and of
// the most that a console buffer can be given.
constexpr unsigned kReportLines = 15;
constexpr SHORT kMostBufferLines = 32766;
// A file shorter than this lacks some of its level record.
constexpr unsigned long long kFullRecordEnd = kRecordOffset + kRecordSize;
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

// The line that says that a file of size bytes is too short for some of
// its levels, into line of room bytes (sizeof kShortFileFormat + kNumberRoom
// is enough); its length, 0 where it cannot be made.
static size_t short_file_line(unsigned long long size, char *line, size_t room)
{
    const int length =
        snprintf(line, room, kShortFileFormat, static_cast<unsigned>(size), size == 1 ? "" : "s");
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// The file's full name (display_name), then its report or its error
// message and a line end, then an empty line; after a report, a line that
// says so where the file (of size bytes, where size_known) is too short to
// hold every level. True when the report was printed in full.
static bool show_file(const wchar_t *display_name, const wchar_t *name, bool size_known,
                      unsigned long long size)
{
    bool written = put_name_line(display_name);
    unsigned char *window = nullptr;
    const LoadResult loaded = load_read_window(name, &window);
    bool reported = false;
    if (loaded == kLoadOk) {
        signed char record[kRecordSize];
        take_level_record(window, record);
        free(window);
        char report[kReportCapacity];
        reported = put_bytes(report, format_report(record, report));
        if (size_known && size < kFullRecordEnd) {
            char line[sizeof kShortFileFormat + kNumberRoom];
            const size_t length = short_file_line(size, line, sizeof line);
            written = length != 0 && put_bytes(line, length) && written;
        }
    } else if (loaded == kLoadNoMemory) {
        written = put_text(kNoMemoryMessage) && put_text(kLineEnd) && written;
    } else {
        written = put_text(kOpenErrorMessage) && put_text(kLineEnd) && written;
    }
    written = put_text(kLineEnd) && written;
    return reported && written;
}

// What is shown, in order: a file given by name (open_name as given,
// display_name its full name), a file of a dropped folder (both its full
// name), or a folder with no files in it (display_name only). The size is
// the file's, as listed, where size_known.
struct Entry {
    wchar_t *display_name;  // owned
    const wchar_t *open_name;
    bool empty_folder;
    bool size_known;
    unsigned long long size;
};

struct EntryList {
    Entry *entries;
    size_t count;
    size_t capacity;
};

// Adds an entry that takes display_name (freed here where it cannot be
// added); false where memory ran out.
static bool add_entry(EntryList *list, wchar_t *display_name, const wchar_t *open_name,
                      bool empty_folder, bool size_known = false, unsigned long long size = 0)
{
    if (display_name == nullptr)
        return false;
    if (list->count == list->capacity) {
        const size_t capacity = list->capacity == 0 ? 16 : 2 * list->capacity;
        Entry *grown = static_cast<Entry *>(realloc(list->entries, capacity * sizeof(Entry)));
        if (grown == nullptr) {
            free(display_name);
            return false;
        }
        list->entries = grown;
        list->capacity = capacity;
    }
    list->entries[list->count++] = {display_name, open_name, empty_folder, size_known, size};
    return true;
}

static unsigned long long size_of(DWORD high, DWORD low)
{
    return (static_cast<unsigned long long>(high) << 32) | low;
}

// True where name ends in suffix, whatever the case.
static bool ends_with(const wchar_t *name, const wchar_t *suffix)
{
    const size_t name_length = wcslen(name);
    const size_t suffix_length = wcslen(suffix);
    return name_length >= suffix_length && CompareStringOrdinal(name + name_length - suffix_length,
                                                                -1, suffix, -1, TRUE) == CSTR_EQUAL;
}

static wchar_t *copy_of(const wchar_t *text)
{
    return text != nullptr ? _wcsdup(text) : nullptr;
}

// folder\name, newly allocated.
static wchar_t *joined(const wchar_t *folder, const wchar_t *name)
{
    const size_t folder_length = wcslen(folder);
    const size_t name_length = wcslen(name);
    wchar_t *path =
        static_cast<wchar_t *>(malloc((folder_length + 1 + name_length + 1) * sizeof(wchar_t)));
    if (path == nullptr)
        return nullptr;
    wmemcpy(path, folder, folder_length);
    const bool has_separator = folder_length != 0 && (folder[folder_length - 1] == L'\\' ||
                                                      folder[folder_length - 1] == L'/');
    size_t at = folder_length;
    if (!has_separator)
        path[at++] = L'\\';
    wmemcpy(path + at, name, name_length + 1);
    return path;
}

// Explorer's order for names, without its numbers-aware part: ordinal,
// ignoring case.
static int compare_entries(const void *left, const void *right)
{
    const wchar_t *a = static_cast<const Entry *>(left)->display_name;
    const wchar_t *b = static_cast<const Entry *>(right)->display_name;
    return CompareStringOrdinal(a, -1, b, -1, TRUE) - CSTR_EQUAL;
}

// Each file directly in the folder (not in its subfolders), in name order,
// or one entry that says it has none. As in Explorer's default view, hidden
// files are left out (desktop.ini and Thumbs.db among them, which are also
// system files); so are levels.bat's reports. False where memory ran out.
static bool add_folder(EntryList *list, const wchar_t *folder)
{
    wchar_t *full_folder = _wfullpath(nullptr, folder, 0);
    if (full_folder == nullptr)
        return false;
    wchar_t *pattern = joined(full_folder, L"*");
    bool added = pattern != nullptr;
    const size_t first = list->count;
    WIN32_FIND_DATAW found;
    HANDLE search = added ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) !=
                    0 ||
                ends_with(found.cFileName, kReportSuffix))
                continue;
            wchar_t *path = joined(full_folder, found.cFileName);
            added = add_entry(list, path, path, false, true,
                              size_of(found.nFileSizeHigh, found.nFileSizeLow));
        } while (added && FindNextFileW(search, &found));
        (void)FindClose(search);
    }
    const bool unlisted = search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND;
    free(pattern);
    // A folder that cannot be listed is shown as a file that cannot be
    // opened; one that holds no file says so.
    if (added && list->count == first)
        return add_entry(list, full_folder, unlisted ? full_folder : nullptr, !unlisted);
    free(full_folder);
    qsort(list->entries + first, list->count - first, sizeof(Entry), compare_entries);
    return added;
}

static bool is_folder(const wchar_t *name)
{
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The console lines that a text of length characters and its line end take
// in a console width characters wide: a line that fills the width moves the
// cursor to the next line, and the line end to the one after.
static unsigned long long wrapped_lines(size_t length, unsigned width)
{
    return width == 0 ? 1 : length / width + 1;
}

// The console lines that showing the entries takes, names wrapped at width:
// each line written, and the one that the prompt's line end moves to.
static unsigned long long lines_to_show(const EntryList *list, unsigned width)
{
    char line[sizeof kShortFileFormat + kNumberRoom];
    unsigned files = 0;
    unsigned long long lines = wrapped_lines(sizeof kClosePrompt - 2, width) + 1;
    for (size_t i = 0; i < list->count; ++i) {
        const Entry *entry = &list->entries[i];
        lines += wrapped_lines(wcslen(entry->display_name), width) + 1;
        if (entry->empty_folder) {
            lines += 1;
            continue;
        }
        ++files;
        lines += kReportLines;
        if (entry->size_known && entry->size < kFullRecordEnd)
            lines += wrapped_lines(short_file_line(entry->size, line, sizeof line) - 1, width);
    }
    // The count, as long as it can be: no number in it exceeds the files'.
    char summary[sizeof kSummaryFormat + kNumberRoom];
    const int length = snprintf(summary, sizeof summary, kSummaryFormat, files, files, files);
    return lines + wrapped_lines(length > 0 ? static_cast<size_t>(length - 1) : 0, width);
}

// Makes a console window's buffer tall enough for what is to be shown, so
// that its first lines can still be scrolled back to. False where it cannot
// be: the most a console holds is too few.
static bool make_room(const EntryList *list)
{
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!is_console(STD_OUTPUT_HANDLE) || !GetConsoleScreenBufferInfo(console, &info))
        return true;
    const unsigned long long lines = lines_to_show(list, static_cast<unsigned>(info.dwSize.X));
    const unsigned long long needed =
        static_cast<unsigned long long>(info.dwCursorPosition.Y) + lines;
    if (needed > static_cast<unsigned long long>(info.dwSize.Y)) {
        const COORD size = {info.dwSize.X,
                            needed < static_cast<unsigned long long>(kMostBufferLines)
                                ? static_cast<SHORT>(needed)
                                : kMostBufferLines};
        if (SetConsoleScreenBufferSize(console, size))
            info.dwSize = size;
    }
    return lines <= static_cast<unsigned long long>(info.dwSize.Y);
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
    // Explorer's console window would otherwise show this program's full name.
    (void)SetConsoleTitleW(kWindowTitle);
    EntryList list = {nullptr, 0, 0};
    bool listed = true;
    for (int i = 1; i < argc && listed; ++i) {
        if (is_folder(argv[i])) {
            listed = add_folder(&list, argv[i]);
        } else {
            wchar_t *full_name = _wfullpath(nullptr, argv[i], 0);
            WIN32_FILE_ATTRIBUTE_DATA attributes;
            const bool size_known =
                GetFileAttributesExW(argv[i], GetFileExInfoStandard, &attributes) != 0;
            listed = add_entry(
                &list, full_name != nullptr ? full_name : copy_of(argv[i]), argv[i], false,
                size_known,
                size_known ? size_of(attributes.nFileSizeHigh, attributes.nFileSizeLow) : 0);
        }
    }

    bool written = true;
    unsigned files = 0;
    unsigned reported = 0;
    if (!listed) {
        written = put_text(kNoMemoryMessage) && put_text(kLineEnd);
    } else if (argc < 2) {
        written = put_text(kDropHint);
    } else {
        const bool all_kept = make_room(&list);
        for (size_t i = 0; i < list.count; ++i) {
            const Entry *entry = &list.entries[i];
            if (entry->empty_folder) {
                written = put_name_line(entry->display_name) && put_text(kEmptyFolder) &&
                          put_text(kLineEnd) && written;
                continue;
            }
            ++files;
            if (show_file(entry->display_name, entry->open_name, entry->size_known, entry->size))
                ++reported;
        }
        if (!all_kept)
            written = put_text(kTooManyLines) && written;
        char summary[sizeof kSummaryFormat + kNumberRoom];
        const int length =
            snprintf(summary, sizeof summary, kSummaryFormat, files, reported, files - reported);
        written = length > 0 && put_bytes(summary, static_cast<size_t>(length)) && written;
    }
    for (size_t i = 0; i < list.count; ++i)
        free(list.entries[i].display_name);
    free(list.entries);

    written = put_text(kClosePrompt) && written;
    wait_for_a_key();

    const bool written_in_full = written && fflush(stdout) == 0 && ferror(stdout) == 0;
    const bool every_file_reported = listed && files != 0 && reported == files;
    return every_file_reported && written_in_full ? kStatusReport : kStatusNoReport;
}
