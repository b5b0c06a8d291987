// SPDX-License-Identifier: MIT
#include "streams.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Ignores SIGPIPE, so that writing to a closed pipe fails with EPIPE, and does without a console
// path: both console calls just return false. The signal functions share one list, kEndSignals,
// whether they install a handler or block the signals. The handler's last step is end_by_signal,
// which restores the default action before raising.
void prepare_standard_streams()
{
    (void)signal(SIGPIPE, SIG_IGN);
}

bool is_console_stream(int /*unused*/)
{
    return false;
}

bool write_console(int /*unused*/, const char * /*unused*/, size_t /*unused*/)
{
    return false;
}

bool is_terminal(int number)
{
    return isatty(number) != 0;
}

bool outputs_share_terminal()
{
    struct stat output;
    struct stat error;
    // st_rdev identifies the terminal device itself, so two descriptors opened separately on one
    // terminal still match.
    return isatty(1) != 0 && isatty(2) != 0 && fstat(1, &output) == 0 && fstat(2, &error) == 0 &&
           output.st_rdev == error.st_rdev;
}

bool write_stream_now(int number, const char *bytes, size_t length)
{
    // write may take only part: of 10 bytes, 4 taken leave 6 for the next turn.
    while (length != 0) {
        const ssize_t written = write(number, bytes, length);
        if (written <= 0)
            return false;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

static const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catch_end_signals(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    (void)sigemptyset(&action.sa_mask);
    // One handler at a time: the others wait while it clears the line.
    for (const int number : kEndSignals)
        (void)sigaddset(&action.sa_mask, number);
    for (const int number : kEndSignals) {
        // A signal ignored when the program started (nohup) stays ignored.
        struct sigaction before;
        if (sigaction(number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            (void)sigaction(number, &action, nullptr);
    }
}

void keep_end_signals_off_this_thread()
{
    sigset_t set;
    (void)sigemptyset(&set);
    for (const int number : kEndSignals)
        (void)sigaddset(&set, number);
    (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void end_by_signal(int number)
{
    (void)signal(number, SIG_DFL);
    // While its handler runs the signal is blocked, and raise alone would leave it pending.
    sigset_t set;
    (void)sigemptyset(&set);
    (void)sigaddset(&set, number);
    (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(number);
}
