// SPDX-License-Identifier: MIT
#include "levels.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Level code to level name; each name in a slot of ten characters.
static const char kLevelNames[][10] = {"High", "Med", "Low"};
static const int kLevelCount = sizeof kLevelNames / sizeof kLevelNames[0];

LoadResult load_read_window(const path_char *name, unsigned char **window)
{
    *window = nullptr;
    FILE *file = open_for_binary_read(name);
    if (file == nullptr)
        return kLoadOpenFailed;
    // Unbuffered, the one block read below goes straight into the window
    // and asks for no byte past it: a buffered stream would also fill its
    // own buffer, and on a pipe take bytes that belong to whoever reads next.
    (void)setvbuf(file, nullptr, _IONBF, 0);
    unsigned char *buffer = static_cast<unsigned char *>(calloc(kReadWindowSize, 1));
    if (buffer == nullptr) {
        (void)fclose(file);
        return kLoadNoMemory;
    }
    // A short read is no failure: what it does not fill stays zero, so the
    // count is not needed.
    const size_t bytes_read = fread(buffer, 1, kReadWindowSize, file);
    (void)bytes_read;
    const bool read_failed = ferror(file) != 0;
    (void)fclose(file);
    if (read_failed) {
        free(buffer);
        return kLoadReadFailed;
    }
    *window = buffer;
    return kLoadOk;
}

void take_level_record(const unsigned char *window, signed char *record)
{
    // A byte copy, so that 0x80 to 0xFF become negative codes without an
    // implementation-defined conversion.
    memcpy(record, window + kRecordOffset, kRecordSize);
}

const char *level_name(signed char code)
{
    if (code < 0 || code >= kLevelCount)
        return nullptr;
    return kLevelNames[code];
}

// The report's fixed texts. An item line reads "       N : NAME\n":
// kItemIndent, the item's number, kItemSeparator, the level name, kLineEnd.
static const char kAttacksHeader[] = "Attacks: \n";
static const char kEmptyLine[] = "\n";
static const char kBlocksHeader[] = "Blocks: \n";
static const char kItemIndent[] = "       ";
static const char kItemSeparator[] = " : ";
static const char kLineEnd[] = "\n";
// The name of a code that has none, "Unknown (N)" with N in decimal:
// "Unknown (-128)" at the longest.
static const char kUnknownNamePrefix[] = "Unknown (";
static const char kUnknownNameSuffix[] = ")";
static const char kMinus[] = "-";

// The longest report: every item line "       6 : Unknown (-128)\n".
static_assert(sizeof kAttacksHeader - 1 + sizeof kEmptyLine - 1 + sizeof kBlocksHeader - 1 +
                      kRecordSize * (sizeof kItemIndent - 1 + 1 + sizeof kItemSeparator - 1 +
                                     kLevelNameCapacity - 1 + sizeof kLineEnd - 1) <=
                  kReportCapacity,
              "kReportCapacity holds the longest report");

// Each append_ helper writes at out, never past end, and returns the new end
// of the report.

// A byte loop: the texts are a few bytes each, and the program binds every
// library function it calls at start-up, which costs more than the loop.
static char *append_text(char *out, const char *end, const char *text)
{
    while (*text != '\0' && out != end)
        *out++ = *text++;
    return out;
}

// A fixed text whole, where it fits: its length is known at compile time,
// so the copy is a few moves, neither a byte loop nor a library call.
template <size_t size>
static char *append_fixed(char *out, const char *end, const char (&text)[size])
{
    const size_t length = size - 1;
    if (static_cast<size_t>(end - out) < length)
        return append_text(out, end, text);
    memcpy(out, text, length);
    return out + length;
}

// The decimal digits of a number of 0 or more, most significant first.
static char *append_number(char *out, const char *end, unsigned number)
{
    const unsigned base = 10;
    char digits[sizeof number * 3];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % base);
        number /= base;
    } while (number != 0);
    while (count != 0 && out != end)
        *out++ = digits[--count];
    return out;
}

// A code's level name, or "Unknown (N)" for a code that has none, in the
// program's own digits: snprintf would cost more than the rest of the run.
static char *append_level_name(char *out, const char *end, signed char code)
{
    const char *name = level_name(code);
    if (name != nullptr)
        return append_text(out, end, name);
    out = append_fixed(out, end, kUnknownNamePrefix);
    if (code < 0)
        out = append_fixed(out, end, kMinus);
    // The magnitude as an int first, so that -128 has one.
    const int magnitude = code < 0 ? -static_cast<int>(code) : code;
    out = append_number(out, end, static_cast<unsigned>(magnitude));
    return append_fixed(out, end, kUnknownNameSuffix);
}

size_t format_level_name(signed char code, char *name)
{
    return static_cast<size_t>(append_level_name(name, name + kLevelNameCapacity, code) - name);
}

// A header and one item line for each code, numbered from 1.
template <size_t size>
static char *append_group(char *out, char *end, const char (&header)[size],
                          const signed char *codes, size_t count)
{
    out = append_fixed(out, end, header);
    for (size_t i = 0; i < count; ++i) {
        out = append_fixed(out, end, kItemIndent);
        out = append_number(out, end, static_cast<unsigned>(i + 1));
        out = append_fixed(out, end, kItemSeparator);
        out = append_level_name(out, end, codes[i]);
        out = append_fixed(out, end, kLineEnd);
    }
    return out;
}

size_t format_report(const signed char *record, char *report)
{
    char *end = report + kReportCapacity;
    char *out = append_group(report, end, kAttacksHeader, record, kAttackCount);
    out = append_fixed(out, end, kEmptyLine);
    out = append_group(out, end, kBlocksHeader, record + kAttackCount, kBlockCount);
    return static_cast<size_t>(out - report);
}
