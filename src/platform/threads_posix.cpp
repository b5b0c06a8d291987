// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "threads.h"

// Wraps pthread mutexes, conditions and threads in heap structs that callers hold by pointer and
// give back through the matching free or join call. Each maker undoes its partial work and returns
// nullptr when a step fails. Timed waits depend on make_condition and wait_at_most using the same
// monotonic clock. A Thread carries its function and argument to run_thread and lives until
// join_thread.
struct Lock {
    pthread_mutex_t mutex;
};
struct Condition {
    pthread_cond_t condition;
};
struct Thread {
    pthread_t thread;
    void (*run)(void *);
    void *argument;
};

Lock *make_lock()
{
    Lock *made = static_cast<Lock *>(malloc(sizeof(Lock)));
    if (made != nullptr && pthread_mutex_init(&made->mutex, nullptr) != 0) {
        free(made);
        return nullptr;
    }
    return made;
}

// On the monotonic clock, so that a timed wait is not moved by the time of
// day being set.
Condition *make_condition()
{
    Condition *made = static_cast<Condition *>(malloc(sizeof(Condition)));
    pthread_condattr_t attributes;
    // If malloc failed, the attributes are never initialised, and free(nullptr) does nothing.
    if (made == nullptr || pthread_condattr_init(&attributes) != 0) {
        free(made);
        return nullptr;
    }
    (void)pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    // The result is held so that the attributes are destroyed whether or not the condition was
    // made.
    const bool made_it = pthread_cond_init(&made->condition, &attributes) == 0;
    (void)pthread_condattr_destroy(&attributes);
    if (!made_it) {
        free(made);
        return nullptr;
    }
    return made;
}

static void *run_thread(void *argument)
{
    // Reads only run and argument: the thread field may not be stored yet when the new thread gets
    // here.
    const Thread *thread = static_cast<const Thread *>(argument);
    thread->run(thread->argument);
    return nullptr;
}

Thread *start_thread(void (*run)(void *), void *argument)
{
    Thread *made = static_cast<Thread *>(malloc(sizeof(Thread)));
    if (made == nullptr)
        return nullptr;
    // Both fields must be set before pthread_create, since the new thread may read them before
    // that call returns.
    made->run = run;
    made->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        free(made);
        return nullptr;
    }
    // musl's default stack is small; the walk's threads need little, but
    // the same on every C library.
    (void)pthread_attr_setstacksize(&attributes, static_cast<size_t>(256) * 1024);
    const bool started = pthread_create(&made->thread, &attributes, run_thread, made) == 0;
    (void)pthread_attr_destroy(&attributes);
    if (!started) {
        free(made);
        return nullptr;
    }
    return made;
}

void lock(Lock *lock)
{
    (void)pthread_mutex_lock(&lock->mutex);
}

void unlock(Lock *lock)
{
    (void)pthread_mutex_unlock(&lock->mutex);
}

void wait(Condition *condition, Lock *lock)
{
    (void)pthread_cond_wait(&condition->condition, &lock->mutex);
}

void wait_at_most(Condition *condition, Lock *lock, unsigned milliseconds)
{
    // pthread_cond_timedwait takes a point in time, not a duration. For 1500 ms from 10.7 s, the
    // sums give 11 s and 1,200,000,000 ns, which the carry turns into 12.2 s; a nanosecond part of
    // a full second or more would be refused as invalid.
    struct timespec until;
    (void)clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000);
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    (void)pthread_cond_timedwait(&condition->condition, &lock->mutex, &until);
}

unsigned long long clock_milliseconds()
{
    struct timespec now;
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
           static_cast<unsigned long long>(now.tv_nsec / 1000000L);
}

void wake_all(Condition *condition)
{
    (void)pthread_cond_broadcast(&condition->condition);
}

void join_thread(Thread *thread)
{
    (void)pthread_join(thread->thread, nullptr);
    // Freed only after the join, as the thread reads its function and argument from here; the
    // pointer is dead afterwards.
    free(thread);
}

void free_lock(Lock *lock)
{
    (void)pthread_mutex_destroy(&lock->mutex);
    free(lock);
}

void free_condition(Condition *condition)
{
    (void)pthread_cond_destroy(&condition->condition);
    free(condition);
}

// glibc gives each thread an arena that reserves 64 MiB of address space:
// under a limit of it, as many arenas as fit in an eighth of it, at least
// one. musl has no arenas.
void limit_thread_arenas()
{
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        // The divisor is 512 MiB, eight times one arena: a 4 GiB limit gives 8 arenas, 256 MiB
        // gives 0, raised to 1, and anything from 32 GiB up gives 64.
        const unsigned long long arenas = space.rlim_cur / (8ULL << 26);
        (void)mallopt(M_ARENA_MAX, arenas < 1 ? 1 : arenas > 64 ? 64 : static_cast<int>(arenas));
    }
#endif
}

unsigned processor_count()
{
#ifdef CPU_COUNT
    cpu_set_t set;
    // The affinity mask counts just the processors this process is allowed: pinned to 2 of 8, it
    // gets 2. If the call fails, the online count below stands in.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}
