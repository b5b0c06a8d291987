// SPDX-License-Identifier: MIT
#include <process.h>
#include <stdlib.h>
#include <windows.h>

#include "threads.h"

// Builds the same primitives on SRW locks, condition variables and run-time threads, each in a
// malloc'd struct. The lock is taken in exclusive mode throughout, and both waits pass flags of 0
// to match that mode. SRW locks and condition variables hold no system resource, so freeing them
// is just freeing memory, while a thread also has a handle that join_thread must close.
struct Lock {
    SRWLOCK lock;
};
struct Condition {
    CONDITION_VARIABLE condition;
};
struct Thread {
    HANDLE handle;
    void (*run)(void *);
    void *argument;
};

Lock *make_lock()
{
    Lock *made = static_cast<Lock *>(malloc(sizeof(Lock)));
    if (made != nullptr)
        InitializeSRWLock(&made->lock);
    return made;
}

Condition *make_condition()
{
    Condition *made = static_cast<Condition *>(malloc(sizeof(Condition)));
    if (made != nullptr)
        InitializeConditionVariable(&made->condition);
    return made;
}

static unsigned __stdcall run_thread(void *argument)
{
    const Thread *thread = static_cast<const Thread *>(argument);
    thread->run(thread->argument);
    return 0;
}

// _beginthreadex rather than CreateThread, so that the C library's
// per-thread state (errno) is set up for the thread.
Thread *start_thread(void (*run)(void *), void *argument)
{
    Thread *made = static_cast<Thread *>(malloc(sizeof(Thread)));
    if (made == nullptr)
        return nullptr;
    // Set before the thread is created, because it may run at once and read them.
    made->run = run;
    made->argument = argument;
    const uintptr_t handle = _beginthreadex(nullptr, 256 * 1024, run_thread, made, 0, nullptr);
    // _beginthreadex reports failure as 0; no thread exists then to use made, so it is freed here.
    if (handle == 0) {
        free(made);
        return nullptr;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): _beginthreadex gives the handle as an integer
    made->handle = reinterpret_cast<HANDLE>(handle);
    return made;
}

// An SRW lock is not recursive: a thread that takes it again while holding it deadlocks.
void lock(Lock *lock)
{
    AcquireSRWLockExclusive(&lock->lock);
}

void unlock(Lock *lock)
{
    ReleaseSRWLockExclusive(&lock->lock);
}

void wait(Condition *condition, Lock *lock)
{
    (void)SleepConditionVariableSRW(&condition->condition, &lock->lock, INFINITE, 0);
}

void wait_at_most(Condition *condition, Lock *lock, unsigned milliseconds)
{
    (void)SleepConditionVariableSRW(&condition->condition, &lock->lock, milliseconds, 0);
}

unsigned long long clock_milliseconds()
{
    // Milliseconds since the system started, in 64 bits, so the count does not wrap after 49.7
    // days as the 32-bit one does.
    return GetTickCount64();
}

void wake_all(Condition *condition)
{
    WakeAllConditionVariable(&condition->condition);
}

void join_thread(Thread *thread)
{
    (void)WaitForSingleObject(thread->handle, INFINITE);
    (void)CloseHandle(thread->handle);
    // The wait above comes first, since run_thread reads this memory.
    free(thread);
}

void free_lock(Lock *lock)
{
    free(lock);
}

void free_condition(Condition *condition)
{
    free(condition);
}

// The C runtime's heap is one for the process: nothing to bound.
void limit_thread_arenas() {}

unsigned processor_count()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}
