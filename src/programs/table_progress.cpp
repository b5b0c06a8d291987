// SPDX-License-Identifier: MIT
#include "table_progress.h"

#include <string.h>

#include "many_files.h"
#include "streams.h"
#include "table_output.h"
#include "threads.h"

// The progress line on a terminal: drawn by a thread of its own once the
// run passes a second, a few times a second; each line on standard error
// clears it first (it is drawn again at the next tick), and so do the end
// and a signal that ends the run.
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

// What a signal's handler reads, each atomic: the line's length on the
// terminal, whether the drawing thread is writing it, and whether a handler
// has begun (nothing is drawn after it).
static size_t shown_now;
static int drawing;
static int ending;
// A CR and room of spaces, to clear the line from a handler.
static char clearing[1 + kProgressCapacity];

static const unsigned kProgressAfter = 1000;  // milliseconds
static const unsigned kProgressEvery = 200;

static void set_shown(size_t length)
{
    progress.shown = length;
    __atomic_store_n(&shown_now, length, __ATOMIC_SEQ_CST);
}

// With progress.lock held.
static void clear_progress()
{
    if (progress.shown == 0)
        return;
    char line[1 + kProgressCapacity + 1];
    size_t length = 0;
    line[length++] = '\r';
    for (size_t i = 0; i < progress.shown && length < sizeof line - 1; ++i)
        line[length++] = ' ';
    line[length++] = '\r';
    write_terminal(line, length);
    set_shown(0);
}

// SIGINT, SIGTERM, SIGHUP: the line cleared, then the end the signal asks.
// The drawing thread keeps these signals off itself, so that a line it is
// writing is finished before the clearing, never after.
static void clear_and_end(int number)
{
    __atomic_store_n(&ending, 1, __ATOMIC_SEQ_CST);
    while (__atomic_load_n(&drawing, __ATOMIC_SEQ_CST) != 0) {
    }
    const size_t shown = __atomic_load_n(&shown_now, __ATOMIC_SEQ_CST);
    if (shown != 0 && shown < sizeof clearing) {
        (void)write_stream_now(2, clearing, 1 + shown);
        (void)write_stream_now(2, "\r", 1);
    }
    end_by_signal(number);
}

static void draw_progress(void * /*unused*/)
{
    keep_end_signals_off_this_thread();
    lock(progress.lock);
    while (!progress.stop) {
        wait_at_most(progress.wake, progress.lock, kProgressEvery);
        if (progress.stop || clock_milliseconds() - progress.start < kProgressAfter)
            continue;
        unsigned long long files = 0;
        unsigned long long folders = 0;
        walk_progress(progress.walk, &files, &folders);
        char line[1 + kProgressCapacity];
        line[0] = '\r';
        const size_t length = format_progress(files, folders, line + 1);
        size_t end = length + 1;
        // Spaces over what a longer line left.
        while (end - 1 < progress.shown && end < sizeof line)
            line[end++] = ' ';
        __atomic_store_n(&drawing, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&ending, __ATOMIC_SEQ_CST) == 0) {
            write_terminal(line, end);
            set_shown(length);
        }
        __atomic_store_n(&drawing, 0, __ATOMIC_SEQ_CST);
    }
    clear_progress();
    unlock(progress.lock);
}

void start_progress(Walk *walk)
{
    // With standard output on the same terminal, a line drawn there would
    // cut the rows: none.
    if (walk == nullptr || !error_is_terminal() || outputs_share_terminal())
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
        return;
    }
    clearing[0] = '\r';
    memset(clearing + 1, ' ', sizeof clearing - 1);
    catch_end_signals(clear_and_end);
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
