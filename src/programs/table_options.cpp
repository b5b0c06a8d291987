// SPDX-License-Identifier: MIT
// tolvarin-table's command line and its list of names (--files-from).
#include "table_options.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "buffers.h"
#include "file_list.h"
#include "table_output.h"

static const char kUsage[] = "Usage: tolvarin-table [OPTION]... [--] [PATH]...\n";
static const char kHelp[] =
    "Prints a line for each data file: its status (report, short or error), its\n"
    "six attack levels and six block levels, then its name. A folder stands for\n"
    "the files in it and in its subfolders, in natural order (a path's separator\n"
    "first, so a folder's files stay together), leaving out names that begin\n"
    "with \".\", desktop.ini, Thumbs.db and the *.levels reports; a file named on\n"
    "its own is always read; with no path, the current folder. Options may come\n"
    "anywhere before \"--\", short ones bundled (-0j4), long ones by a unique\n"
    "beginning (--vers).\n"
    "\n"
    "  --csv              the table as CSV: UTF-8 with a byte-order mark, CR LF\n"
    "  --json             the table as JSON Lines: an object per file, one a line\n"
    "  -j, --jobs N       read with N threads, 1 to 256 (default: one per\n"
    "                     processor)\n"
    "      --files-from FILE  also take the names in FILE (- for standard\n"
    "                     input), one a line (repeatable); a FIFO named there\n"
    "                     is never waited on\n"
    "  -0, --null         the names of --files-from end with NUL\n"
    "  -g, --glob GLOB    choose walked files by GLOB, as fd and rg do: without\n"
    "                     / the name's last part, with / the path inside the\n"
    "                     folder; * ? ** [...] {a,b} \\; !GLOB leaves out what\n"
    "                     matches; the last glob that matches decides\n"
    "      --iglob GLOB   the same, ignoring case\n"
    "      --hidden       also take the names that a walk leaves out\n"
    "      --max-depth N  no walked file deeper than N (0 to 100000; 1: those\n"
    "                     right in the folders given)\n"
    "  -q, --quiet        no summary on standard error (its other lines kept)\n"
    "  -h, --help         print this help and exit\n"
    "  -V, --version      print the version and exit\n"
    "\n" TOLVARIN_NAMES_HELP
    "The JSON gives a name that is not UTF-8 its bytes too, in base64, as\n"
    "\"file_bytes\".\n"
    "Standard error gets a line for each file without a report, then a summary;\n"
    "with it alone on a terminal, a line of progress once the run passes a\n"
    "second. A walked file that is standard output's file is left out.\n"
    "Exit status: 0 when every file gave a report, 1 when some gave none or no\n"
    "file was found, 2 for a usage error or output that could not be written.\n"
    "A reader that goes away (| head) ends the run without a word.\n";
static const char kVersion[] = "tolvarin-table " TOLVARIN_VERSION "\n";
static const char kTryHelp[] = "Try 'tolvarin-table --help' for more information.\n";

static int usage_error(const char *problem)
{
    put_text(&standard_error, kProgram);
    put_text(&standard_error, ": ");
    put_string(&standard_error, problem);
    put_text(&standard_error, "\n");
    put_text(&standard_error, kUsage);
    put_text(&standard_error, kTryHelp);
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
    put_text(&standard_error, kTryHelp);
    flush_output(&standard_error);
    return kExitTrouble;
}

// Writes out what standard output holds; where it could not be written in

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
    kOptionGlob,
    kOptionIglob,
    kOptionHidden,
    kOptionMaxDepth,
    kOptionQuiet
};

struct OptionSpec {
    const char *long_name;  // without "--"
    char short_name;        // 0: none
    bool takes_value;
    OptionId id;
};

static const OptionSpec kOptions[] = {
    {"csv", 0, false, kOptionCsv},           {"json", 0, false, kOptionJson},
    {"help", 'h', false, kOptionHelp},       {"version", 'V', false, kOptionVersion},
    {"jobs", 'j', true, kOptionJobs},        {"files-from", 0, true, kOptionFilesFrom},
    {"null", '0', false, kOptionNull},       {"glob", 'g', true, kOptionGlob},
    {"iglob", 0, true, kOptionIglob},        {"hidden", 0, false, kOptionHidden},
    {"max-depth", 0, true, kOptionMaxDepth}, {"quiet", 'q', false, kOptionQuiet},
};

