// SPDX-License-Identifier: MIT
// tolvarin-table: prints a line for each data file that its arguments name
// or hold (a folder is walked with its subfolders): the file's status and
// its twelve levels, then its name; with --csv the same as CSV, with --json
// as JSON Lines. Standard error gets a line for each file without a report
// and the summary (and on a terminal a line of progress). The files are read
// by the streaming walk of file_list.h, on a pool of threads, each row
// written as soon as it and every row before it are read. Unlike Tolvarin it
// follows the common convention for its exit status.
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "file_list.h"
#include "levels.h"
#include "many_files.h"
#ifdef _WIN32
#include "console_windows.h"
#endif
#include "threads.h"

enum { kExitAllReported = 0, kExitSomeNotReported = 1, kExitTrouble = 2 };

static const char kProgram[] = "tolvarin-table";
static const char kUsage[] = "Usage: tolvarin-table [OPTION]... [--] PATH...\n";
static const char kHelp[] =
    "Prints a line for each data file: its status (report, short or error), its\n"
    "six attack levels and six block levels, then its name. A folder stands for\n"
    "the files in it and in its subfolders, in natural order (a path's separator\n"
    "first, so a folder's files stay together), leaving out names that begin\n"
    "with \".\", desktop.ini, Thumbs.db and the *.levels reports; a file named on\n"
    "its own is always read. Options may come anywhere before \"--\".\n"
    "\n"
    "  --csv              the table as CSV: UTF-8 with a byte-order mark, CR LF\n"
    "  --json             the table as JSON Lines: an object per file, one a line\n"
    "  -j, --jobs N       read with N threads (default: one per processor)\n"
    "      --files-from FILE  also take the names in FILE (- for standard\n"
    "                     input), one a line\n"
    "  -0, --null         the names of --files-from end with NUL\n"
    "  -g, --glob GLOB    walked files whose name matches GLOB only; !GLOB\n"
    "                     leaves out files and folders (repeatable)\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Names in the text table and on standard error: each byte that is not UTF-8\n"
    "as \\xNN, a control character as \\x1B and the like, a bidirectional control\n"
    "as \\u202E and the like, \\ as \\\\. The CSV and JSON give U+FFFD for such bytes.\n"
    "Standard error gets a line for each file without a report, then a summary;\n"
    "on a terminal, a line of progress once the run passes a second. A walked\n"
    "file that is standard output's file is left out.\n"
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
    bool after_cr;  // the last byte put was a CR
#endif
    bool failed;
    int error;
    size_t used;
    char buffer[1 << 16];
};

static Output standard_output;
static Output standard_error;

#ifdef _WIN32
// The length of the UTF-8 bytes less a sequence that their end cuts short.
static size_t whole_characters(const char *bytes, size_t length)
{
    for (size_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char lead = static_cast<unsigned char>(bytes[length - back]);
        if ((lead & 0xC0) != 0x80) {
            const size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            return needed > back ? length - back : length;
        }
    }
    return length;
}

static bool write_console(Output *output, const char *bytes, size_t length)
{
    return write_console_utf8(
        GetStdHandle(output == &standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), bytes,
        length);
}
#endif

// The progress line on a terminal: drawn by a thread of its own once the
// run passes a second, a few times a second; each line on standard error
// clears it first (it is drawn again at the next tick), and so does the end.
struct Progress {
    Lock *lock;
    Condition *wake;
    Thread *thread;
    Walk *walk;
    bool stop;
    unsigned long long start;
    size_t shown;  // the length of the line on the terminal, 0: none
};

static Progress progress;

static const unsigned kProgressAfter = 1000;  // milliseconds
static const unsigned kProgressEvery = 200;

static void write_terminal(const char *bytes, size_t length);

// With progress.lock held.
static void clear_progress()
{
    if (progress.shown == 0)
        return;
    char line[160];
    size_t length = 0;
    line[length++] = '\r';
    for (size_t i = 0; i < progress.shown && length < sizeof line - 1; ++i)
        line[length++] = ' ';
    line[length++] = '\r';
    write_terminal(line, length);
    progress.shown = 0;
}

