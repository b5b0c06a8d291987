// SPDX-License-Identifier: MIT
// What the page calls in the WebAssembly module: the same record logic as
// the command line. The page copies a file's first bytes, up to the end of
// the level record, into the read window, zero-filled here first, then takes
// the record's twelve codes and, for each new record, its report and the
// name of each code, and shows them as text. The error message comes from
// here too, so that the page holds no text of the report of its own.
#include <string.h>

#include "levels.h"

// Each export under its own name, for the page's script.
#define TOLVARIN_EXPORT(name) extern "C" __attribute__((export_name(#name)))

static unsigned char read_window[kReadWindowSize];
static signed char record[kRecordSize];
static char report[kReportCapacity];
static char name[kLevelNameCapacity];

TOLVARIN_EXPORT(read_window_size) size_t read_window_size()
{
    return kReadWindowSize;
}

// How many of a file's first bytes the report depends on: the window's
// bytes past the record never reach it.
TOLVARIN_EXPORT(record_end) size_t record_end()
{
    return kRecordOffset + kRecordSize;
}

// How many levels the record holds: six attack levels, then six block levels.
TOLVARIN_EXPORT(record_size) size_t record_size()
{
    return kRecordSize;
}

// The read window, zero-filled, for the page to copy a file's first bytes in.
TOLVARIN_EXPORT(clear_read_window) unsigned char *clear_read_window()
{
    memset(read_window, 0, sizeof read_window);
    return read_window;
}

// Takes the level record out of the read window; returns its twelve codes,
// six attack levels then six block levels.
TOLVARIN_EXPORT(take_window_record) const signed char *take_window_record()
{
    take_level_record(read_window, record);
    return record;
}

// Formats the report of the record last taken into report_text(); returns
// its length.
TOLVARIN_EXPORT(format_record_report) size_t format_record_report()
{
    return format_report(record, report);
}

TOLVARIN_EXPORT(report_text) const char *report_text()
{
    return report;
}

// Whether a code has a level name (a code without one is "Unknown (N)").
TOLVARIN_EXPORT(code_has_name) int code_has_name(int code)
{
    return level_name(static_cast<signed char>(code)) != nullptr;
}

// Formats the name that the report gives a code into level_name_text();
// returns its length.
TOLVARIN_EXPORT(format_code_name) size_t format_code_name(int code)
{
    return format_level_name(static_cast<signed char>(code), name);
}

TOLVARIN_EXPORT(level_name_text) const char *level_name_text()
{
    return name;
}

// What the command line prints for a file that it cannot open or read.
TOLVARIN_EXPORT(open_error_text) const char *open_error_text()
{
    return kOpenErrorMessage;
}
TOLVARIN_EXPORT(open_error_length) size_t open_error_length()
{
    return sizeof kOpenErrorMessage - 1;
}
