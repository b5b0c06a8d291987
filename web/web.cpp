// SPDX-License-Identifier: MIT
// What the page calls in the WebAssembly module: the same record logic as
// the command line. The page copies at most the first kReadWindowSize bytes
// of a file into the read window, zero-filled here first, then asks for the
// report and shows it as text. The error message comes from here too, so
// that the page holds no text of the report of its own.
#include <string.h>

#include "levels.h"

// Each export under its own name, for the page's script.
#define TOLVARIN_EXPORT(name) extern "C" __attribute__((export_name(#name)))

static unsigned char read_window[kReadWindowSize];
static char report[kReportCapacity];

TOLVARIN_EXPORT(read_window_size) size_t read_window_size()
{
    return kReadWindowSize;
}

// The read window, zero-filled, for the page to copy a file's first bytes in.
TOLVARIN_EXPORT(clear_read_window) unsigned char *clear_read_window()
{
    memset(read_window, 0, sizeof read_window);
    return read_window;
}

// Formats the report of the record in the read window into report_text();
// returns its length.
TOLVARIN_EXPORT(format_window_report) size_t format_window_report()
{
    signed char record[kRecordSize];
    take_level_record(read_window, record);
    return format_report(record, report);
}

TOLVARIN_EXPORT(report_text) const char *report_text()
{
    return report;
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
