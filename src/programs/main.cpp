// SPDX-License-Identifier: MIT
// Tolvarin: prints the attack and block levels stored in a data file.
#include <stdio.h>
#include <stdlib.h>

#include "levels.h"
#include "put_text.h"

// Each text is written whole in one call, so that runs sharing a terminal or
// a log never interleave their lines.
static void put(FILE *out, const char *bytes, size_t length)
{
    (void)fwrite(bytes, 1, length, out);
}

static void usage()
{
    put_text(stdout, "Usage: Tolvarin.exe <filename>\n");
}

// True when all that was written to standard output has reached it.
static bool stdout_written_in_full()
{
    return fflush(stdout) == 0 && ferror(stdout) == 0;
}

int program_main(int argc, path_char *argv[])
{
    // Unbuffered, each text below leaves in one write on any output. With
    // its default buffering glibc writes a terminal a line at a time, and
    // the Windows C run-time writes a console a byte at a time.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        usage();
        return kStatusNoReport;
    }

    unsigned char *window = nullptr;
    const LoadResult loaded = load_read_window(argv[1], &window);
    if (loaded == kLoadNoMemory) {
        put_text(stdout, kNoMemoryMessage);
        return kStatusNoReport;
    }
    if (loaded != kLoadOk) {
        put_text(stdout, kOpenErrorMessage);
        return kStatusNoReport;
    }

    signed char record[kRecordSize];
    take_level_record(window, record);
    char report[kReportCapacity];
    const size_t length = format_report(record, report);
    const bool report_taken = fwrite(report, 1, length, stdout) == length;
    free(window);

    return report_taken && stdout_written_in_full() ? kStatusReport : kStatusNoReport;
}
