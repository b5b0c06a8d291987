// SPDX-License-Identifier: MIT
// What the page calls in the WebAssembly module: the same record logic as
// the command line. The page copies a file's first bytes, up to the end of
// the level record, into the read window, zero-filled here first, then takes
// the record's twelve codes and, for each new record, its report and the
// name of each code, and shows them as text. The error message comes from
// here too, so that the page holds no text of the report of its own.
#include <string.h>

#include "levels.h"
#include "many_files.h"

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
    return kRecordEnd;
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

// The rules for many files, for the page's folders, order, CSV, reports
// download and summary. The page writes a name (and a text after it) into
// text_in(), at most text_in_capacity() bytes of UTF-8, and reads each
// result from text_out().
static char text_in[1 << 18];
static char text_out[csv_line_capacity(sizeof text_in)];
static signed char row_record[kRecordSize];

TOLVARIN_EXPORT(text_in) char *text_in_address()
{
    return text_in;
}

TOLVARIN_EXPORT(text_in_capacity) size_t text_in_capacity()
{
    return sizeof text_in;
}

TOLVARIN_EXPORT(text_out) const char *text_out_address()
{
    return text_out;
}

// Whether a walked folder leaves out the entry whose name (its last part)
// is the length bytes in text_in().
TOLVARIN_EXPORT(name_left_out) int name_left_out(size_t length)
{
    return left_out_of_folder(text_in, length);
}

// The order key of the path in text_in() (a name the page shows as it is)
// into text_out(); its length. Two paths' keys compared byte by byte give
// the programs' order: path_order_key.
TOLVARIN_EXPORT(path_order_key) size_t name_order_key(size_t length)
{
    return path_order_key(text_in, length, text_in, length, text_out, sizeof text_out);
}

TOLVARIN_EXPORT(csv_header_text) const char *csv_header_text()
{
    return kCsvHeader;
}

TOLVARIN_EXPORT(csv_header_length) size_t csv_header_length()
{
    return kCsvHeaderLength;
}

// The status of a file of size bytes (a whole number below 2^53) whose
// start was read (read not 0) or could not be read: 0 (a report), 1 (a
// short file's report) or 2 (none), as format_csv_row takes it.
TOLVARIN_EXPORT(file_status) int read_file_status(int read, double size)
{
    return file_status(read != 0, static_cast<unsigned long long>(size));
}

// The codes of the row that format_csv_row formats, for the page to fill.
TOLVARIN_EXPORT(row_codes) signed char *row_codes()
{
    return row_record;
}

// The CSV line of a file whose shown name is the length bytes in text_in(),
// of size bytes (a whole number below 2^53; below 0 where it is not known),
// with status 0 (a report), 1 (a short file's report) or 2 (none), and for a
// report the codes in row_codes(), into text_out(); its length.
TOLVARIN_EXPORT(format_csv_row) size_t format_csv_row(size_t length, double size, int status)
{
    if (status < kFileReport || status > kFileNoReport)
        status = kFileNoReport;
    const bool size_known = size >= 0;
    return format_csv_line(text_in, length, size_known,
                           size_known ? static_cast<unsigned long long>(size) : 0,
                           static_cast<FileStatus>(status), row_record, text_out);
}

// A file's part of the reports download, from its name (the first
// name_length bytes in text_in()) and what is printed for it (the
// text_length bytes after them), into text_out(); its length.
TOLVARIN_EXPORT(format_report_part)
size_t format_report_part(size_t name_length, size_t text_length)
{
    return format_report_entry(text_in, name_length, text_in + name_length, text_length, text_out,
                               sizeof text_out);
}

// The summary line of counts given as whole numbers below 2^53, into
// text_out(); its length.
TOLVARIN_EXPORT(format_summary_line)
size_t format_summary_line(double files, double full, double short_files, double unknown,
                           double folders)
{
    const FileCounts counts = {
        static_cast<unsigned long long>(files), static_cast<unsigned long long>(full),
        static_cast<unsigned long long>(short_files), static_cast<unsigned long long>(unknown),
        static_cast<unsigned long long>(folders)};
    return format_summary(&counts, text_out);
}

// The name in text_in(), of length bytes, as tolvarin-table's lines show
// it (control and bidirectional characters escaped), into text_out(); its
// length.
TOLVARIN_EXPORT(name_escaped) size_t name_escaped(size_t length)
{
    const size_t whole = escaped_name(text_in, length, text_out, sizeof text_out, false);
    return whole < sizeof text_out ? whole : sizeof text_out;
}

// The natural key of the text in text_in(), of length bytes (case and
// accents folded as the order folds them), into text_out(); its length.
// The page's name filter finds the filter's key within a name's.
TOLVARIN_EXPORT(text_match_key) size_t text_match_key(size_t length)
{
    return natural_sort_key(text_in, length, text_out, sizeof text_out);
}
