// worker_pool.cpp — a fixed set of std::threads around one task at a time.
//
// Each thread's items are claimed from its lane, one atomic ticket on its own cache line that
// holds the task's item count and the lane's next item, so the claims of a running task touch
// no shared line until a thread runs out and takes from another lane. A claim is always of the
// task that is current, however late its worker woke; the task and context are read after the
// claim, and the caller changes them only after every item of the previous task has been done.
// Each thread adds the items it ran to the shared count once, when it finds every lane empty.
//
// Idle workers spin briefly, then sleep on a condition variable of their own (no lock shared
// between them) that the caller rings when it posts a task. Waking a sleeping thread takes long (hundreds of
// microseconds on a virtual machine), far longer than an exported row, so the pool keeps the caller's rhythm: the idle
// time before its last task after a pause (the export's 10 ms sleeps, the viewer's frames). A
// worker that goes to sleep wakes by itself shortly before the next task is due and spins
// through the moment; if none comes, it sleeps until rung.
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

using Clock = std::chrono::steady_clock;

constexpr Clock::duration SPIN_TIME = std::chrono::microseconds(200);
// How long before a task is due a sleeping worker wakes, and how long after it still spins.
constexpr Clock::duration WAKE_LEAD = std::chrono::microseconds(500);

struct alignas(64) Lane {
    std::atomic<std::uint64_t> ticket{0};  // item count << 32 | next item; next advances by `threads`
};

struct alignas(64) Sleeper {
    std::mutex lock;
    std::condition_variable bell;
    std::atomic<bool> asleep{false};  // set by the worker, cleared (under `lock`) by whoever wakes it
};

struct WorkerPool {
    std::vector<std::thread> workers;
    std::int32_t threads = 0;  // 0 until first chosen
    // The current task: written by the caller before it posts the lanes.
    PoolTask task = nullptr;
    void* context = nullptr;
    Lane lanes[ENGINE_MAX_THREADS];
    alignas(64) std::atomic<std::uint32_t> generation{0};  // advanced when a task is posted
    alignas(64) std::atomic<std::int32_t> done{0};         // items of the current task finished
    // The caller's rhythm, in clock ticks: when its last task ended, the idle time before the
    // last task that followed a pause (0: none yet).
    alignas(64) std::atomic<Clock::rep> lastEnd{0};
    std::atomic<Clock::rep> idleGap{0};
    std::atomic<bool> quit{false};
    Sleeper sleepers[ENGINE_MAX_THREADS];

    ~WorkerPool() {
#if defined(__EMSCRIPTEN__)
        // The browser's runtime runs static destructors on the page's thread, which cannot wait
        // for a worker; the runtime ends the workers itself right after.
        for (std::thread& worker : workers) worker.detach();
#else
        Stop();
#endif
    }

    void Stop();
};

WorkerPool pool;

// Wakes every sleeping worker; called after the generation has advanced.
void RingSleepers() {
    for (std::int32_t t = 1; t < pool.threads; ++t) {
        Sleeper& sleeper = pool.sleepers[t];
        if (!sleeper.asleep.load()) continue;
        {
            std::lock_guard<std::mutex> hold(sleeper.lock);
            sleeper.asleep.store(false);
        }
        sleeper.bell.notify_one();
    }
}

void WorkerPool::Stop() {
    quit.store(true);
    generation.fetch_add(1);
    RingSleepers();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    quit.store(false);
}

// Spins until a task after `seen` is posted (true) or `until` passes (false). A yielding spin
// gives its processor to any other thread that is ready, such as the caller coming back from
// its pause: every worker spins at once then, and must not hold the caller up.
bool SpinUntil(std::uint32_t seen, Clock::time_point until, bool yield) {
    for (int spins = 0; pool.generation.load(std::memory_order_acquire) == seen; ++spins) {
        if (yield)
            std::this_thread::yield();
        else
            POOL_PAUSE();
        if (((spins & 63) == 63 || yield) && Clock::now() > until) return false;
    }
    return true;
}

// Sleeps until rung or until `until` (no limit when null); false when it woke by itself, with
// no task posted. The worker marks itself before it looks at the generation, and the caller
// advances the generation before it looks at the marks, so one of the two sees the other.
bool Sleep(Sleeper& me, std::uint32_t seen, const Clock::time_point* until) {
    std::unique_lock<std::mutex> hold(me.lock);
    me.asleep.store(true);
    const auto rung = [&] { return !me.asleep.load() || pool.generation.load() != seen; };
    if (until != nullptr)
        me.bell.wait_until(hold, *until, rung);
    else
        me.bell.wait(hold, rung);
    me.asleep.store(false);
    return pool.generation.load() != seen;
}

