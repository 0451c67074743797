// worker_pool.cpp — a fixed set of std::threads around one task at a time.
//
// Each thread's items are claimed from its lane, one atomic ticket on its own cache line that
// holds the task's item count, its stride and the lane's next item, so the claims of a running
// task touch no shared line until a thread runs out and takes from another lane. A claim is
// always of the task that is current, however late its worker woke; the task and context are
// read after the claim, and the caller changes them only after every item of the previous task
// has been done. Each thread adds the items it ran to the shared count once, when it finds every
// lane empty.
//
// Idle workers spin briefly, so that back-to-back tasks (the export's rows) find them awake, then
// sleep on a condition variable of their own (no lock shared between them) until the caller posts
// a task: a pause costs no processor time. A worker whose sleeps are short spins longer. The
// caller rings only the sleeping workers that the task is dealt to; the others sleep on.
#include "engine/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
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

// Longer than the caller's gap between back-to-back tasks (an exported row's log line and write),
// far shorter than a pause. A worker rung sooner than MAX_SPIN_TIME after it fell asleep spins
// twice as long the next time, up to that: where ringing is slow (Wine's condition variables
// are calls to its server), the caller's ringing of the others outlasts a short spin, and every
// back-to-back task would pay for a wake-up of every worker. One that slept longer (a pause,
// the time between the viewer's frames) spins half as long the next time, down to SPIN_TIME.
constexpr Clock::duration SPIN_TIME = std::chrono::microseconds(50);
constexpr Clock::duration MAX_SPIN_TIME = std::chrono::milliseconds(2);

// A lane's ticket: the task's item count in the high word; below it the lane's stride (the
// threads of the task, up to 256) over 9 bits and its next item over 23, so that a claim takes
// the item and the step to the next one from the same word, whichever task that is.
constexpr std::uint32_t NEXT_BITS = 23;
constexpr std::uint64_t NEXT_MASK = (1u << NEXT_BITS) - 1;

struct alignas(64) Lane {
    std::atomic<std::uint64_t> ticket{0};  // count << 32 | stride << 23 | next
};

struct alignas(64) Sleeper {
    std::mutex lock;
    std::condition_variable bell;
    std::atomic<bool> asleep{false};       // while the worker sleeps or is about to
    Clock::duration spinTime = SPIN_TIME;  // the worker's own
};