// The edits from one spelling to another, in halves: a byte put in, taken
// out or changed is 2, a letter's case 1 (so that -v is nearest -V).
static size_t edit_distance(const char *a, const char *b)
{
    const size_t b_length = strlen(b);
    size_t row[32];
    if (b_length >= sizeof row / sizeof row[0])
        return SIZE_MAX;
    for (size_t j = 0; j <= b_length; ++j)
        row[j] = 2 * j;
    for (size_t i = 0; a[i] != '\0'; ++i) {
        size_t diagonal = row[0];
        row[0] = 2 * (i + 1);
        for (size_t j = 1; j <= b_length; ++j) {
            const size_t above = row[j];
            const bool same = a[i] == b[j - 1];
            const bool case_only = !same && (a[i] | 0x20) == (b[j - 1] | 0x20) &&
                                   (a[i] | 0x20) >= 'a' && (a[i] | 0x20) <= 'z';
            size_t best = diagonal + (same ? 0 : case_only ? 1 : 2);
            if (above + 2 < best)
                best = above + 2;
            if (row[j - 1] + 2 < best)
                best = row[j - 1] + 2;
            row[j] = best;
            diagonal = above;
        }
    }
    return row[b_length];
}

// The spelling nearest to an unknown option, of all that the options have
// ("--csv" for "--cvs", "-V" for "-v"), or nullptr: at most two edits away.
static const char *nearest_option(const char *given, char *hint, size_t room)
{
    size_t dashes = 0;
    while (given[dashes] == '-')
        ++dashes;
    const size_t length = strcspn(given, "=");
    char name[40];
    if (length >= sizeof name)
        return nullptr;
    memcpy(name, given, length);
    name[length] = '\0';
    // A short option is one letter: only its other case is near.
    size_t best = dashes == 1 ? 2 : 5;
    bool found = false;
    for (const OptionSpec &option : kOptions) {
        char spellings[2][40];
        (void)snprintf(spellings[0], sizeof spellings[0], "--%s", option.long_name);
        (void)snprintf(spellings[1], sizeof spellings[1], "-%c", option.short_name);
        for (size_t i = 0; i < (option.short_name != 0 ? 2 : 1); ++i) {
            const size_t distance = edit_distance(name, spellings[i]);
            if (distance < best) {
                best = distance;
                (void)snprintf(hint, room, "%s", spellings[i]);
                found = true;
            }
        }
    }
    return found ? hint : nullptr;
}