// Waits until a task after `seen` is posted or the pool stops: spins, then sleeps; while the
// caller keeps a rhythm, wakes shortly before its next task is due and spins through the moment.
void AwaitTask(Sleeper& me, std::uint32_t seen) {
    if (SpinUntil(seen, Clock::now() + SPIN_TIME, false)) return;
    const Clock::rep gap = pool.idleGap.load();
    if (gap != 0) {
        const Clock::time_point due(Clock::duration(pool.lastEnd.load() + gap));
        const Clock::time_point wake = due - WAKE_LEAD;
        if (wake > Clock::now() && Sleep(me, seen, &wake)) return;
        if (SpinUntil(seen, due + WAKE_LEAD, true)) return;
    }
    Sleep(me, seen, nullptr);
}

// Takes the next item of `lane` into `item`; false when the lane is empty.
bool Claim(Lane& lane, std::uint32_t threads, std::uint32_t* item) {
    std::uint64_t ticket = lane.ticket.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t next = std::uint32_t(ticket), count = std::uint32_t(ticket >> 32);
        if (next >= count) return false;
        // next < count < 2^31: the sum never carries into the count.
        if (lane.ticket.compare_exchange_weak(ticket, ticket + threads, std::memory_order_acquire)) {
            *item = next;
            return true;
        }
    }
}

// Runs items of the current task as thread `self`: its own lane first, then what is left of the
// others', starting with its neighbour's.
void RunItems(std::int32_t self) {
    const std::int32_t threads = pool.threads;
    std::int32_t ran = 0;
    for (std::int32_t k = 0; k < threads; ++k) {
        Lane& lane = pool.lanes[self + k < threads ? self + k : self + k - threads];
        std::uint32_t item;
        while (Claim(lane, std::uint32_t(threads), &item)) {
            pool.task(pool.context, std::int32_t(item), self);
            ++ran;
        }
    }
    if (ran > 0) pool.done.fetch_add(ran, std::memory_order_release);
}

// `seen` is the generation when the worker was started: a task posted before it runs is its too.
// The stop is looked for after the generation is taken: a stop that advanced the generation
// before this read is seen here, one after it by the wait; looking first would miss a stop that
// fell between the two, and the worker would sleep through it with nobody left to ring.
void WorkerMain(std::int32_t self, std::uint32_t seen) {
    for (;;) {
        if (pool.generation.load(std::memory_order_acquire) == seen) AwaitTask(pool.sleepers[self], seen);
        seen = pool.generation.load(std::memory_order_acquire);
        if (pool.quit.load()) return;
        RunItems(self);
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
    for (std::int32_t i = 1; i < threads; ++i) pool.workers.emplace_back(WorkerMain, i, pool.generation.load());
}

std::int32_t GetPoolThreads() {
    if (pool.threads == 0) SetPoolThreads(0);
    return pool.threads;
}

void RunPoolTask(PoolTask task, void* context, std::int32_t count) {
    if (count <= 0) return;
    const std::int32_t threads = GetPoolThreads();
    if (threads == 1 || count == 1) {
        for (std::int32_t item = 0; item < count; ++item) task(context, item, 0);
        return;
    }
    pool.task = task;
    pool.context = context;
    pool.done.store(0, std::memory_order_relaxed);
    for (std::int32_t t = 0; t < threads; ++t)
        pool.lanes[t].ticket.store(std::uint64_t(count) << 32 | std::uint32_t(t), std::memory_order_release);
    const Clock::rep posted = Clock::now().time_since_epoch().count();
    const Clock::rep lastEnd = pool.lastEnd.load(std::memory_order_relaxed);
    if (lastEnd != 0 && posted - lastEnd > SPIN_TIME.count()) pool.idleGap.store(posted - lastEnd);
    pool.generation.fetch_add(1);
    RingSleepers();
    RunItems(0);
    while (pool.done.load(std::memory_order_acquire) < count) POOL_PAUSE();
    pool.lastEnd.store(Clock::now().time_since_epoch().count());
}
