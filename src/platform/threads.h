// SPDX-License-Identifier: MIT
// The few thread primitives the walk needs, one platform file each: POSIX
// threads (threads_posix.cpp) and Win32 threads with SRW locks and
// condition variables (threads_win32.cpp). One lock and its conditions
// guard all shared state; the rest of the work needs none.
#ifndef TOLVARIN_THREADS_H
#define TOLVARIN_THREADS_H

struct Lock;
struct Condition;
struct Thread;

// Each returns nullptr where the system gives no more.
Lock *make_lock();
Condition *make_condition();
// Runs run(argument) on a new thread.
Thread *start_thread(void (*run)(void *), void *argument);

void lock(Lock *lock);
void unlock(Lock *lock);
// Waits, with lock held, until woken (or woken spuriously: wait in a loop).
void wait(Condition *condition, Lock *lock);
void wake_all(Condition *condition);
// Waits as wait does, for at most milliseconds.
void wait_at_most(Condition *condition, Lock *lock, unsigned milliseconds);
// A clock that only goes forward, in milliseconds.
unsigned long long clock_milliseconds();

// Waits for the thread to end and frees it.
void join_thread(Thread *thread);
void free_lock(Lock *lock);
void free_condition(Condition *condition);

// The number of processors the program may run on, at least 1.
unsigned processor_count();

// Bounds what each thread's allocations reserve, where the C library gives
// each thread an arena of its own and the address space is limited
// (ulimit -v); called before the threads start.
void limit_thread_arenas();

#endif
