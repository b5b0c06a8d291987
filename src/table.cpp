// SPDX-License-Identifier: MIT
// tolvarin-table: prints a line for each data file that its arguments name
// or hold (a folder is walked with its subfolders): the file's status and
// its twelve levels, then its name; with --csv the same as CSV. Standard
// error gets a line for each file without a report and the summary. Unlike
// Tolvarin it follows the common convention for its exit status.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "file_list.h"
#include "levels.h"
#include "many_files.h"

enum { kExitAllReported = 0, kExitSomeNotReported = 1, kExitTrouble = 2 };

static const char kProgram[] = "tolvarin-table";
static const char kUsage[] = "Usage: tolvarin-table [--csv] [--] PATH...\n";
static const char kHelp[] =
    "Prints a line for each data file: its status (report, short or error), its\n"
    "six attack levels and six block levels, then its name. A folder stands for\n"
    "the files in it and in its subfolders, in natural order, leaving out names\n"
    "that begin with \".\", desktop.ini, Thumbs.db and the *.levels reports; a\n"
    "file named on its own is always read.\n"
    "\n"
    "  --csv      the table as CSV: UTF-8 with a byte-order mark, CR LF line ends\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Standard error gets a line for each file without a report, then a summary.\n"
    "Exit status: 0 when every file gave a report, 1 when some gave none or no\n"
    "file was found, 2 for a usage error or output that could not be written.\n";
static const char kVersion[] = "tolvarin-table " TOLVARIN_VERSION "\n";

// The text table: a header, then per file the status, the twelve levels
// (a code without a name as its value, none for a file without a report),
// each in a fixed column, and the name last.
static const char kTableHeader[] =
    "status a1   a2   a3   a4   a5   a6   b1   b2   b3   b4   b5   b6   file\n";
static const char kStatusColumns[][8] = {"report ", "short  ", "error  "};
constexpr size_t kStatusWidth = sizeof kStatusColumns[0] - 1;
constexpr size_t kLevelWidth = 5;  // "High" and a space; "-128" fits too
static const char kNoLevel[] = "-";

// Standard output and standard error, each through a buffer written in
// large blocks. On a Windows console the text goes as UTF-16, which shows
// every name whatever the console's code page; anywhere else as the bytes.
struct Output {
    FILE *stream;
#ifdef _WIN32
    bool console;
#endif
    bool failed;
    int error;
    size_t used;
    char buffer[1 << 16];
};

static Output standard_output;
static Output standard_error;

#ifdef _WIN32
static bool write_console(Output *output, const char *bytes, size_t length)
{
    HANDLE console =
        GetStdHandle(output == &standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), nullptr, 0);
    if (units <= 0)
        return length == 0;
    wchar_t *text = static_cast<wchar_t *>(malloc(static_cast<size_t>(units) * sizeof(wchar_t)));
    if (text == nullptr)
        return false;
    MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), text, units);
    DWORD written = 0;
    const bool whole = WriteConsoleW(console, text, static_cast<DWORD>(units), &written, nullptr) &&
                       written == static_cast<DWORD>(units);
    free(text);
    return whole;
}
#endif

static void flush_output(Output *output)
{
    if (output->failed || output->used == 0) {
        output->used = 0;
        return;
    }
    bool whole;
    errno = 0;
#ifdef _WIN32
    if (output->console)
        whole = write_console(output, output->buffer, output->used);
    else
#endif
        whole = fwrite(output->buffer, 1, output->used, output->stream) == output->used &&
                fflush(output->stream) == 0;
    if (!whole) {
        output->failed = true;
        output->error = errno != 0 ? errno : EIO;
    }
    output->used = 0;
}

static void put(Output *output, const char *bytes, size_t length)
{
    while (length != 0 && !output->failed) {
        if (output->used == sizeof output->buffer)
            flush_output(output);
        size_t fits = sizeof output->buffer - output->used;
        if (fits > length)
            fits = length;
        memcpy(output->buffer + output->used, bytes, fits);
        output->used += fits;
        bytes += fits;
        length -= fits;
    }
}

