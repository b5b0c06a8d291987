// SPDX-License-Identifier: MIT
// tolvarin-table's output: standard output and standard error through
// buffers of their own, and the lines that go into them.
#include "table_output.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "buffers.h"
#include "streams.h"
#include "table_progress.h"

// The text table: per file the status, the twelve levels (a code without a
// name as its value, none for a file without a report), each in a fixed
// column, and the name last.
// The status word, padded to its column with a space after it.
constexpr size_t kStatusWidth = kStatusWordWidth + 1;
constexpr size_t kLevelWidth = 5;  // "High" and a space; "-128" fits too
static const char kNoLevel[] = "-";

Output standard_output;
Output standard_error;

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

void flush_output(Output *output)
{
    if (output == &standard_error && flush_past_progress(output))
        return;
    write_output(output);
}

void write_output(Output *output)
{
    if (output->failed || output->used == 0) {
        output->used = 0;
        return;
    }
    bool whole;
    errno = 0;
    size_t length = output->used;
    if (output->console) {
        // A character that the buffer's end cuts goes with the next block,
        // so that the console shows it, not U+FFFD for each part.
        length = whole_characters(output->buffer, output->used);
        whole = write_console(output->number, output->buffer, length);
    } else {
        whole = fwrite(output->buffer, 1, length, output->stream) == length &&
                fflush(output->stream) == 0;
    }
    if (!whole) {
        output->failed = true;
        output->error = errno != 0 ? errno : EIO;
    }
    output->used -= length;
    memmove(output->buffer, output->buffer + length, output->used);
}

// The progress line goes straight to standard error, past its buffer.
void write_terminal(const char *bytes, size_t length)
{
    if (standard_error.console) {
        (void)write_console(standard_error.number, bytes, length);
        return;
    }
    (void)fwrite(bytes, 1, length, stderr);
}

bool error_is_terminal()
{
    return is_terminal(standard_error.number);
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
void put(Output *output, const char *bytes, size_t length)
{
    if (kLinesEndInCrLf && !output->console) {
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
    put_bytes(output, bytes, length);
}

void put_string(Output *output, const char *text)
{
    put(output, text, strlen(text));
}

static char *scratch_of(Scratch *scratch, size_t needed)
{
    return reserve(&scratch->bytes, &scratch->capacity, needed) ? scratch->bytes : nullptr;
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

bool put_table_line(Output *output, Scratch *scratch, const char *name, size_t length,
                    FileStatus status, const signed char *record)
{
    const char *word = status_word(status);
    const size_t word_length = strlen(word);
    put(output, word, word_length);
    put(output, "       ", kStatusWidth - word_length);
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

bool put_csv_line(Output *output, Scratch *scratch, const char *name, size_t length, RowSize size,
                  FileStatus status, const signed char *record)
{
    char *line = scratch_of(scratch, csv_line_capacity(length));
    if (line == nullptr)
        return false;
    put(output, line, format_csv_line(name, length, size.known, size.bytes, status, record, line));
    return true;
}

// Bytes as base64 (RFC 4648, with its padding), as ripgrep's JSON gives a
// path that is not UTF-8.
static void put_base64(Output *output, const char *bytes, size_t length)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes);
    for (size_t at = 0; at < length; at += 3) {
        const size_t left = length - at;
        const unsigned long group = static_cast<unsigned long>(data[at]) << 16 |
                                    (left > 1 ? static_cast<unsigned long>(data[at + 1]) << 8 : 0) |
                                    (left > 2 ? data[at + 2] : 0);
        const char quad[4] = {kDigits[group >> 18 & 63], kDigits[group >> 12 & 63],
                              left > 1 ? kDigits[group >> 6 & 63] : '=',
                              left > 2 ? kDigits[group & 63] : '='};
        put(output, quad, sizeof quad);
    }
}

// error: the reason of a file without a report. A name shown otherwise than
// its bytes (not UTF-8) also has them, so that a script can open the file.
bool put_json_line(Output *output, Scratch *scratch, const char *name, size_t name_length,
                   const char *shown, size_t length, RowSize size, FileStatus status,
                   const signed char *record, const char *error)
{
    const size_t error_length = status == kFileNoReport ? strlen(error) : 0;
    char *line = scratch_of(scratch, json_line_capacity(length, error_length));
    if (line == nullptr)
        return false;
    const size_t line_length = format_json_line(shown, length, size.known, size.bytes, status,
                                                record, error, error_length, line);
    if (name_length == length && memcmp(name, shown, length) == 0) {
        put(output, line, line_length);
        return true;
    }
    // After the "file" member: no string holds an unescaped quote, so the
    // first ,"size": is the member's own.
    static const char kSize[] = ",\"size\":";
    size_t at = 0;
    while (at + sizeof kSize - 1 <= line_length && memcmp(line + at, kSize, sizeof kSize - 1) != 0)
        ++at;
    put(output, line, at);
    put_text(output, ",\"file_bytes\":\"");
    put_base64(output, name, name_length);
    put_text(output, "\"");
    put(output, line + at, line_length - at);
    return true;
}

// A line on standard error about an entry: its name as the text table
// shows it, then the words.
bool put_complaint(Scratch *scratch, const char *name, size_t length, const char *words)
{
    const bool escaped = put_escaped(&standard_error, scratch, name, length);
    put_text(&standard_error, ": ");
    put_string(&standard_error, words);
    put_text(&standard_error, "\n");
    flush_output(&standard_error);
    return escaped;
}

bool put_empty_folder_summary(Scratch *scratch, const char *name, size_t length)
{
    put_text(&standard_error, "The folder ");
    const bool escaped = put_escaped(&standard_error, scratch, name, length);
    put_text(&standard_error, " holds no files.\n");
    return escaped;
}

// full, says so on standard error.
bool output_written()
{
    flush_output(&standard_output);
    if (!standard_output.failed || reader_went_away())
        return !standard_output.failed;
    put_text(&standard_error, kProgram);
    put_text(&standard_error, ": standard output: ");
    put_string(&standard_error, strerror(standard_output.error));
    put_text(&standard_error, "\n");
    flush_output(&standard_error);
    return false;
}

bool reader_went_away()
{
    return standard_output.failed && standard_output.error == EPIPE;
}

// The end of --help and --version.
int finish_text_output()
{
    return output_written() || reader_went_away() ? kExitAllReported : kExitTrouble;
}

void prepare_outputs()
{
    standard_output.stream = stdout;
    standard_error.stream = stderr;
    standard_output.number = 1;
    standard_error.number = 2;
    // Windows: the bytes as put() gives them, stdio adds no CR before each
    // LF. Elsewhere: a reader that goes away (| head -1) is a write error to
    // report, not a signal that ends the program without a word.
    prepare_standard_streams();
    standard_output.console = is_console_stream(1);
    standard_error.console = is_console_stream(2);
    // The buffers above make each write; stdio passes them on as they are.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    (void)setvbuf(stderr, nullptr, _IONBF, 0);
}
