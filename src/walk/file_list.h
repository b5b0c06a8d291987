// SPDX-License-Identifier: MIT
// The files that the paths given to a program stand for: each file as
// named, each folder walked with its subfolders by the rules of
// many_files.h, in the order those rules give; and the read of each file's
// first bytes, with the reason where it gives none: the walk that streams
// rows in order, read on a pool of threads (start_walk, next_row), which
// every program that takes many files takes.
#ifndef TOLVARIN_FILE_LIST_H
#define TOLVARIN_FILE_LIST_H

#include <stddef.h>

#include "glob.h"
#include "levels.h"

// What a row of the walk stands for.
enum EntryKind {
    kEntryFile,        // a file, as named or found in a walked folder
    kEntryNamedFile,   // a file named on its own: read whatever it is
    kEntryUnlisted,    // a folder that cannot be listed; error says why
    kEntryEmptyFolder  // a folder named on its own that yields no file
};

// The paths that the arguments stand for: on Windows, whose programs
// expand their own wildcards, an argument with * or ? in its last part
// stands for each name that matches it there (as cmd's dir reads it),
// leaving out what a walk of that folder leaves out (left_out_of_walk: with
// take_hidden, as WalkOptions' hidden, only . and ..); elsewhere (whose
// shells expand them) each argument as it is. The paths, in a new array that free_expanded_paths
// frees (on Windows each a new string, a pattern that matches nothing kept as it is; the walk gives
// such a path the row that says why, no_match_error), and beside each whether a pattern matched it
// (nullptr where none did), so that the walk reads such a file as it reads a walked one
// (WalkOptions). False where memory ran out.
struct ExpandedPaths {
    path_char **paths;
    bool *matched;
    size_t count;
};
bool expand_wildcards(const path_char *const *arguments, size_t count, bool take_hidden,
                      ExpandedPaths *expanded);
void free_expanded_paths(ExpandedPaths *expanded);
// Windows only: whether the last part of a path holds * or ?, which no
// Windows name can; why a pattern gave no file, as the walk's row says it,
// its folder searched again (the Windows error where it may not
// be listed, else kErrorNoMatch).
bool has_wildcard(const path_char *path);
int no_match_error(const path_char *pattern);

// What reading a file's first bytes found, or a path that stands for no
// file: besides errno values (and on Windows its error codes, as
// windows_error gives them), a file that changed, one that is not regular,
// a wildcard that matches no name (Windows), and the file that standard
// output writes, left out unread.
enum { kErrorChanged = -1, kErrorNotRegular = -2, kErrorNoMatch = -4, kErrorOutputFile = -5 };

struct FilePrefix {
    bool read;                        // false: no report, error says why
    int error;                        // an errno value or one of the above
    bool size_known;                  // false: no size to show (size is 0)
    unsigned long long size;          // the file's size, where it is known
    unsigned char bytes[kRecordEnd];  // zero past what was read
};

// Why an entry gave no report, with no line end: in English, on Windows in
// the system's own words for its error codes.
const char *error_text(int error);

// A file's identity, the same by any path to it: its device and inode, on
// Windows its volume's serial number and its file index.
struct FileIdentity {
    unsigned long long device, index;
};

// The identity of standard output's file where it writes a regular file (a
// disk file on Windows); false where it writes anything else.
bool standard_output_identity(FileIdentity *identity);

// The walk that streams: the files that paths stand for, in order, each
// file read
// by a pool of threads and handed out as soon as every row before it has
// been. Each folder's entries are listed and sorted on their own (the
// order of whole paths is that of such a walk, see path_order_key); the
// rows of several paths given are merged. Memory grows with the largest folder, the depth and a
// window of rows read ahead, not with the number of files.
struct WalkOptions {
    unsigned threads;  // the threads that read, the caller's among them; 0: one per processor
    // The globs that choose walked files and folders (glob.h): the last
    // that matches an entry decides.
    const Glob *globs;
    size_t glob_count;
    // Take the names that a walk leaves out (dot names, desktop.ini,
    // Thumbs.db, *.levels; on Windows hidden files) all the same, as
    // expand_wildcards' take_hidden does (left_out_of_walk).
    bool hidden;
    // With depth_limited, no walked file deeper than max_depth: 1 for the
    // files right in a folder given, 0 for none.
    bool depth_limited;
    unsigned max_depth;
    // A walked file that is this file (standard output's) is left out.
    bool leave_out;
    FileIdentity leave_out_file;
    // Beside each path, whether a wildcard matched it (nullptr: none did):
    // such a file is read as a walked one, by the walk's rules.
    const bool *matched;
};

struct Walk;

// One row in order. Its texts stay valid until the next call.
struct WalkRow {
    const char *name;  // as given and found, in bytes
    size_t name_length;
    const char *shown;  // as shown, in UTF-8
    size_t shown_length;
    EntryKind kind;  // kEntryEmptyFolder: a named folder that holds no file
    bool read;       // false: no report, error says why
    int error;
    bool size_known;  // false: no size to show (size is 0)
    unsigned long long size;
    signed char record[kRecordSize];
};

// Starts walking the paths; nullptr where memory or threads ran out.
Walk *start_walk(const path_char *const *paths, size_t count, const WalkOptions *options);
// The next row; false after the last, or where memory ran out (walk_failed).
bool next_row(Walk *walk, WalkRow *row);
bool walk_failed(const Walk *walk);
// The folders among the paths given.
unsigned long long walk_folders(const Walk *walk);
// How far the walk has come: files read, folders still to list or write.
void walk_progress(Walk *walk, unsigned long long *files_read, unsigned long long *folders_left);
// Stops the threads and frees the walk.
void end_walk(Walk *walk);

#endif
