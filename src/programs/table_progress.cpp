// SPDX-License-Identifier: MIT
#include "table_progress.h"

#include <stdio.h>

#include "table_output.h"
#include "threads.h"

// The progress line on a terminal: drawn by a thread of its own once the
// run passes a second, a few times a second; each line on standard error
// clears it first (it is drawn again at the next tick), and so does the end.
struct Progress {
    Lock *lock;
    Condition *wake;
    Thread *thread;
    Walk *walk;
    bool stop;
    unsigned long long start;
    size_t shown;  // the length of the line on the terminal, 0: none
};

static Progress progress;

static const unsigned kProgressAfter = 1000;  // milliseconds
static const unsigned kProgressEvery = 200;

// With progress.lock held.
static void clear_progress()
{
    if (progress.shown == 0)
        return;
    char line[160];
    size_t length = 0;
    line[length++] = '\r';
    for (size_t i = 0; i < progress.shown && length < sizeof line - 1; ++i)
        line[length++] = ' ';
    line[length++] = '\r';
    write_terminal(line, length);
    progress.shown = 0;
}

static void draw_progress(void *)
{
    lock(progress.lock);
    while (!progress.stop) {
        wait_at_most(progress.wake, progress.lock, kProgressEvery);
        if (progress.stop || clock_milliseconds() - progress.start < kProgressAfter)
            continue;
        unsigned long long files = 0, folders = 0;
        walk_progress(progress.walk, &files, &folders);
        char line[120];
        const int length = snprintf(line + 1, sizeof line - 1, "%llu files read, %llu folders left",
                                    files, folders);
        if (length <= 0)
            continue;
        line[0] = '\r';
        size_t end = static_cast<size_t>(length) + 1;
        // Spaces over what a longer line left.
        while (end - 1 < progress.shown && end < sizeof line)
            line[end++] = ' ';
        write_terminal(line, end);
        progress.shown = static_cast<size_t>(length);
    }
    clear_progress();
    unlock(progress.lock);
}

void start_progress(Walk *walk)
{
    if (walk == nullptr || !error_is_terminal())
        return;
    progress.lock = make_lock();
    progress.wake = make_condition();
    progress.walk = walk;
    progress.start = clock_milliseconds();
    if (progress.lock != nullptr && progress.wake != nullptr)
        progress.thread = start_thread(draw_progress, nullptr);
    if (progress.thread == nullptr) {
        if (progress.lock != nullptr)
            free_lock(progress.lock);
        if (progress.wake != nullptr)
            free_condition(progress.wake);
        progress = Progress{};
    }
}

void end_progress()
{
    if (progress.thread == nullptr)
        return;
    lock(progress.lock);
    progress.stop = true;
    wake_all(progress.wake);
    unlock(progress.lock);
    join_thread(progress.thread);
    free_lock(progress.lock);
    free_condition(progress.wake);
    progress = Progress{};
}

bool flush_past_progress(Output *output)
{
    if (progress.thread == nullptr)
        return false;
    lock(progress.lock);
    clear_progress();
    write_output(output);
    unlock(progress.lock);
    return true;
}
