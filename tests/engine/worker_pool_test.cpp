// worker_pool_test.cpp — every item of every task runs exactly once, whatever the number of
// threads, and the caller returns only when all are done; each thread number belongs to one
// thread, also after pauses and on tasks dealt to fewer threads; sleeping workers wake for the
// next task; the default number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/engine_options.h"
#include "engine/worker_pool.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

struct Tally {
    std::vector<std::atomic<int>> runs;
    // The system thread seen under each thread number, and the items that came with a number
    // out of range or one that another system thread already had.
    std::vector<std::atomic<std::thread::id>> owner;
    std::atomic<int> wrongThread{0};
    Tally(int count, int threads) : runs(count), owner(threads) {}
};

void Mark(void* context, std::int32_t item, std::int32_t thread) {
    Tally& tally = *static_cast<Tally*>(context);
    tally.runs[item].fetch_add(1, std::memory_order_relaxed);
    if (thread < 0 || thread >= std::int32_t(tally.owner.size())) {
        tally.wrongThread.fetch_add(1);
        return;
    }
    std::thread::id expected{};
    const std::thread::id self = std::this_thread::get_id();
    if (!tally.owner[thread].compare_exchange_strong(expected, self) && expected != self)
        tally.wrongThread.fetch_add(1);
}

// Thread numbers are what a task keeps its partial results by: each must belong to one thread.
TEST(WorkerPool, RunsEachItemOnceOnAnyThreadCount) {
    for (std::int32_t threads : {1, 2, 3, 7, 32}) {
        SetEngineThreads(threads);
        EXPECT_EQ(GetEngineThreads(), threads);
        // Back-to-back tasks of every size, as the export's rows come, then after a pause.
        for (int count : {1, 2, 5, 64, 1000, 3, 0}) {
            for (int round = 0; round < 20; ++round) {
                Tally tally(count, threads);
                RunPoolTask(Mark, &tally, count);
                int wrong = 0;
                for (auto& runs : tally.runs) wrong += runs.load() != 1;
                ASSERT_EQ(wrong, 0) << threads << " threads, " << count << " items";
                ASSERT_EQ(tally.wrongThread.load(), 0) << threads << " threads, " << count << " items";
            }
        }
    }
    SetEngineThreads(0);
}

// Tasks after pauses longer than the workers' spin, at a steady pace and then off it: the
// workers sleep and are woken by the next task, and the threads are changed while they sleep.
TEST(WorkerPool, RunsEachItemOnceAfterPauses) {
    for (std::int32_t threads : {4, 3}) {
        SetEngineThreads(threads);
        for (int pause : {2, 2, 2, 2, 1, 5, 0, 2, 3}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            Tally tally(64, threads);
            RunPoolTask(Mark, &tally, 64);
            int wrong = 0;
            for (auto& runs : tally.runs) wrong += runs.load() != 1;
            ASSERT_EQ(wrong, 0) << threads << " threads, after " << pause << " ms";
            ASSERT_EQ(tally.wrongThread.load(), 0) << threads << " threads, after " << pause << " ms";
        }
    }
    SetEngineThreads(0);
}

// The threads changed right after a small task, while its workers are still coming back from
// it: each must see that it is to stop, however the two meet (a miss leaves the change waiting
// for ever on a worker asleep).
TEST(WorkerPool, StopsWorkersJustBackFromATask) {
    for (int round = 0; round < 3000; ++round) {
        const std::int32_t threads = 2 + round % 2;
        SetEngineThreads(threads);
        Tally tally(2, threads);
        RunPoolTask(Mark, &tally, 2);
        ASSERT_EQ(tally.runs[0].load() + tally.runs[1].load(), 2) << "round " << round;
    }
    SetEngineThreads(0);
}

