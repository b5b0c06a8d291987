// SPDX-License-Identifier: MIT
// tolvarin-table: prints a line for each data file that its arguments name
// or hold (a folder is walked with its subfolders): the file's status and
// its twelve levels, then its name; with --csv the same as CSV, with --json
// as JSON Lines. Standard error gets a line for each file without a report
// and the summary (and on a terminal a line of progress). The files are read
// by the streaming walk of file_list.h, on a pool of threads, each row
// written as soon as it and every row before it are read. Unlike Tolvarin it
// follows the common convention for its exit status.
#include <stdlib.h>
#include <string.h>

#include "file_list.h"
#include "many_files.h"
#include "table_options.h"
#include "table_output.h"
#include "table_progress.h"

// The one folder named, where it holds no file: the summary names it.
struct EmptyFolder {
    char *name;
    size_t length;
};

// A row of the walk: its line on standard output, and on standard error a
// line where it gives no report (or, in the CSV and JSON, where its name is
// not UTF-8); counted in counts. False where memory ran out.
static bool put_row(const Options *options, Scratch *scratch, const WalkRow *row,
                    FileCounts *counts, EmptyFolder *empty)
{
    bool kept = true;
    const char *name = row->name;
    const char *shown = row->shown;
    if (row->kind == kEntryEmptyFolder) {
        if (options->path_count + options->listed_count > 1)
            return put_complaint(scratch, name, row->name_length, "no files");
        // Alone, the summary says it, and names it.
        if (empty->name == nullptr) {
            empty->name = static_cast<char *>(malloc(row->name_length + 1));
            if (empty->name == nullptr)
                return false;
            memcpy(empty->name, name, row->name_length);
            empty->length = row->name_length;
        }
        return true;
    }
    if (!row->read && row->error == kErrorOutputFile)
        return put_complaint(scratch, name, row->name_length, error_text(row->error));
    // The text table shows a name escaped from its bytes; the CSV and
    // JSON with U+FFFD for bytes that are not UTF-8, which this line says.
    if ((options->csv || options->json) &&
        (row->shown_length != row->name_length || memcmp(shown, name, row->name_length) != 0))
        kept = put_complaint(scratch, name, row->name_length,
                             "the name is not UTF-8: shown with U+FFFD for its bytes");
    const FileStatus status = file_status(row->read, row->size);
    if (!row->read)
        kept = put_complaint(scratch, name, row->name_length, error_text(row->error)) && kept;
    count_file(counts, status, row->record);
    const RowSize size = {row->size_known, row->size};
    if (options->csv)
        kept = put_csv_line(&standard_output, scratch, shown, row->shown_length, size, status,
                            row->record) &&
               kept;
    else if (options->json)
        kept =
            put_json_line(&standard_output, scratch, name, row->name_length, shown,
                          row->shown_length, size, status, row->record, error_text(row->error)) &&
            kept;
    else
        kept = put_table_line(&standard_output, scratch, name, row->name_length, status,
                              row->record) &&
               kept;
    return kept;
}

// The run's end: the summary on standard error, unless quiet or where
// standard output could not be written, and the exit status.
static int finish(bool listed, const FileCounts *counts, bool quiet, Scratch *scratch,
                  const EmptyFolder *empty)
{
    int status;
    if (!listed) {
        put_text(&standard_error, kProgram);
        put_text(&standard_error, ": out of memory\n");
        status = kExitTrouble;
    } else {
        const bool written = output_written();
        status = every_file_reported(counts) ? kExitAllReported : kExitSomeNotReported;
        if (!written && !reader_went_away()) {
            status = kExitTrouble;
        } else if (written && !quiet && counts->files == 0 && empty->name != nullptr) {
            if (!put_empty_folder_summary(scratch, empty->name, empty->length))
                status = kExitTrouble;
        } else if (written && !quiet) {
            char summary[kSummaryCapacity];
            put(&standard_error, summary, format_summary(counts, summary));
            put_text(&standard_error, "\n");
        }
    }
    flush_output(&standard_error);
    // Lines on standard error that were lost are trouble too.
    return standard_error.failed ? kExitTrouble : status;
}

// What the options ask of the walk; which paths a wildcard matched comes later.
static WalkOptions walk_options_of(const Options *options)
{
    WalkOptions walk_options = {};
    walk_options.threads = options->jobs;
    walk_options.globs = options->globs;
    walk_options.glob_count = options->glob_count;
    walk_options.hidden = options->hidden;
    walk_options.depth_limited = options->depth_limited;
    walk_options.max_depth = options->max_depth;
    // The file that standard output writes is never read back as data.
    walk_options.leave_out = standard_output_identity(&walk_options.leave_out_file);
    return walk_options;
}

int program_main(int argc, path_char *argv[])
{
    prepare_outputs();
    Options options = {};
    const int parsed = parse_arguments(argc, argv, &options);
    if (parsed != kParsed) {
        free_options(&options);
        return parsed;
    }
    char *names = nullptr;
    NamePaths name_paths = {};
    if (options.list_count != 0 && !read_names_from(&options, &names, &name_paths)) {
        free_options(&options);
        free(names);
        free_name_paths(&name_paths);
        return kExitTrouble;
    }

    WalkOptions walk_options = walk_options_of(&options);
    // cmd leaves * and ? to the program, which expands them itself, taking
    // what the walk takes (hidden entries with --hidden). The names of the
    // lists follow, each read as a walked file is (a FIFO is never waited
    // on), as a name that a wildcard matched.
    ExpandedPaths expanded = {};
    const bool expanded_in_full =
        expand_wildcards(options.paths, options.path_count, options.hidden, &expanded);
    const size_t path_count = expanded.count + options.listed_count;
    const path_char **paths =
        static_cast<const path_char **>(malloc((path_count + 1) * sizeof(path_char *)));
    bool *matched = static_cast<bool *>(malloc(path_count + 1));
    if (paths != nullptr && matched != nullptr) {
        for (size_t i = 0; i < expanded.count; ++i) {
            paths[i] = expanded.paths[i];
            matched[i] = expanded.matched != nullptr && expanded.matched[i];
        }
        for (size_t i = 0; i < options.listed_count; ++i) {
            paths[expanded.count + i] = options.listed[i];
            matched[expanded.count + i] = true;
        }
    }
    walk_options.matched = matched;
    Walk *walk = expanded_in_full && paths != nullptr && matched != nullptr
                     ? start_walk(paths, path_count, &walk_options)
                     : nullptr;
    bool listed = walk != nullptr;
    start_progress(walk);

    Scratch scratch = {nullptr, 0};
    FileCounts counts = {};
    counts.folders = walk != nullptr ? walk_folders(walk) : 0;
    if (options.csv)
        put(&standard_output, kCsvHeader, kCsvHeaderLength);
    else if (!options.json)
        put_text(&standard_output, kTableHeader);
    EmptyFolder empty = {nullptr, 0};
    WalkRow row;
    while (listed && !standard_output.failed && next_row(walk, &row))
        listed = put_row(&options, &scratch, &row, &counts, &empty);
    if (walk != nullptr && walk_failed(walk))
        listed = false;
    flush_output(&standard_output);
    end_progress();
    if (walk != nullptr)
        end_walk(walk);
    free_options(&options);
    free(names);
    free_name_paths(&name_paths);
    free(paths);
    free(matched);
    free_expanded_paths(&expanded);

    const int status = finish(listed, &counts, options.quiet, &scratch, &empty);
    free(scratch.bytes);
    free(empty.name);
    return status;
}