template <size_t size>
static void put_text(Output *output, const char (&text)[size])
{
    put(output, text, size - 1);
}

static void put_string(Output *output, const char *text)
{
    put(output, text, strlen(text));
}

// A buffer for one line at a time, grown as names need.
struct Scratch {
    char *bytes;
    size_t capacity;
};

static char *scratch_of(Scratch *scratch, size_t needed)
{
    if (needed > scratch->capacity) {
        char *grown = static_cast<char *>(realloc(scratch->bytes, needed));
        if (grown == nullptr)
            return nullptr;
        scratch->bytes = grown;
        scratch->capacity = needed;
    }
    return scratch->bytes;
}

// A name escaped for a terminal, to output; false where memory ran out.
static bool put_escaped(Output *output, Scratch *scratch, const char *name, size_t length)
{
    const size_t needed = escaped_name(name, length, nullptr, 0);
    if (needed == 0)
        return true;  // an empty name: no buffer to ask for
    char *escaped = scratch_of(scratch, needed);
    if (escaped == nullptr)
        return false;
    put(output, escaped, escaped_name(name, length, escaped, needed));
    return true;
}

static void put_level(Output *output, signed char code)
{
    char name[kLevelNameCapacity];
    size_t length;
    if (level_name(code) != nullptr) {
        length = format_level_name(code, name);
    } else {
        // The code's value alone, which fits the column: "-128" at most.
        length = static_cast<size_t>(snprintf(name, sizeof name, "%d", code));
    }
    put(output, name, length);
    for (size_t i = length; i < kLevelWidth; ++i)
        put_text(output, " ");
}

static bool put_table_line(Output *output, Scratch *scratch, const char *name, size_t length,
                           FileStatus status, const signed char *record)
{
    put(output, kStatusColumns[status], kStatusWidth);
    for (size_t i = 0; i < kRecordSize; ++i) {
        if (status == kFileNoReport) {
            put_text(output, kNoLevel);
            put(output, "    ", kLevelWidth - (sizeof kNoLevel - 1));
        } else {
            put_level(output, record[i]);
        }
    }
    const bool escaped = put_escaped(output, scratch, name, length);
    put_text(output, "\n");
    return escaped;
}

static bool put_csv_line(Output *output, Scratch *scratch, const char *name, size_t length,
                         unsigned long long size, FileStatus status, const signed char *record)
{
    char *line = scratch_of(scratch, csv_line_capacity(length));
    if (line == nullptr)
        return false;
    put(output, line, format_csv_line(name, length, size, status, record, line));
    return true;
}

// A line on standard error about an entry: its name, with every byte that
// is not UTF-8 or is a control character escaped, then the words.
static bool put_complaint(Scratch *scratch, const char *name, size_t length, const char *words)
{
    const bool escaped = put_escaped(&standard_error, scratch, name, length);
    put_text(&standard_error, ": ");
    put_string(&standard_error, words);
    put_text(&standard_error, "\n");
    flush_output(&standard_error);
    return escaped;
}

static bool is_argument(const path_char *argument, const char *text)
{
    while (*text != '\0' && *argument == static_cast<path_char>(*text)) {
        ++argument;
        ++text;
    }
    return *text == '\0' && *argument == 0;
}

static int usage_error(const char *problem)
{
    put_text(&standard_error, kProgram);
    put_text(&standard_error, ": ");
    put_string(&standard_error, problem);
    put_text(&standard_error, "\n");
    put_text(&standard_error, kUsage);
    flush_output(&standard_error);
    return kExitTrouble;
}

// Writes out what standard output holds; where it could not be written in
// full, says so on standard error.
static bool output_written()
{
    flush_output(&standard_output);
    if (!standard_output.failed)
        return true;
    put_text(&standard_error, kProgram);
    put_text(&standard_error, ": standard output: ");
    put_string(&standard_error, strerror(standard_output.error));
    put_text(&standard_error, "\n");
    flush_output(&standard_error);
    return false;
}

// The end of --help and --version.
static int finish_text_output()
{
    return output_written() ? kExitAllReported : kExitTrouble;
}

