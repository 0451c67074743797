// worker_pool.cpp — a fixed set of std::threads around one task at a time.
//
// Items are claimed from one atomic ticket that holds both the current task's item count and
// its next item, so a claim is always of the task that is current, however late its worker
// woke; the task and context are read after the claim, and the caller changes them only after
// every item of the previous task has been done. The lock and condition variable serve only to
// sleep and wake.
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
    // The current task: written by the caller before it posts the ticket.
    PoolTask task = nullptr;
    void* context = nullptr;
    // Each on its own cache line: claims, completions and the spinners' polling do not collide.
    alignas(64) std::atomic<std::uint64_t> ticket{0};      // item count << 32 | next item
    alignas(64) std::atomic<std::uint32_t> generation{0};  // advanced when a task is posted
    alignas(64) std::atomic<std::int32_t> done{0};         // items of the current task finished
    alignas(64) std::atomic<std::int32_t> sleepers{0};
    bool quit = false;                         // guarded by `lock`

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

// Runs items of the current task until none is left to claim. Claims take a share of what is
// left (guided scheduling): few claims while much is left, single items at the end to balance.
void RunItems() {
    const std::uint32_t share = 4 * std::uint32_t(pool.threads);
    std::uint64_t ticket = pool.ticket.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t next = std::uint32_t(ticket), count = std::uint32_t(ticket >> 32);
        if (next >= count) return;
        const std::uint32_t take = (count - next) / share > 1 ? (count - next) / share : 1;
        if (!pool.ticket.compare_exchange_weak(ticket, ticket + take, std::memory_order_acquire)) continue;
        for (std::uint32_t item = next; item < next + take; ++item) pool.task(pool.context, std::int32_t(item));
        pool.done.fetch_add(std::int32_t(take), std::memory_order_release);
        ticket = pool.ticket.load(std::memory_order_acquire);
    }
}

void WorkerMain() {
    std::uint32_t seen = pool.generation.load();
    for (;;) {
        const auto spinEnd = std::chrono::steady_clock::now() + SPIN_TIME;
        for (int spins = 0; pool.generation.load(std::memory_order_acquire) == seen; ++spins) {
            POOL_PAUSE();
            if ((spins & 63) == 63 && std::chrono::steady_clock::now() > spinEnd) break;
        }
        if (pool.generation.load() == seen) {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.sleepers.fetch_add(1);
            pool.wake.wait(hold, [&] { return pool.quit || pool.generation.load() != seen; });
            pool.sleepers.fetch_sub(1);
            if (pool.quit) return;
        }
        seen = pool.generation.load();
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
    pool.task = task;
    pool.context = context;
    pool.done.store(0, std::memory_order_relaxed);
    pool.ticket.store(std::uint64_t(count) << 32, std::memory_order_release);
    pool.generation.fetch_add(1);
    if (pool.sleepers.load() > 0) {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.wake.notify_all();
    }
    RunItems();
    while (pool.done.load(std::memory_order_acquire) < count) POOL_PAUSE();
}
