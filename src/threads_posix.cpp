// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include "threads.h"

// Wraps POSIX mutexes, condition variables and threads in heap records that callers hold by
// pointer. Creation returns null on failure and keeps nothing allocated. Each record is freed by
// its matching call, a thread's by join_thread, and its pointer is dead afterwards.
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

Condition *make_condition()
{
    Condition *made = static_cast<Condition *>(malloc(sizeof(Condition)));
    if (made != nullptr && pthread_cond_init(&made->condition, nullptr) != 0) {
        free(made);
        return nullptr;
    }
    return made;
}

static void *run_thread(void *argument)
{
    const Thread *thread = static_cast<const Thread *>(argument);
    thread->run(thread->argument);
    return nullptr;
}

Thread *start_thread(void (*run)(void *), void *argument)
{
    Thread *made = static_cast<Thread *>(malloc(sizeof(Thread)));
    if (made == nullptr)
        return nullptr;
    // Filled before pthread_create, because run_thread may read both fields at once.
    made->run = run;
    made->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        free(made);
        return nullptr;
    }
    // musl's default stack is small; the walk's threads need little, but
    // the same on every C library.
    (void)pthread_attr_setstacksize(&attributes, 256 * 1024);
    // The new thread may run before made->thread is stored, so run_thread reads only run and
    // argument.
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

// The caller must hold the lock: it is released while sleeping and held again on return. Wakeups
// can be spurious, so callers recheck their state in a loop.
void wait(Condition *condition, Lock *lock)
{
    (void)pthread_cond_wait(&condition->condition, &lock->mutex);
}

void wake_all(Condition *condition)
{
    (void)pthread_cond_broadcast(&condition->condition);
}

void join_thread(Thread *thread)
{
    (void)pthread_join(thread->thread, nullptr);
    // Freed only after the join, as the thread reads this record when it starts.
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

unsigned processor_count()
{
#ifdef CPU_COUNT
    cpu_set_t set;
    // Counts the processors this thread may run on: pinned to 2 of 8, it gives 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1, so the result is never 0.
    return online > 0 ? static_cast<unsigned>(online) : 1;
}
