// SPDX-License-Identifier: MIT
// The rules for many files, the same in every program and in the page: which
// names a walked folder leaves out, the order of names, how names are shown,
// and the texts that a table of many files gives (its CSV, its reports and
// its summary line).
#ifndef TOLVARIN_MANY_FILES_H
#define TOLVARIN_MANY_FILES_H

#include <stddef.h>

#include "levels.h"

// What a file gave: a report, a report of a file shorter than the record
// (the levels past its end read High), or none.
enum FileStatus { kFileReport, kFileShort, kFileNoReport };

// The status of a file of size bytes whose start was read (read), or that
// could not be read: a report where it holds the whole record, else a short
// file's report, or none.
FileStatus file_status(bool read, unsigned long long size);

// Whether a walked folder leaves out the entry of this name (its last part
// only, in UTF-8): names that begin with ".", the folder settings that
// Windows and macOS write (desktop.ini, Thumbs.db, in any case) and the
// reports that levels.bat writes beside each file (*.levels). A file named
// on its own is always taken, whatever its name.
bool left_out_of_folder(const char *name, size_t length);

// Whether a walk leaves out an entry that listing a folder found, the one
// rule of the walk's listing and of the wildcards that Windows programs
// expand: "." and ".." always; unless hidden entries are taken
// (tolvarin-table's --hidden), the names of left_out_of_folder and the
// entries that the system marks hidden (Windows' hidden attribute; false
// where the system has none).
bool left_out_of_walk(const char *name, size_t length, bool marked_hidden, bool take_hidden);

// A letter's small form, for the letters of ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic, as the natural order folds them; any other
// code point as it is.
unsigned small_letter(unsigned code_point);

// The sort key of a shown name, so that comparing keys byte by byte puts
// names in natural order: letters ignoring case, accented Latin letters as
// their base letter (É as e, ß as ss), each run of digits as its number (2
// before 10; 007 ties with 7), a path's separator before every other
// character (so "a/x" before "a.dat": a walk that sorts each folder's
// entries gives the order of whole paths). Writes at most room bytes of it and
// returns its whole length, so that a call with room 0 measures it.
size_t natural_sort_key(const char *name, size_t length, char *key, size_t room);

// The order of paths, the one order of every face: two paths compare by
// their first part that differs (the parts between separators; an empty
// one counts only first, as an absolute path's root), by that part's
// natural_sort_key and then by its bytes.
// So a folder's files stay together, and the order is that of a walk that
// sorts each folder's entries by key and bytes; sibling folders whose names
// tie in the key (Data and data, d01 and d1, resume and résumé) come one
// after the other, by their names' bytes. This is that order as a key:
// comparing two paths' keys byte by byte (a shorter first where one is the
// start of the other) gives it, and the key of a folder's path followed by
// the key of an entry's name is the key of the entry's path. Takes the
// path as shown (for the natural key) and as its bytes (for the tie), part
// for part the same. Writes at most room bytes and returns the whole length.
size_t path_order_key(const char *shown, size_t shown_length, const char *name, size_t name_length,
                      char *key, size_t room);

// A name as shown, in UTF-8: each byte sequence that is not UTF-8 becomes
// U+FFFD, as a browser shows it. Writes at most room bytes and returns the
// whole length (at most 3 * length).
size_t shown_name(const char *name, size_t length, char *out, size_t room);

// A name for a terminal line, from its bytes as found, so that names that
// differ never show the same and no name can move the cursor, change the
// terminal or turn the text after it around: each byte that is not UTF-8
// and each control character as \xNN, the C1 controls and the bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069) as \uNNNN, with capital hex
// digits, and \ as \\. Where \ separates the parts of a path (Windows,
// which allows no \, < or > in a name and whose names are WTF-8 from
// UTF-16), a path shows as it was typed, every \ as it is, and each
// character escaped, a lone surrogate too, as <U+NNNN> (a byte that is not
// UTF-8 as <xNN>), which no Windows name can hold. Writes at most room bytes
// and returns the whole length (at most 8 * length).
size_t escaped_name(const char *name, size_t length, char *out, size_t room,
                    bool backslash_separates = kBackslashSeparates);

