// SPDX-License-Identifier: MIT
// The level record of a Tolvarin data file: where it lies, how it is
// loaded, how its codes are named and how it is reported.
#ifndef TOLVARIN_LEVELS_H
#define TOLVARIN_LEVELS_H

#include <stddef.h>

#include "platform.h"

// Only the first kReadWindowSize bytes of a file are ever read.
constexpr size_t kReadWindowSize = 12288;
// The level record: six attack levels, then six block levels, one byte each.
constexpr size_t kRecordOffset = 249;
constexpr size_t kAttackCount = 6;
constexpr size_t kBlockCount = 6;
constexpr size_t kRecordSize = kAttackCount + kBlockCount;
// A file shorter than this lacks some of its record: the report depends on
// no byte past it.
constexpr size_t kRecordEnd = kRecordOffset + kRecordSize;

// File names come as the platform hands them over (path_char): UTF-16 on
// Windows, so that a name outside the ANSI code page still opens; bytes
// elsewhere.

// Unlike most tools, 1 is success: callers take 1 to mean that a report
// was printed in full and 0 that none was.
enum { kStatusNoReport = 0, kStatusReport = 1 };

// What is printed, with no line end, when a file gives no report.
static const char kOpenErrorMessage[] = "Error opening file...";
static const char kNoMemoryMessage[] = "Error allocating memory...";

enum LoadResult {
    kLoadOk,
    kLoadOpenFailed,  // the file cannot be opened
    kLoadReadFailed,  // the stream reported an error, as for a directory
    kLoadNoMemory     // the read window cannot be allocated
};

// Opens the named file in binary mode, reads its first kReadWindowSize
// bytes into a new zero-filled heap buffer with one block read, and closes
// it. On kLoadOk *window holds the buffer, which the caller frees; on any
// other result *window is null and nothing is left open or allocated.
LoadResult load_read_window(const path_char *name, unsigned char **window);

// Copies the kRecordSize bytes at kRecordOffset out of the read window, or
// out of any buffer of a file's first kRecordEnd bytes.
void take_level_record(const unsigned char *window, signed char *record);

// The level name of a code, or null for a code that has none.
const char *level_name(signed char code);

// Room for the longest name that a report gives a code, "Unknown (-128)",
// with a terminating zero.
constexpr size_t kLevelNameCapacity = sizeof "Unknown (-128)";

// Writes the name that the report gives a code into name, which holds
// kLevelNameCapacity bytes: its level name, or "Unknown (N)" for a code that
// has none. Returns its length (there is no terminating zero).
size_t format_level_name(signed char code, char *name);

// Room for the longest report, in which no code has a name.
constexpr size_t kReportCapacity = 512;

// Formats the fifteen-line report of a level record into report, which holds
// kReportCapacity bytes, and returns its length (there is no terminating
// zero), so that it can be written in one go.
size_t format_report(const signed char *record, char *report);

#endif