static void draw_progress(void *)
{
    lock(progress.lock);
    while (!progress.stop) {
        wait_at_most(progress.wake, progress.lock, kProgressEvery);
        if (progress.stop || clock_milliseconds() - progress.start < kProgressAfter)
            continue;
        unsigned long long files = 0, folders = 0;
        walk_progress(progress.walk, &files, &folders);
        char line[120];
        const int length = snprintf(line + 1, sizeof line - 1, "%llu files read, %llu folders left",
                                    files, folders);
        if (length <= 0)
            continue;
        line[0] = '\r';
        size_t end = static_cast<size_t>(length) + 1;
        // Spaces over what a longer line left.
        while (end - 1 < progress.shown && end < sizeof line)
            line[end++] = ' ';
        write_terminal(line, end);
        progress.shown = static_cast<size_t>(length);
    }
    clear_progress();
    unlock(progress.lock);
}

static bool error_is_terminal();

static void start_progress(Walk *walk)
{
    if (walk == nullptr || !error_is_terminal())
        return;
    progress.lock = make_lock();
    progress.wake = make_condition();
    progress.walk = walk;
    progress.start = clock_milliseconds();
    if (progress.lock != nullptr && progress.wake != nullptr)
        progress.thread = start_thread(draw_progress, nullptr);
    if (progress.thread == nullptr) {
        if (progress.lock != nullptr)
            free_lock(progress.lock);
        if (progress.wake != nullptr)
            free_condition(progress.wake);
        progress = Progress{};
    }
}

static void end_progress()
{
    if (progress.thread == nullptr)
        return;
    lock(progress.lock);
    progress.stop = true;
    wake_all(progress.wake);
    unlock(progress.lock);
    join_thread(progress.thread);
    free_lock(progress.lock);
    free_condition(progress.wake);
    progress = Progress{};
}

static void write_output(Output *output);

static void flush_output(Output *output)
{
    if (output == &standard_error && progress.thread != nullptr) {
        lock(progress.lock);
        clear_progress();
        write_output(output);
        unlock(progress.lock);
        return;
    }
    write_output(output);
}

static void write_output(Output *output)
{
    if (output->failed || output->used == 0) {
        output->used = 0;
        return;
    }
    bool whole;
    errno = 0;
    size_t length = output->used;
#ifdef _WIN32
    if (output->console) {
        // A character that the buffer's end cuts goes with the next block,
        // so that the console shows it, not U+FFFD for each part.
        length = whole_characters(output->buffer, output->used);
        whole = write_console(output, output->buffer, length);
    } else
#endif
        whole = fwrite(output->buffer, 1, length, output->stream) == length &&
                fflush(output->stream) == 0;
    if (!whole) {
        output->failed = true;
        output->error = errno != 0 ? errno : EIO;
    }
    output->used -= length;
    memmove(output->buffer, output->buffer + length, output->used);
}

// The progress line goes straight to standard error, past its buffer.
static void write_terminal(const char *bytes, size_t length)
{
#ifdef _WIN32
    if (standard_error.console) {
        (void)write_console(&standard_error, bytes, length);
        return;
    }
#endif
    (void)fwrite(bytes, 1, length, stderr);
}

static bool error_is_terminal()
{
#ifdef _WIN32
    return standard_error.console;
#else
    return isatty(2) != 0;
#endif
}

static void put_bytes(Output *output, const char *bytes, size_t length)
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

