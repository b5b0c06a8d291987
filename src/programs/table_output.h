// SPDX-License-Identifier: MIT
// tolvarin-table's output: standard output and standard error, each through
// a buffer written in large blocks, and the lines of each format.
#ifndef TOLVARIN_TABLE_OUTPUT_H
#define TOLVARIN_TABLE_OUTPUT_H

#include <stddef.h>
#include <stdio.h>

#include "many_files.h"
#include "put_text.h"

enum { kExitAllReported = 0, kExitSomeNotReported = 1, kExitTrouble = 2 };

static const char kProgram[] = "tolvarin-table";

// The text table's header line.
static const char kTableHeader[] =
    "status a1   a2   a3   a4   a5   a6   b1   b2   b3   b4   b5   b6   file\n";

// Standard output and standard error, each through a buffer written in
// large blocks. On a Windows console the text goes as UTF-16, which shows
// every name whatever the console's code page; anywhere else as the bytes.
struct Output {
    FILE *stream;
    int number;     // 1: standard output, 2: standard error
    bool console;   // a Windows console
    bool after_cr;  // the last byte put was a CR
    bool failed;
    int error;
    size_t used;
    char buffer[1 << 16];
};

extern Output standard_output;
extern Output standard_error;

// Puts bytes into an output's buffer, writing it out as it fills; on
// Windows, to a file or a pipe, with CR LF line ends.
void put(Output *output, const char *bytes, size_t length);
void put_string(Output *output, const char *text);
// Writes out what the buffer holds (flush_output: past the progress line).
void flush_output(Output *output);
void write_output(Output *output);
// The progress line goes straight to standard error, past its buffer.
void write_terminal(const char *bytes, size_t length);
bool error_is_terminal();

// A buffer for one line at a time, grown as names need.
struct Scratch {
    char *bytes;
    size_t capacity;
};

// The size of a file as its row gives it: where it is known.
struct RowSize {
    bool known;
    unsigned long long bytes;
};

// The lines of a file's row: the text table's, the CSV's and the JSON's
// (error: the reason of a file without a report); false where memory ran out.
bool put_table_line(Output *output, Scratch *scratch, const char *name, size_t length,
                    FileStatus status, const signed char *record);
bool put_csv_line(Output *output, Scratch *scratch, const char *name, size_t length, RowSize size,
                  FileStatus status, const signed char *record);
bool put_json_line(Output *output, Scratch *scratch, const char *name, size_t name_length,
                   const char *shown, size_t length, RowSize size, FileStatus status,
                   const signed char *record, const char *error);
// A line on standard error about an entry: its name as the text table
// shows it, then the words.
bool put_complaint(Scratch *scratch, const char *name, size_t length, const char *words);

// The summary where the one folder named holds no file: "The folder data
// holds no files.", its name as the text table shows it; false where memory
// ran out.
bool put_empty_folder_summary(Scratch *scratch, const char *name, size_t length);
// Writes out what standard output holds; where it could not be written in
// full, says so on standard error, unless its reader went away.
bool output_written();
// Whether standard output is a pipe whose reader went away (| head): the
// run ends there without a word, as rg's does, with the status of the rows
// read before it, whatever the size of the output.
bool reader_went_away();
// The end of --help and --version.
int finish_text_output();
// Sets up standard output and standard error before anything is put.
void prepare_outputs();

#endif