// The CSV of a table of files, as RFC 4180 writes it: the header line
// (after a UTF-8 byte-order mark, so that spreadsheets read it as UTF-8),
// then a line per file, each ended by CR LF.
extern const char kCsvHeader[];
extern const size_t kCsvHeaderLength;

// Room for any CSV line of a name of name_length bytes: the name quoted,
// with a ' and every byte a doubled quote at most; the size's 20 digits;
// the longest status word; every level the longest name; the commas and
// the line end.
constexpr size_t csv_line_capacity(size_t name_length)
{
    return 3 + 2 * name_length + 1 + 20 + 1 + 6 + kRecordSize * kLevelNameCapacity + 2;
}

// Formats a file's CSV line into line, which holds
// csv_line_capacity(name_length) bytes: its shown name, size (an empty
// field where it is not known), status and, for a report, the name of each
// of its kRecordSize codes. Returns its length.
size_t format_csv_line(const char *name, size_t name_length, bool size_known,
                       unsigned long long size, FileStatus status, const signed char *record,
                       char *line);

// A file's line of JSON Lines, ended by LF, for jq and the like:
//   {"file":NAME,"size":SIZE,"status":"report","attacks":[0,1,2,0,0,0],"blocks":[...]}
// with its shown name as a JSON string (", \ and the control characters
// escaped), its size (null where it is not known), the status word of the
// CSV and, for a report, its codes as numbers (each the signed byte); for
// no report "attacks" and "blocks" are null and "error" gives the reason.
// Room for any line of a name of name_length bytes and a reason of
// error_length: every byte of each as \u00NN at most, the size's 20 digits,
// each code 4 characters and a comma, and the words.
constexpr size_t json_line_capacity(size_t name_length, size_t error_length)
{
    return 6 * name_length + 6 * error_length + 20 + 2 * kRecordSize * 5 + 128;
}

// Formats a file's JSON line into line, which holds
// json_line_capacity(name_length, error_length) bytes; error, of
// error_length bytes, is the reason of a file without a report. Returns
// its length.
size_t format_json_line(const char *name, size_t name_length, bool size_known,
                        unsigned long long size, FileStatus status, const signed char *record,
                        const char *error, size_t error_length, char *line);

// A file's part of the reports download: its name on a line, what the
// command prints for it (text, with a line end added where it has none), and
// an empty line. Writes at most room bytes and returns the whole length.
size_t format_report_entry(const char *name, size_t name_length, const char *text,
                           size_t text_length, char *out, size_t room);

// The counts that the summary line gives.
struct FileCounts {
    unsigned long long files;
    unsigned long long full;     // a report of the whole record
    unsigned long long short_;   // a report of a file shorter than the record
    unsigned long long unknown;  // a report with a code that has no name
    unsigned long long folders;  // folders among what was given
};

// Counts a file of the status given, whose record (for a report) is record.
void count_file(FileCounts *counts, FileStatus status, const signed char *record);

// Whether every file counted gave a report, and there was one: the exit
// rule of the programs that take many files.
bool every_file_reported(const FileCounts *counts);

// A status's word, as the CSV, the JSON and the text table write it.
const char *status_word(FileStatus status);
// The longest status word's length: the text table's column.
constexpr size_t kStatusWordWidth = 6;

// Room for the longest progress line: two counts of 26 characters and the
// words.
constexpr size_t kProgressCapacity = 96;

// The progress line, with no line end, its counts as the summary writes
// them: "12,345 files read, 1 folder left". Returns its length.
size_t format_progress(unsigned long long files_read, unsigned long long folders_left, char *line);

// Room for the longest summary line: five counts of 26 characters each
// (20 digits and their commas) and some 90 of words.
constexpr size_t kSummaryCapacity = 256;

// The summary line, with no line end: "3 files: 2 with a report (1 shorter
// than the record), 1 without.", or, where folders gave no file at all,
// "The folder holds no files.". Returns its length.
size_t format_summary(const FileCounts *counts, char *summary);

#endif
