// worker_pool.h — the renderers' threads: started once, then woken for every frame.
//
// RunPoolTask hands the items 0 to count - 1 out to the workers and to the calling thread, which
// takes part and returns only when every item is done. Items are dealt in turn: thread t owns
// items t, t + T, t + 2T, ... of T threads, so neighbouring items, which cost about the same, are
// spread over every thread and each claims from its own counter; a thread that runs out takes
// what is left of the others'. Nothing is started or allocated per call. Workers spin briefly
// after a task, so back-to-back calls (the export's rows) do not pay for a wake-up each, then
// sleep until the next call wakes them: pauses (the export's sleeps, the time between the
// viewer's frames) cost no processor time.
#pragma once

#include <cstdint>

// `thread` is the running thread's number, 0 (the caller) to GetPoolThreads() - 1: a task can
// keep one partial result per thread and add them up after the call, with no shared counter.
using PoolTask = void (*)(void* context, std::int32_t item, std::int32_t thread);

// Called from one thread at a time; `count` at most 2^22. `threads` (1 to GetPoolThreads(); 0:
// all) is how many threads, from thread 0 on, the items are dealt to: a task too small to feed
// every thread leaves the rest asleep.
void RunPoolTask(PoolTask task, void* context, std::int32_t count, std::int32_t threads = 0);

// Threads that run tasks, the caller included (1: no worker). Changing the number stops the
// workers and starts the new number; 0 restores the default (RARIDIZE_THREADS, else the number
// of processors). Where the system refuses a thread, the pool keeps those that started (as
// GetPoolThreads then says) and says so once on standard error, never ending the process.
void SetPoolThreads(std::int32_t threads);
std::int32_t GetPoolThreads();

// The program the pool's one line on standard error speaks for ("raridize" unless told).
void SetPoolNoticeName(const char* program);