struct WorkerPool {
    std::vector<std::thread> workers;
    std::int32_t threads = 0;  // 0 until first chosen
    std::int32_t asked = 0;    // what was chosen: more than `threads` where the system refused some
    // The current task: written by the caller before it posts the lanes.
    PoolTask task = nullptr;
    void* context = nullptr;
    Lane lanes[ENGINE_MAX_THREADS];
    alignas(64) std::atomic<std::uint32_t> generation{0};  // advanced when a task is posted
    std::atomic<std::int32_t> taskThreads{0};              // threads the current task is dealt to
    alignas(64) std::atomic<std::int32_t> done{0};         // items of the current task finished
    std::atomic<bool> quit{false};
    bool shortfallSaid = false;  // that fewer threads started than asked, once a process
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
const char* noticeName = "raridize";

// Wakes workers 1 to threads - 1 where they sleep; called after the generation has advanced. A
// worker marks itself asleep before it looks at the generation, and the caller advances the
// generation before it looks at the marks (all sequentially consistent), so one of the two sees
// the other; the lock keeps the ring from falling between a worker's look and its wait.
void RingSleepers(std::int32_t threads) {
    for (std::int32_t t = 1; t < threads; ++t) {
        Sleeper& sleeper = pool.sleepers[t];
        if (!sleeper.asleep.load()) continue;
        { std::lock_guard<std::mutex> hold(sleeper.lock); }
        sleeper.bell.notify_one();
    }
}

void WorkerPool::Stop() {
    quit.store(true);
    generation.fetch_add(1);
    RingSleepers(threads);
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    quit.store(false);
}

// Waits until a task after `seen` is posted or the pool stops: spins first if `spin`, then
// sleeps until rung.
void AwaitTask(std::int32_t self, std::uint32_t seen, bool spin) {
    Sleeper& me = pool.sleepers[self];
    Clock::time_point now = Clock::now();
    const Clock::time_point yieldFrom = now + SPIN_TIME, until = now + me.spinTime;
    for (int spins = 1; spin && pool.generation.load(std::memory_order_acquire) == seen; ++spins) {
        // Past the short spin, the core goes to whoever else can run: a busy machine's other
        // threads, the task's own, lose nothing to a worker that waits longer.
        if (now > yieldFrom)
            std::this_thread::yield();
        else
            POOL_PAUSE();
        if ((spins & 15) == 0 && (now = Clock::now()) > until) break;
    }
    if (pool.generation.load(std::memory_order_acquire) != seen) return;
    std::unique_lock<std::mutex> hold(me.lock);
    me.asleep.store(true);
    me.bell.wait(hold, [&] { return pool.generation.load() != seen; });
    me.asleep.store(false);
    if (!spin) return;  // left out of the task before: its sleep says nothing of the gaps
    me.spinTime = Clock::now() - now < MAX_SPIN_TIME ? std::min(2 * me.spinTime, MAX_SPIN_TIME)
                                                     : std::max(me.spinTime / 2, SPIN_TIME);
}

// Takes the next item of `lane` into `item` as thread `self`; false when the lane is empty or
// its task is dealt to fewer threads (a worker still looking at the lanes of a task that has
// ended may find the next one's there).
bool Claim(Lane& lane, std::int32_t self, std::uint32_t* item) {
    std::uint64_t ticket = lane.ticket.load(std::memory_order_acquire);
    for (;;) {
        const std::uint32_t next = std::uint32_t(ticket & NEXT_MASK), count = std::uint32_t(ticket >> 32);
        // next < count <= 2^22 and the stride is at most 256: the sum never carries out of next.
        const std::uint64_t stride = std::uint32_t(ticket) >> NEXT_BITS;
        if (next >= count || std::uint64_t(self) >= stride) return false;
        if (lane.ticket.compare_exchange_weak(ticket, ticket + stride, std::memory_order_acquire)) {
            *item = next;
            return true;
        }
    }
}

// Runs items of the current task as thread `self`: its own lane first, then what is left of the
// others' of the task, starting with its neighbour's. A lane beyond the task's is empty: every
// item of the task before was claimed.
void RunItems(std::int32_t self, std::int32_t threads) {
    std::int32_t ran = 0;
    for (std::int32_t k = 0; k < threads; ++k) {
        Lane& lane = pool.lanes[(self + k) % threads];
        std::uint32_t item;
        while (Claim(lane, self, &item)) {
            pool.task(pool.context, std::int32_t(item), self);
            ++ran;
        }
    }
    if (ran > 0) pool.done.fetch_add(ran, std::memory_order_release);
}

// `seen` is the generation when the worker was started: a task posted before it runs is its too.
// The stop is looked for after the generation is taken: a stop that advanced the generation
// before this read is seen here, one after it by the wait; looking first would miss a stop that
// fell between the two, and the worker would sleep through it with nobody left to ring. A worker
// that a task leaves out goes back to sleep at once.
void WorkerMain(std::int32_t self, std::uint32_t seen) {
    bool spin = true;
    for (;;) {
        if (pool.generation.load(std::memory_order_acquire) == seen) AwaitTask(self, seen, spin);
        seen = pool.generation.load(std::memory_order_acquire);
        if (pool.quit.load()) return;
        const std::int32_t threads = pool.taskThreads.load(std::memory_order_relaxed);
        spin = self < threads;
        if (spin) RunItems(self, threads);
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
    if (threads == pool.asked) return;
    pool.Stop();
    pool.asked = threads;
    // A thread the system refuses (no memory for its stack, a limit on processes) leaves the pool
    // with those that started: the frames come out the same on fewer threads.
    std::int32_t started = 1;
    try {
        pool.workers.reserve(threads - 1);
        for (; started < threads; ++started) pool.workers.emplace_back(WorkerMain, started, pool.generation.load());
    } catch (const std::exception& refusal) {
        if (!pool.shortfallSaid)
            std::fprintf(stderr, "%s: only %d of %d threads could start (%s); rendering on %d\n", noticeName, started,
                         threads, refusal.what(), started);
        pool.shortfallSaid = true;
    }
    pool.threads = started;
}

void SetPoolNoticeName(const char* program) { noticeName = program; }

std::int32_t GetPoolThreads() {
    if (pool.threads == 0) SetPoolThreads(0);
    return pool.threads;
}

void RunPoolTask(PoolTask task, void* context, std::int32_t count, std::int32_t threads) {
    if (count <= 0) return;
    const std::int32_t pooled = GetPoolThreads();
    if (threads < 1 || threads > pooled) threads = pooled;
    if (threads == 1 || count == 1) {
        for (std::int32_t item = 0; item < count; ++item) task(context, item, 0);
        return;
    }
    pool.task = task;
    pool.context = context;
    pool.done.store(0, std::memory_order_relaxed);
    pool.taskThreads.store(threads, std::memory_order_relaxed);
    for (std::int32_t t = 0; t < threads; ++t)
        pool.lanes[t].ticket.store(std::uint64_t(count) << 32 | std::uint64_t(threads) << NEXT_BITS | std::uint32_t(t),
                                   std::memory_order_release);
    pool.generation.fetch_add(1);
    RingSleepers(threads);
    RunItems(0, threads);
    while (pool.done.load(std::memory_order_acquire) < count) POOL_PAUSE();
}