static bool same_text(const path_char *argument, const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (argument[i] != static_cast<path_char>(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// A long option by its name or by a beginning that only it has (--vers);
// *ambiguous where several have it.
static const OptionSpec *long_option(const path_char *name, size_t length, bool *ambiguous)
{
    const OptionSpec *found = nullptr;
    size_t matches = 0;
    *ambiguous = false;
    for (const OptionSpec &option : kOptions) {
        const size_t option_length = strlen(option.long_name);
        if (option_length == length && same_text(name, option.long_name, length))
            return &option;
        if (length != 0 && option_length > length && same_text(name, option.long_name, length)) {
            found = &option;
            ++matches;
        }
    }
    *ambiguous = matches > 1;
    return matches == 1 ? found : nullptr;
}

// The options that a beginning shared by several could mean.
static int ambiguous_option(const path_char *argument, size_t length)
{
    char *given = utf8_of(argument);
    char problem[160];
    size_t used = static_cast<size_t>(snprintf(
        problem, sizeof problem, "option '%.40s' is ambiguous:", given != nullptr ? given : "?"));
    const char *separator = " ";
    for (const OptionSpec &option : kOptions) {
        if (strlen(option.long_name) > length - 2 &&
            same_text(argument + 2, option.long_name, length - 2) && used < sizeof problem) {
            used += static_cast<size_t>(snprintf(problem + used, sizeof problem - used, "%s--%s",
                                                 separator, option.long_name));
            separator = ", ";
        }
    }
    free(given);
    return usage_error(problem);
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
    const int status =
        option_error("unknown option", given != nullptr ? given : "?",
                     given != nullptr ? nearest_option(given, hint, sizeof hint) : nullptr);
    free(given);
    return status;
}

// A number from least to most, in decimal digits only.
static bool parse_number(const path_char *value, unsigned long least, unsigned long most,
                         unsigned *number)
{
    unsigned long taken = 0;
    if (value == nullptr || *value == 0)
        return false;
    for (; *value != 0; ++value) {
        if (*value < '0' || *value > '9')
            return false;
        taken = taken * 10 + static_cast<unsigned long>(*value - '0');
        if (taken > most)
            return false;
    }
    if (taken < least)
        return false;
    *number = static_cast<unsigned>(taken);
    return true;
}

// -j N: a number of threads, 1 to 256.
static bool parse_jobs(const path_char *value, unsigned *jobs)
{
    return parse_number(value, 1, 256, jobs);
}

// --max-depth N: deeper than any tree a walk can hold open.
static const unsigned long kMostDepth = 100000;

// Takes an option's value; kExitAllReported where it was good, else the
// status of the usage error it gave.
static int take_option(Options *options, const OptionSpec *option, const path_char *value)
{
    switch (option->id) {
    case kOptionJobs:
        if (!parse_jobs(value, &options->jobs)) {
            char *given = utf8_of(value);
            const int status = option_error("-j and --jobs take a number from 1 to 256, not",
                                            given != nullptr ? given : "?", nullptr);
            free(given);
            return status;
        }
        break;
    case kOptionFilesFrom:
        if (!reserve(&options->lists, &options->list_capacity, options->list_count + 1))
            return usage_error("out of memory");
        options->lists[options->list_count++] = value;
        break;
    case kOptionGlob:
    case kOptionIglob: {
        char *text = utf8_of(value);
        if (text == nullptr ||
            !reserve(&options->globs, &options->glob_capacity, options->glob_count + 1)) {
            free(text);
            return usage_error("out of memory");
        }
        GlobFault fault = {};
        const bool ignore_case = option->id == kOptionIglob || kGlobsIgnoreCase;
        const bool made = compile_glob(text, strlen(text), ignore_case,
                                       &options->globs[options->glob_count], &fault);
        if (made) {
            ++options->glob_count;
        } else {
            // The glob as the text table shows a name: no byte of it can
            // change the terminal.
            const size_t length = strlen(text);
            const size_t escaped_length = escaped_name(text, length, nullptr, 0);
            const size_t room = escaped_length + 160;
            char *problem = static_cast<char *>(malloc(room));
            if (problem == nullptr) {
                free(text);
                return usage_error("out of memory");
            }
            static const char kStart[] = "the glob '";
            const size_t start = sizeof kStart - 1;
            (void)snprintf(problem, room, "%s", kStart);
            (void)escaped_name(text, length, problem + start, escaped_length);
            (void)snprintf(problem + start + escaped_length, room - start - escaped_length,
                           "' is not valid at character %zu: %s", fault.position, fault.problem);
            free(text);
            const int status = usage_error(problem);
            free(problem);
            return status;
        }
        free(text);
        break;
    }
    case kOptionCsv: options->csv = true; break;
    case kOptionJson: options->json = true; break;
    case kOptionNull: options->null = true; break;
    case kOptionQuiet: options->quiet = true; break;
    case kOptionHidden: options->hidden = true; break;
    case kOptionMaxDepth:
        if (!parse_number(value, 0, kMostDepth, &options->max_depth)) {
            char *given = utf8_of(value);
            const int status = option_error("--max-depth takes a number from 0 to 100000, not",
                                            given != nullptr ? given : "?", nullptr);
            free(given);
            return status;
        }
        options->depth_limited = true;
        break;
    case kOptionHelp:
    case kOptionVersion: break;
    }
    return kExitAllReported;
}

// Takes an option as given (spelled so), its value joined to it or the next
// argument (*at moves past it); kParsed, or the exit status.
static int take_given(Options *options, const OptionSpec *found, const path_char *spelled,
                      const path_char *value, int argc, path_char **argv, int *at)
{
    if (found->takes_value && value == nullptr) {
        if (*at + 1 == argc) {
            char *given = utf8_of(spelled);
            const int status =
                option_error("a value is needed after", given != nullptr ? given : "?", nullptr);
            free(given);
            return status;
        }
        value = argv[++*at];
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
    return status == kExitAllReported ? kParsed : status;
}

// A long option (--name, --name=value) at argv[*at]; kParsed, or the exit
// status.
static int take_long(Options *options, int argc, path_char **argv, int *at)
{
    const path_char *argument = argv[*at];
    const path_char *name = argument + 2;
    size_t length = 0;
    while (name[length] != 0 && name[length] != '=')
        ++length;
    bool ambiguous = false;
    const OptionSpec *found = long_option(name, length, &ambiguous);
    if (ambiguous)
        return ambiguous_option(argument, length + 2);
    if (found == nullptr || (name[length] == '=' && !found->takes_value))
        return unknown_option(argument);
    const path_char *value = name[length] == '=' ? name + length + 1 : nullptr;
    return take_given(options, found, argument, value, argc, argv, at);
}

// Short options at argv[*at], bundled (-0j4): a letter that takes a value
// takes the rest of the argument, or the next one; kParsed, or the exit
// status.
static int take_short(Options *options, int argc, path_char **argv, int *at)
{
    for (const path_char *letter = argv[*at] + 1; *letter != 0; ++letter) {
        const path_char spelled[] = {'-', *letter, 0};
        const OptionSpec *found = short_option(*letter);
        if (found == nullptr)
            return unknown_option(spelled);
        const path_char *value = found->takes_value && letter[1] != 0 ? letter + 1 : nullptr;
        const int status = take_given(options, found, spelled, value, argc, argv, at);
        if (status != kParsed || found->takes_value)
            return status;
    }
    return kParsed;
}

int parse_arguments(int argc, path_char **argv, Options *options)
{
    bool only_paths = false;
    for (int i = 1; i < argc; ++i) {
        const path_char *argument = argv[i];
        // cmd's programs give their usage for /?.
        if (kSlashQuestionIsHelp && !only_paths && argument[0] == '/' && argument[1] == '?' &&
            argument[2] == 0) {
            put_text(&standard_output, kUsage);
            put_text(&standard_output, kHelp);
            return finish_text_output();
        }
        if (only_paths || argument[0] != '-' || argument[1] == 0) {
            if (!reserve(&options->paths, &options->path_capacity, options->path_count + 1))
                return usage_error("out of memory");
            options->paths[options->path_count++] = argument;
            continue;
        }
        if (argument[1] == '-' && argument[2] == 0) {
            only_paths = true;
            continue;
        }
        const int status = argument[1] == '-' ? take_long(options, argc, argv, &i)
                                              : take_short(options, argc, argv, &i);
        if (status != kParsed)
            return status;
    }
    if (options->csv && options->json)
        return usage_error("--csv and --json cannot be given together");
    if (options->null && options->list_count == 0)
        return usage_error("-0 and --null need --files-from");
    // No path, no list: the current folder, as fd, rg and find take it.
    static const path_char kCurrentFolder[] = {'.', 0};
    if (options->path_count == 0 && options->list_count == 0) {
        if (!reserve(&options->paths, &options->path_capacity, 1))
            return usage_error("out of memory");
        options->paths[options->path_count++] = kCurrentFolder;
    }
    return kParsed;
}

// Says on standard error why a list gave no names: its name (standard
// input for -), then the words.
static void list_error(const path_char *from, const char *words)
{
    const bool standard_input = from[0] == '-' && from[1] == 0;
    char *given = standard_input ? nullptr : utf8_of(from);
    put_text(&standard_error, kProgram);
    put_text(&standard_error, ": ");
    put_string(&standard_error, standard_input ? "standard input" : given != nullptr ? given : "?");
    put_text(&standard_error, ": ");
    put_string(&standard_error, words);
    put_text(&standard_error, "\n");
    flush_output(&standard_error);
    free(given);
}

// The bytes of a list, newly allocated; nullptr where it could not be
// read (said on standard error).
static char *read_list(const path_char *from, size_t *length)
{
    const bool standard_input = from[0] == '-' && from[1] == 0;
    int error = 0;
    FILE *list = open_name_list(from, standard_input, &error);
    char *text = nullptr;
    size_t capacity = 0;
    *length = 0;
    bool kept = list != nullptr;
    while (kept) {
        if (!reserve(&text, &capacity, *length + 65536)) {
            error = ENOMEM;
            kept = false;
            break;
        }
        const size_t got = fread(text + *length, 1, capacity - *length - 1, list);
        *length += got;
        if (got == 0) {
            if (ferror(list) != 0) {
                error = errno != 0 ? errno : EIO;
                kept = false;
            }
            break;
        }
    }
    if (list != nullptr && !standard_input)
        (void)fclose(list);
    if (!kept) {
        list_error(from, error_text(error));
        free(text);
        return nullptr;
    }
    return text;
}

// Where each name of the lists lies in their joined text.
struct NameSpan {
    size_t at, length;
};

// Whether a list read as lines is one: no NUL in it (else said, with the
// line, on standard error); *at past its byte-order mark, if any.
static bool a_list_of_lines(const path_char *from, const char *bytes, size_t length, size_t *at)
{
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    if (length >= 3 && memcmp(bytes, kByteOrderMark, 3) == 0)
        *at = 3;
    const char *nul = static_cast<const char *>(memchr(bytes + *at, '\0', length - *at));
    if (nul == nullptr)
        return true;
    unsigned long long line = 1;
    for (const char *c = bytes + *at; c < nul; ++c)
        line += *c == '\n' ? 1 : 0;
    char words[96];
    (void)snprintf(words, sizeof words,
                   "line %llu holds a NUL byte: names that end with NUL need -0", line);
    list_error(from, words);
    return false;
}

// Adds the names of one list to text (each ended by a zero) and spans. A
// list of lines may begin with a byte-order mark and end its lines with
// CR LF (as Windows writes text); a NUL in it means that its names end with
// NUL, which -0 says. False where it could not be read (said on standard
// error) or memory ran out.
static bool take_list(const Options *options, const path_char *from, char **text,
                      size_t *text_length, size_t *text_capacity, NameSpan **spans,
                      size_t *span_count, size_t *span_capacity)
{
    size_t length = 0;
    char *bytes = read_list(from, &length);
    if (bytes == nullptr)
        return false;
    if (!list_text_as_utf8(&bytes, &length)) {
        free(bytes);
        list_error(from, error_text(ENOMEM));
        return false;
    }
    size_t at = 0;
    if (!options->null && !a_list_of_lines(from, bytes, length, &at)) {
        free(bytes);
        return false;
    }
    const char end = options->null ? '\0' : '\n';
    bool kept = true;
    while (kept && at < length) {
        size_t stop = at;
        while (stop < length && bytes[stop] != end)
            ++stop;
        size_t name_length = stop - at;
        if (!options->null && name_length != 0 && bytes[stop - 1] == '\r')
            --name_length;       // CR LF
        if (name_length != 0) {  // no empty names
            kept = reserve(text, text_capacity, *text_length + name_length + 1) &&
                   reserve(spans, span_capacity, *span_count + 1);
            if (kept) {
                memcpy(*text + *text_length, bytes + at, name_length);
                (*text)[*text_length + name_length] = '\0';
                (*spans)[(*span_count)++] = NameSpan{*text_length, name_length};
                *text_length += name_length + 1;
            }
        }
        at = stop + 1;
    }
    free(bytes);
    if (!kept)
        list_error(from, error_text(ENOMEM));
    return kept;
}

bool read_names_from(Options *options, char **buffer, NamePaths *name_paths)
{
    char *text = nullptr;
    size_t text_length = 0;
    size_t text_capacity = 0;
    NameSpan *spans = nullptr;
    size_t span_count = 0;
    size_t span_capacity = 0;
    bool kept = true;
    for (size_t i = 0; kept && i < options->list_count; ++i)
        kept = take_list(options, options->lists[i], &text, &text_length, &text_capacity, &spans,
                         &span_count, &span_capacity);
    *buffer = text;
    // Each name in UTF-8, as Windows names go to the walk in UTF-16.
    kept = kept && start_name_paths(name_paths, text_length) &&
           reserve(&options->listed, &options->listed_capacity, span_count + 1);
    for (size_t i = 0; kept && i < span_count; ++i)
        options->listed[options->listed_count++] =
            name_path(name_paths, text + spans[i].at, spans[i].length);
    free(spans);
    return kept;
}

void free_options(Options *options)
{
    for (size_t i = 0; i < options->glob_count; ++i)
        free_glob(&options->globs[i]);
    free(options->globs);
    free(options->paths);
    free(options->lists);
    free(options->listed);
}
