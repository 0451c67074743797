// worker_pool.h — the renderers' threads: started once, then woken for every frame.
//
// RunPoolTask hands the items 0 to count - 1 out, a few at a time, to the workers and to the
// calling thread, which takes part and returns only when every item is done. Nothing is started
// or allocated per call. Workers spin briefly after a task, so back-to-back calls (the export's
// rows) do not pay for a wake-up each, then sleep until the next call.
#pragma once

#include <cstdint>

using PoolTask = void (*)(void* context, std::int32_t item);

// Called from one thread at a time.
void RunPoolTask(PoolTask task, void* context, std::int32_t count);

// Threads that run tasks, the caller included (1: no worker). Changing the number stops the
// workers and starts the new number; 0 restores the default (RARIDIZE_THREADS, else the number
// of processors).
void SetPoolThreads(std::int32_t threads);
std::int32_t GetPoolThreads();
