// worker_pool.cpp — a fixed set of std::threads around one task at a time.
//
// Items are claimed under the pool's lock, together with the task they belong to, so a worker
// that wakes late can only ever take an item of the task that is current; the caller changes the
// task only after every item of the previous one has been done.
#include "engine/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine_options.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#define POOL_PAUSE() _mm_pause()
#else
#define POOL_PAUSE() std::this_thread::yield()
#endif

namespace {

constexpr auto SPIN_TIME = std::chrono::microseconds(200);

struct WorkerPool {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::thread> workers;
    std::int32_t threads = 0;  // 0 until first chosen
    // The current task, guarded by `lock`.
    PoolTask task = nullptr;
    void* context = nullptr;
    std::int32_t count = 0;
    std::int32_t next = 0;
    std::int32_t sleepers = 0;
    bool quit = false;
    std::atomic<std::uint32_t> generation{0};  // advanced when a task is posted
    std::atomic<std::int32_t> done{0};         // items of the current task finished

    ~WorkerPool() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        quit = false;
    }
};

WorkerPool pool;

// Runs items of the current task until none is left to claim.
void RunItems() {
    for (;;) {
        PoolTask task;
        void* context;
        std::int32_t item;
        {
            std::lock_guard<std::mutex> hold(pool.lock);
            if (pool.next >= pool.count) return;
            item = pool.next++;
            task = pool.task;
            context = pool.context;
        }
        task(context, item);
        pool.done.fetch_add(1, std::memory_order_release);
    }
}

void WorkerMain() {
    std::uint32_t seen = pool.generation.load(std::memory_order_acquire);
    for (;;) {
        const auto spinEnd = std::chrono::steady_clock::now() + SPIN_TIME;
        for (int spins = 0; pool.generation.load(std::memory_order_acquire) == seen; ++spins) {
            POOL_PAUSE();
            if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spinEnd) break;
        }
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            ++pool.sleepers;
            pool.wake.wait(hold, [&] { return pool.quit || pool.generation.load() != seen; });
            --pool.sleepers;
            if (pool.quit) return;
            seen = pool.generation.load();
        }
        RunItems();
    }
}

std::int32_t DefaultThreads() {
    if (const char* text = std::getenv("RARIDIZE_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1) return value < ENGINE_MAX_THREADS ? value : ENGINE_MAX_THREADS;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 1) return 1;
    return cores < unsigned(ENGINE_MAX_THREADS) ? std::int32_t(cores) : ENGINE_MAX_THREADS;
}

}  // namespace

void SetPoolThreads(std::int32_t threads) {
    if (threads < 1) threads = DefaultThreads();
    if (threads > ENGINE_MAX_THREADS) threads = ENGINE_MAX_THREADS;
    if (threads == pool.threads) return;
    pool.Stop();
    pool.threads = threads;
    pool.workers.reserve(threads - 1);
    for (std::int32_t i = 1; i < threads; ++i) pool.workers.emplace_back(WorkerMain);
}

std::int32_t GetPoolThreads() {
    if (pool.threads == 0) SetPoolThreads(0);
    return pool.threads;
}

void RunPoolTask(PoolTask task, void* context, std::int32_t count) {
    if (count <= 0) return;
    if (GetPoolThreads() == 1 || count == 1) {
        for (std::int32_t item = 0; item < count; ++item) task(context, item);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.task = task;
        pool.context = context;
        pool.count = count;
        pool.next = 0;
        pool.done.store(0, std::memory_order_relaxed);
        pool.generation.fetch_add(1, std::memory_order_release);
        if (pool.sleepers > 0) pool.wake.notify_all();
    }
    RunItems();
    while (pool.done.load(std::memory_order_acquire) < count) POOL_PAUSE();
}
