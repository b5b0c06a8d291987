// SPDX-License-Identifier: MIT
// Tolvarin: prints the attack and block levels stored in a data file.
#include <cstdio>
#include <cstdlib>

#include "levels.h"

// Unlike most tools, 1 is success: callers take 1 to mean that a report
// was printed in full and 0 that none was.
enum { kStatusNoReport = 0, kStatusReport = 1 };

static void usage()
{
    (void)std::fputs("Usage: Tolvarin.exe <filename>\n", stdout);
}

// True when all that was written to standard output has reached it.
static bool stdout_written_in_full()
{
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

#ifdef _WIN32
int wmain(int argc, wchar_t *argv[])
#else
int main(int argc, char *argv[])
#endif
{
    if (argc < 2) {
        usage();
        return kStatusNoReport;
    }

    unsigned char *window = nullptr;
    const LoadResult loaded = load_read_window(argv[1], &window);
    if (loaded == kLoadNoMemory) {
        (void)std::fputs("Error allocating memory...", stdout);
        return kStatusNoReport;
    }
    if (loaded != kLoadOk) {
        (void)std::fputs("Error opening file...", stdout);
        return kStatusNoReport;
    }

    signed char record[kRecordSize];
    take_level_record(window, record);
    write_report(stdout, record);
    std::free(window);

    return stdout_written_in_full() ? kStatusReport : kStatusNoReport;
}