static void prepare_outputs()
{
    standard_output.stream = stdout;
    standard_error.stream = stderr;
#ifdef _WIN32
    // The same bytes as anywhere else: no CR added before each LF.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    standard_output.console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    standard_error.console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    // A reader that goes away (| head -1) is a write error to report, not
    // a signal that ends the program without a word.
    (void)signal(SIGPIPE, SIG_IGN);
#endif
    // The buffers above make each write; stdio passes them on as they are.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    (void)setvbuf(stderr, nullptr, _IONBF, 0);
}

#ifdef _WIN32
int wmain(int argc, wchar_t *argv[])
#else
int main(int argc, char *argv[])
#endif
{
    prepare_outputs();
    bool csv = false;
    int first_path = 1;
    for (; first_path < argc; ++first_path) {
        const path_char *argument = argv[first_path];
        if (is_argument(argument, "--")) {
            ++first_path;
            break;
        }
        if (argument[0] != '-' || argument[1] == 0)
            break;
        if (is_argument(argument, "--csv")) {
            csv = true;
        } else if (is_argument(argument, "--help")) {
            put_text(&standard_output, kUsage);
            put_text(&standard_output, kHelp);
            return finish_text_output();
        } else if (is_argument(argument, "--version")) {
            put_text(&standard_output, kVersion);
            return finish_text_output();
        } else {
            return usage_error("unknown option");
        }
    }
    if (first_path == argc)
        return usage_error("no file or folder named");

    FileList list = {};
    bool listed = true;
    for (int i = first_path; i < argc && listed; ++i)
        listed = add_path(&list, argv[i]);
    if (listed)
        sort_file_list(&list);

    Scratch scratch = {nullptr, 0};
    FileCounts counts = {};
    counts.folders = list.folders;
    if (csv)
        put(&standard_output, kCsvHeader, kCsvHeaderLength);
    else
        put_text(&standard_output, kTableHeader);
    for (size_t i = 0; listed && i < list.count && !standard_output.failed; ++i) {
        const FileEntry *entry = &list.entries[i];
        if (entry->kind == kEntryEmptyFolder)
            continue;
        const char *name = entry_text(&list, entry->name);
        const char *shown = entry_text(&list, entry->shown);
        if (entry->shown_length != entry->name_length ||
            memcmp(shown, name, entry->name_length) != 0)
            listed = put_complaint(&scratch, name, entry->name_length,
                                   "the name is not UTF-8: shown with U+FFFD for its bytes");
        FilePrefix prefix;
        if (entry->kind == kEntryUnlisted) {
            memset(&prefix, 0, sizeof prefix);
            prefix.error = entry->error;
        } else {
            read_file_prefix(&list, entry, &prefix);
        }
        signed char record[kRecordSize] = {};
        const FileStatus status = file_status(prefix.read, prefix.size);
        if (prefix.read)
            take_level_record(prefix.bytes, record);
        else
            listed = put_complaint(&scratch, name, entry->name_length, error_text(prefix.error)) &&
                     listed;
        count_file(&counts, status, record);
        if (csv)
            listed = put_csv_line(&standard_output, &scratch, shown, entry->shown_length,
                                  prefix.size, status, record) &&
                     listed;
        else
            listed = put_table_line(&standard_output, &scratch, shown, entry->shown_length, status,
                                    record) &&
                     listed;
    }
    flush_output(&standard_output);
    free(scratch.bytes);
    free_file_list(&list);

    int status;
    if (!listed) {
        put_text(&standard_error, kProgram);
        put_text(&standard_error, ": out of memory\n");
        status = kExitTrouble;
    } else if (!output_written()) {
        status = kExitTrouble;
    } else {
        char summary[kSummaryCapacity];
        put(&standard_error, summary, format_summary(&counts, summary));
        put_text(&standard_error, "\n");
        const bool every_file_reported =
            counts.files != 0 && counts.full + counts.short_ == counts.files;
        status = every_file_reported ? kExitAllReported : kExitSomeNotReported;
    }
    flush_output(&standard_error);
    return status;
}