// On Windows every line to a file or a pipe ends in CR LF, as Windows text
// does: a CR goes before each LF that has none (the CSV's lines have one).
// On a console, and elsewhere, the bytes as they are.
static void put(Output *output, const char *bytes, size_t length)
{
#ifdef _WIN32
    if (!output->console) {
        while (length != 0) {
            const char *line_end = static_cast<const char *>(memchr(bytes, '\n', length));
            const size_t before =
                line_end != nullptr ? static_cast<size_t>(line_end - bytes) : length;
            if (before != 0) {
                put_bytes(output, bytes, before);
                output->after_cr = bytes[before - 1] == '\r';
            }
            if (line_end == nullptr)
                return;
            if (!output->after_cr)
                put_bytes(output, "\r", 1);
            put_bytes(output, "\n", 1);
            output->after_cr = false;
            bytes += before + 1;
            length -= before + 1;
        }
        return;
    }
#endif
    put_bytes(output, bytes, length);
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

// The size of a file as its row gives it: where it is known.
struct RowSize {
    bool known;
    unsigned long long bytes;
};

static bool put_csv_line(Output *output, Scratch *scratch, const char *name, size_t length,
                         RowSize size, FileStatus status, const signed char *record)
{
    char *line = scratch_of(scratch, csv_line_capacity(length));
    if (line == nullptr)
        return false;
    put(output, line, format_csv_line(name, length, size.known, size.bytes, status, record, line));
    return true;
}

// error: the reason of a file without a report.
static bool put_json_line(Output *output, Scratch *scratch, const char *name, size_t length,
                          RowSize size, FileStatus status, const signed char *record,
                          const char *error)
{
    const size_t error_length = status == kFileNoReport ? strlen(error) : 0;
    char *line = scratch_of(scratch, json_line_capacity(length, error_length));
    if (line == nullptr)
        return false;
    put(output, line,
        format_json_line(name, length, size.known, size.bytes, status, record, error, error_length,
                         line));
    return true;
}

// A line on standard error about an entry: its name as the text table
// shows it, then the words.
static bool put_complaint(Scratch *scratch, const char *name, size_t length, const char *words)
{
    const bool escaped = put_escaped(&standard_error, scratch, name, length);
    put_text(&standard_error, ": ");
    put_string(&standard_error, words);
    put_text(&standard_error, "\n");
    flush_output(&standard_error);
    return escaped;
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

// An option that is wrong, named as given, with the nearest one as a hint.
static int option_error(const char *problem, const char *given, const char *hint)
{
    put_text(&standard_error, kProgram);
    put_text(&standard_error, ": ");
    put_string(&standard_error, problem);
    put_text(&standard_error, " '");
    put_string(&standard_error, given);
    put_text(&standard_error, "'");
    if (hint != nullptr) {
        put_text(&standard_error, " (did you mean '");
        put_string(&standard_error, hint);
        put_text(&standard_error, "'?)");
    }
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
    // The bytes as put() gives them: stdio adds no CR before each LF.
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    standard_output.console = is_console(STD_OUTPUT_HANDLE);
    standard_error.console = is_console(STD_ERROR_HANDLE);
#else
    // A reader that goes away (| head -1) is a write error to report, not
    // a signal that ends the program without a word.
    (void)signal(SIGPIPE, SIG_IGN);
#endif
    // The buffers above make each write; stdio passes them on as they are.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    (void)setvbuf(stderr, nullptr, _IONBF, 0);
}

// The options, as GNU tools take them: anywhere before "--", in any order;
// a long one's value after "=" or as the next argument, a short one's
// joined to it or as the next argument.
enum OptionId {
    kOptionCsv,
    kOptionJson,
    kOptionHelp,
    kOptionVersion,
    kOptionJobs,
    kOptionFilesFrom,
    kOptionNull,
    kOptionGlob
};

struct OptionSpec {
    const char *long_name;  // without "--"
    char short_name;        // 0: none
    bool takes_value;
    OptionId id;
};

static const OptionSpec kOptions[] = {
    {"csv", 0, false, kOptionCsv},     {"json", 0, false, kOptionJson},
    {"help", 0, false, kOptionHelp},   {"version", 0, false, kOptionVersion},
    {"jobs", 'j', true, kOptionJobs},  {"files-from", 0, true, kOptionFilesFrom},
    {"null", '0', false, kOptionNull}, {"glob", 'g', true, kOptionGlob},
};

struct Options {
    bool csv, json;
    unsigned jobs;  // 0: one per processor
    bool null;
    const path_char *files_from;
    // The paths, and the globs in UTF-8, as given.
    const path_char **paths;
    size_t path_count, path_capacity;
    char **globs;
    size_t glob_count, glob_capacity;
};

template <typename Item>
static bool grow(Item **items, size_t *capacity, size_t needed)
{
    if (needed <= *capacity)
        return true;
    const size_t grown = needed < 16 ? 16 : 2 * needed;
    Item *moved = static_cast<Item *>(realloc(*items, grown * sizeof(Item)));
    if (moved == nullptr)
        return false;
    *items = moved;
    *capacity = grown;
    return true;
}

// An argument in UTF-8, newly allocated.
static char *utf8_of(const path_char *argument)
{
#ifdef _WIN32
    const int length = WideCharToMultiByte(CP_UTF8, 0, argument, -1, nullptr, 0, nullptr, nullptr);
    char *text = length > 0 ? static_cast<char *>(malloc(static_cast<size_t>(length))) : nullptr;
    if (text != nullptr)
        WideCharToMultiByte(CP_UTF8, 0, argument, -1, text, length, nullptr, nullptr);
    return text;
#else
    const size_t length = strlen(argument) + 1;
    char *text = static_cast<char *>(malloc(length));
    if (text != nullptr)
        memcpy(text, argument, length);
    return text;
#endif
}

// The edits (a byte put in, taken out or changed) from one name to another.
static size_t edit_distance(const char *a, const char *b)
{
    const size_t b_length = strlen(b);
    size_t row[32];
    if (b_length >= sizeof row / sizeof row[0])
        return SIZE_MAX;
    for (size_t j = 0; j <= b_length; ++j)
        row[j] = j;
    for (size_t i = 0; a[i] != '\0'; ++i) {
        size_t diagonal = row[0];
        row[0] = i + 1;
        for (size_t j = 1; j <= b_length; ++j) {
            const size_t above = row[j];
            size_t best = diagonal + (a[i] != b[j - 1]);
            if (above + 1 < best)
                best = above + 1;
            if (row[j - 1] + 1 < best)
                best = row[j - 1] + 1;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[b_length];
}

// The option nearest to an unknown one ("--csv" for "--cs"), or nullptr.
static const char *nearest_option(const char *given, char *hint, size_t room)
{
    while (*given == '-')
        ++given;
    size_t name_length = strcspn(given, "=");
    char name[32];
    if (name_length >= sizeof name)
        return nullptr;
    memcpy(name, given, name_length);
    name[name_length] = '\0';
    const OptionSpec *nearest = nullptr;
    size_t best = 3;  // at most two edits away
    for (const OptionSpec &option : kOptions) {
        const size_t distance = edit_distance(name, option.long_name);
        if (distance < best) {
            best = distance;
            nearest = &option;
        }
    }
    if (nearest == nullptr)
        return nullptr;
    (void)snprintf(hint, room, "--%s", nearest->long_name);
    return hint;
}

static bool same_text(const path_char *argument, const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (argument[i] != static_cast<path_char>(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

static const OptionSpec *long_option(const path_char *name, size_t length)
{
    // cppcheck-suppress useStlAlgorithm
    for (const OptionSpec &option : kOptions) {
        if (strlen(option.long_name) == length && same_text(name, option.long_name, length))
            return &option;
    }
    return nullptr;
}

static const OptionSpec *short_option(path_char letter)
{
    for (const OptionSpec &option : kOptions) {
        // cppcheck-suppress useStlAlgorithm
        if (option.short_name != 0 && letter == static_cast<path_char>(option.short_name))
            return &option;
    }
    return nullptr;
}

static int unknown_option(const path_char *argument)
{
    char *given = utf8_of(argument);
    char hint[40];
    const int status = option_error("unknown option", given ? given : "?",
                                    given ? nearest_option(given, hint, sizeof hint) : nullptr);
    free(given);
    return status;
}

// -j N: a number of threads, 1 to 256.
static bool parse_jobs(const path_char *value, unsigned *jobs)
{
    unsigned long number = 0;
    if (*value == 0)
        return false;
    for (; *value != 0; ++value) {
        if (*value < '0' || *value > '9')
            return false;
        number = number * 10 + static_cast<unsigned long>(*value - '0');
        if (number > 256)
            return false;
    }
    if (number == 0)
        return false;
    *jobs = static_cast<unsigned>(number);
    return true;
}

// Takes an option's value; kExitAllReported where it was good, else the
// status of the usage error it gave.
static int take_option(Options *options, const OptionSpec *option, const path_char *value)
{
    switch (option->id) {
    case kOptionJobs:
        if (!parse_jobs(value, &options->jobs)) {
            char *given = utf8_of(value);
            const int status = option_error("-j and --jobs take a number from 1 to 256, not",
                                            given ? given : "?", nullptr);
            free(given);
            return status;
        }
        break;
    case kOptionFilesFrom: options->files_from = value; break;
    case kOptionGlob: {
        char *glob = utf8_of(value);
        if (glob == nullptr ||
            !grow(&options->globs, &options->glob_capacity, options->glob_count + 1)) {
            free(glob);
            return usage_error("out of memory");
        }
        options->globs[options->glob_count++] = glob;
        break;
    }
    case kOptionCsv: options->csv = true; break;
    case kOptionJson: options->json = true; break;
    case kOptionNull: options->null = true; break;
    case kOptionHelp:
    case kOptionVersion: break;
    }
    return kExitAllReported;
}

enum { kParsed = -1 };

// Reads the command line into options; kParsed, or the exit status (after
// --help, --version or a usage error).
static int parse_arguments(int argc, path_char **argv, Options *options)
{
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        const path_char *argument = argv[i];
#ifdef _WIN32
        // cmd's programs give their usage for /?.
        if (!only_paths && argument[0] == '/' && argument[1] == '?' && argument[2] == 0) {
            put_text(&standard_output, kUsage);
            put_text(&standard_output, kHelp);
            return finish_text_output();
        }
#endif
        const bool is_option = !only_paths && argument[0] == '-' && argument[1] != 0;
        if (!is_option) {
            if (!grow(&options->paths, &options->path_capacity, options->path_count + 1))
                return usage_error("out of memory");
            options->paths[options->path_count++] = argument;
            continue;
        }
        if (argument[1] == '-' && argument[2] == 0) {
            only_paths = true;
            continue;
        }
        const OptionSpec *found = nullptr;
        const path_char *value = nullptr;
        if (argument[1] == '-') {
            const path_char *name = argument + 2;
            size_t length = 0;
            while (name[length] != 0 && name[length] != '=')
                ++length;
            found = long_option(name, length);
            if (found == nullptr || (name[length] == '=' && !found->takes_value))
                return unknown_option(argument);
            if (name[length] == '=')
                value = name + length + 1;
        } else {
            found = short_option(argument[1]);
            if (found == nullptr || (argument[2] != 0 && !found->takes_value))
                return unknown_option(argument);
            if (argument[2] != 0)
                value = argument + 2;
        }
        if (found->takes_value && value == nullptr) {
            if (i + 1 == argc) {
                char *given = utf8_of(argument);
                const int status =
                    option_error("a value is needed after", given ? given : "?", nullptr);
                free(given);
                return status;
            }
            value = argv[++i];
        }
        if (found->id == kOptionHelp) {
            put_text(&standard_output, kUsage);
            put_text(&standard_output, kHelp);
            return finish_text_output();
        }
        if (found->id == kOptionVersion) {
            put_text(&standard_output, kVersion);
            return finish_text_output();
        }
        const int status = take_option(options, found, value);
        if (status != kExitAllReported)
            return status;
    }
    if (options->csv && options->json)
        return usage_error("--csv and --json cannot be given together");
    if (options->path_count == 0 && options->files_from == nullptr)
        return usage_error("no file or folder named");
    return kParsed;
}

// The names that --files-from gives, each ended by a newline (or NUL with
// -0), added to the paths as if each were an argument. The buffer holds
// them; false where the list could not be read (said on standard error).
static bool read_names_from(Options *options, char **buffer
#ifdef _WIN32
                            ,
                            wchar_t **wide_buffer
#endif
)
{
    const path_char *from = options->files_from;
    const bool standard_input = from[0] == '-' && from[1] == 0;
#ifdef _WIN32
    FILE *list = standard_input ? stdin : _wfopen(from, L"rb");
    if (standard_input)
        (void)_setmode(_fileno(stdin), _O_BINARY);
#else
    FILE *list = standard_input ? stdin : fopen(from, "rb");
#endif
    char *text = nullptr;
    size_t length = 0, capacity = 0;
    bool kept = list != nullptr;
    int error = errno;
    while (kept) {
        if (!grow(&text, &capacity, length + 65536)) {
            error = ENOMEM;
            kept = false;
            break;
        }
        const size_t got = fread(text + length, 1, capacity - length - 1, list);
        length += got;
        if (got == 0) {
            if (ferror(list)) {
                error = errno != 0 ? errno : EIO;
                kept = false;
            }
            break;
        }
    }
    if (list != nullptr && !standard_input)
        (void)fclose(list);
    if (!kept) {
        char *given = utf8_of(from);
        put_text(&standard_error, kProgram);
        put_text(&standard_error, ": ");
        put_string(&standard_error, given ? given : "?");
        put_text(&standard_error, ": ");
        put_string(&standard_error, strerror(error));
        put_text(&standard_error, "\n");
        flush_output(&standard_error);
        free(given);
        free(text);
        return false;
    }
    text[length] = '\0';
    *buffer = text;
    const char end = options->null ? '\0' : '\n';
#ifdef _WIN32
    // Each name in UTF-8, as Windows names go to the walk in UTF-16.
    wchar_t *wide = static_cast<wchar_t *>(malloc((length + 1) * sizeof(wchar_t)));
    if (wide == nullptr)
        return false;
    *wide_buffer = wide;
    size_t wide_at = 0;
#endif
    for (size_t at = 0; at < length;) {
        size_t stop = at;
        while (stop < length && text[stop] != end)
            ++stop;
        text[stop] = '\0';
        if (stop != at) {  // no empty names
            if (!grow(&options->paths, &options->path_capacity, options->path_count + 1))
                return false;
#ifdef _WIN32
            const int units =
                MultiByteToWideChar(CP_UTF8, 0, text + at, static_cast<int>(stop - at),
                                    wide + wide_at, static_cast<int>(length - wide_at));
            wide[wide_at + static_cast<size_t>(units)] = 0;
            options->paths[options->path_count++] = wide + wide_at;
            wide_at += static_cast<size_t>(units) + 1;
#else
            options->paths[options->path_count++] = text + at;
#endif
        }
        at = stop + 1;
    }
    return true;
}

static void free_options(Options *options)
{
    for (size_t i = 0; i < options->glob_count; ++i)
        free(options->globs[i]);
    free(options->globs);
    free(options->paths);
}

#ifdef _WIN32
int wmain(int argc, wchar_t *argv[])
#else
int main(int argc, char *argv[])
#endif
{
    prepare_outputs();
    Options options = {};
    const int parsed = parse_arguments(argc, argv, &options);
    if (parsed != kParsed) {
        free_options(&options);
        return parsed;
    }
    char *names = nullptr;
#ifdef _WIN32
    wchar_t *wide_names = nullptr;
#endif
    if (options.files_from != nullptr && !read_names_from(&options, &names
#ifdef _WIN32
                                                          ,
                                                          &wide_names
#endif
                                                          )) {
        free_options(&options);
        free(names);
        return kExitTrouble;
    }

    WalkOptions walk_options = {};
    walk_options.threads = options.jobs;
    walk_options.globs = options.globs;
    walk_options.glob_count = options.glob_count;
    // The file that standard output writes is never read back as data.
    walk_options.leave_out = standard_output_identity(&walk_options.leave_out_file);
#ifdef _WIN32
    // cmd leaves * and ? to the program, which expands them itself.
    path_char **paths = nullptr;
    size_t path_count = 0;
    Walk *walk = expand_wildcards(options.paths, options.path_count, &paths, &path_count)
                     ? start_walk(paths, path_count, &walk_options)
                     : nullptr;
#else
    Walk *walk = start_walk(options.paths, options.path_count, &walk_options);
#endif
    bool listed = walk != nullptr;
    start_progress(walk);

    Scratch scratch = {nullptr, 0};
    FileCounts counts = {};
    counts.folders = walk != nullptr ? walk_folders(walk) : 0;
    if (options.csv)
        put(&standard_output, kCsvHeader, kCsvHeaderLength);
    else if (!options.json)
        put_text(&standard_output, kTableHeader);
    WalkRow row;
    while (listed && !standard_output.failed && next_row(walk, &row)) {
        const char *name = row.name;
        const char *shown = row.shown;
        if (row.kind == kEntryEmptyFolder) {
            // Alone, the summary says it.
            if (options.path_count > 1)
                listed = put_complaint(&scratch, name, row.name_length, "no files");
            continue;
        }
        if (!row.read && row.error == kErrorOutputFile) {
            listed = put_complaint(&scratch, name, row.name_length, error_text(row.error));
            continue;
        }
        // The text table shows a name escaped from its bytes; the CSV and
        // JSON with U+FFFD for bytes that are not UTF-8, which this line says.
        if ((options.csv || options.json) &&
            (row.shown_length != row.name_length || memcmp(shown, name, row.name_length) != 0))
            listed = put_complaint(&scratch, name, row.name_length,
                                   "the name is not UTF-8: shown with U+FFFD for its bytes");
        const FileStatus status = file_status(row.read, row.size);
        if (!row.read)
            listed =
                put_complaint(&scratch, name, row.name_length, error_text(row.error)) && listed;
        count_file(&counts, status, row.record);
        const RowSize size = {row.size_known, row.size};
        if (options.csv)
            listed = put_csv_line(&standard_output, &scratch, shown, row.shown_length, size, status,
                                  row.record) &&
                     listed;
        else if (options.json)
            listed = put_json_line(&standard_output, &scratch, shown, row.shown_length, size,
                                   status, row.record, error_text(row.error)) &&
                     listed;
        else
            listed = put_table_line(&standard_output, &scratch, name, row.name_length, status,
                                    row.record) &&
                     listed;
    }
    if (walk != nullptr && walk_failed(walk))
        listed = false;
    flush_output(&standard_output);
    end_progress();
    free(scratch.bytes);
    if (walk != nullptr)
        end_walk(walk);
    free_options(&options);
    free(names);
#ifdef _WIN32
    free(wide_names);
    free_paths(paths, path_count);
#endif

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