// Tasks dealt to fewer threads than the pool has, back to back and after pauses, their sizes
// changing from task to task: each item once, and only threads 0 to threads - 1 take part.
TEST(WorkerPool, TasksOnFewerThreadsUseThoseAlone) {
    SetEngineThreads(7);
    const int taskThreads[] = {1, 2, 7, 3, 5, 2, 6, 4, 7, 1, 3};
    for (int round = 0; round < 200; ++round) {
        const int threads = taskThreads[round % 11], count = 1 + round % 97;
        if (round % 25 == 24) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Tally tally(count, threads);
        RunPoolTask(Mark, &tally, count, threads);
        int wrong = 0;
        for (auto& runs : tally.runs) wrong += runs.load() != 1;
        ASSERT_EQ(wrong, 0) << threads << " threads, " << count << " items";
        ASSERT_EQ(tally.wrongThread.load(), 0) << threads << " threads, " << count << " items";
    }
    SetEngineThreads(0);
}

// Workers asleep after a pause are woken by the next task, also those a task before left out:
// each item waits until every thread of the pool has started one, which only woken workers can.
struct Meeting {
    int threads;
    std::atomic<int> started{0};
    std::atomic<int> met{0};
};

void WaitForAnother(void* context, std::int32_t, std::int32_t) {
    Meeting& meeting = *static_cast<Meeting*>(context);
    meeting.started.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (meeting.started.load() < meeting.threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    if (meeting.started.load() >= meeting.threads) meeting.met.fetch_add(1);
}

TEST(WorkerPool, SleepingWorkersWakeForTheNextTask) {
    SetEngineThreads(4);
    for (int round = 0; round < 6; ++round) {
        Tally warm(8, 4);
        RunPoolTask(Mark, &warm, 8, 1 + round % 2);  // the other workers left out, asleep
        // A pause longer than the workers' spin: the stimulus under test, not a wait for a condition.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Meeting meeting{4};
        RunPoolTask(WaitForAnother, &meeting, 4);
        ASSERT_EQ(meeting.met.load(), 4) << "round " << round;
    }
    SetEngineThreads(0);
}

TEST(WorkerPool, ThreadSettingIsClamped) {
    SetEngineThreads(ENGINE_MAX_THREADS + 5);
    EXPECT_EQ(GetEngineThreads(), ENGINE_MAX_THREADS);
    SetEngineThreads(0);
    EXPECT_GE(GetEngineThreads(), 1);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
// In a process of its own: room for a few threads' stacks beyond what the process holds, then
// every thread asked for. 0 when the pool went on with those that started and ran a task well.
int AskForThreadsWithoutRoom() {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
    const rlimit limit = {room, room};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    SetEngineThreads(ENGINE_MAX_THREADS);
    const int threads = GetEngineThreads();
    Tally tally(5000, threads);
    RunPoolTask(Mark, &tally, 5000);
    bool once = tally.wrongThread.load() == 0;
    for (const std::atomic<int>& runs : tally.runs) once = once && runs.load() == 1;
    SetEngineThreads(ENGINE_MAX_THREADS - 1);  // refused again: nothing more said
    return threads > 1 && threads < ENGINE_MAX_THREADS && once ? 0 : 1;
}

// Threads the system refuses leave the pool with those that started: a task still runs each
// item once, one line says so, once, and nothing aborts.
TEST(WorkerPoolDeathTest, ThreadsTheSystemRefusesLeaveThoseThatStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(AskForThreadsWithoutRoom()), ::testing::ExitedWithCode(0),
                "^raridize: only [0-9]+ of 256 threads could start \\([^)]+\\); rendering on [0-9]+\n$");
}
#endif

// Run by CTest with RARIDIZE_THREADS set (see CMakeLists.txt); skipped without it.
TEST(WorkerPool, DefaultFollowsTheEnvironment) {
    const char* threads = std::getenv("RARIDIZE_THREADS");
    if (threads == nullptr) GTEST_SKIP() << "RARIDIZE_THREADS is not set";
    SetEngineThreads(0);
    EXPECT_EQ(GetEngineThreads(), std::atoi(threads));
}

}  // namespace
