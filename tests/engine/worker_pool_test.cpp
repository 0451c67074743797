// worker_pool_test.cpp — every item of every task runs exactly once, whatever the number of
// threads, and the caller returns only when all are done; the default number of threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "engine/engine_options.h"
#include "engine/worker_pool.h"

namespace {

struct Tally {
    std::vector<std::atomic<int>> runs;
    explicit Tally(int count) : runs(count) {}
};

void Mark(void* context, std::int32_t item) {
    static_cast<Tally*>(context)->runs[item].fetch_add(1, std::memory_order_relaxed);
}

TEST(WorkerPool, RunsEachItemOnceOnAnyThreadCount) {
    for (std::int32_t threads : {1, 2, 3, 7, 32}) {
        SetEngineThreads(threads);
        EXPECT_EQ(GetEngineThreads(), threads);
        // Back-to-back tasks of every size, as the export's rows come, then after a pause.
        for (int count : {1, 2, 5, 64, 1000, 3, 0}) {
            for (int round = 0; round < 20; ++round) {
                Tally tally(count);
                RunPoolTask(Mark, &tally, count);
                int wrong = 0;
                for (auto& runs : tally.runs) wrong += runs.load() != 1;
                ASSERT_EQ(wrong, 0) << threads << " threads, " << count << " items";
            }
        }
    }
    SetEngineThreads(0);
}

TEST(WorkerPool, ThreadSettingIsClamped) {
    SetEngineThreads(ENGINE_MAX_THREADS + 5);
    EXPECT_EQ(GetEngineThreads(), ENGINE_MAX_THREADS);
    SetEngineThreads(0);
    EXPECT_GE(GetEngineThreads(), 1);
}

// Run by CTest with RARIDIZE_THREADS set (see CMakeLists.txt); skipped without it.
TEST(WorkerPool, DefaultFollowsTheEnvironment) {
    const char* threads = std::getenv("RARIDIZE_THREADS");
    if (threads == nullptr) GTEST_SKIP() << "RARIDIZE_THREADS is not set";
    SetEngineThreads(0);
    EXPECT_EQ(GetEngineThreads(), std::atoi(threads));
}

}  // namespace
