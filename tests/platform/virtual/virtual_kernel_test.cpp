// The virtual kernel that the export tests (and others) run on: clock, counter, failures, record.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"

namespace {

using namespace platform;

// Exercises the simulated kernel whose clock, counter, allocations and module path are set by the
// test rather than the machine. A test first sets a value or plans a failure, then makes the
// ordinary kernel calls, and finally reads the record of those calls in the order they were made.
// That state is global, so it is reset both before and after each test, which keeps plans and
// blocks from reaching the next one.
class VirtualKernel : public testing::Test {
protected:
    void SetUp() override { VirtualKernelReset(); }
    void TearDown() override { VirtualKernelReset(); }
};

TEST_F(VirtualKernel, SleepAdvancesTheClockAtOnceAndWraps) {
    VirtualKernelSetClock(0xFFFFFFF0u);
    // The tick count is 32 bits wide: 0xFFFFFFF0 + 0x20 passes the top and leaves 0x10.
    Sleep(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(VirtualKernelClock(), 0x10u);
    ASSERT_EQ(VirtualKernelCallCount(KERNEL_SLEEP), 1u);
    EXPECT_EQ(VirtualKernelCalls()[0].value, 0x20u);
    EXPECT_EQ(VirtualKernelCalls()[1].kind, KERNEL_GET_TICK_COUNT);
}

TEST_F(VirtualKernel, CounterReplaysItsScriptThenSteps) {
    VirtualKernelSetCounter(100, 7);
    EXPECT_EQ(ReadTimeStampCounter(), 100u);
    EXPECT_EQ(ReadTimeStampCounter(), 107u);
    const DWORD readings[] = {0xFFFFFFFEu, 3};
    VirtualKernelScriptCounter(readings, 2);
    EXPECT_EQ(ReadTimeStampCounter(), 0xFFFFFFFEu);
    EXPECT_EQ(ReadTimeStampCounter(), 3u);
    // The step of 7 set at the start outlives the script, so the last reading of 3 is followed by
    // 10.
    EXPECT_EQ(ReadTimeStampCounter(), 10u);  // stepping on from the last scripted reading
}

TEST_F(VirtualKernel, FailsAllocationsOnDemandAndCountsLiveBlocks) {
    // The two plans act side by side: the numbered one fails a single allocation, the one by size
    // fails each request for 64 bytes.
    VirtualKernelFailAllocationNumber(2);
    VirtualKernelFailAllocationsOfSize(64);
    HGLOBAL first = GlobalAlloc(GMEM_FIXED, 16);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 16), nullptr);  // the second
    HGLOBAL third = GlobalAlloc(GMEM_ZEROINIT, 16);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 64), nullptr);  // any of 64 bytes
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 64), nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(VirtualKernelLiveBlocks(), 2u);

    const unsigned char zeros[16] = {};
    EXPECT_EQ(std::memcmp(third, zeros, 16), 0);
    EXPECT_NE(std::memcmp(first, zeros, 16), 0);  // fixed blocks come uncleared

    EXPECT_EQ(GlobalFree(first), nullptr);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(first), first);  // freed already: refused
    EXPECT_EQ(VirtualKernelLiveBlocks(), 1u);

    // Failed allocations are recorded too, so all five requests count although only two gave a
    // block.
    ASSERT_EQ(VirtualKernelCallCount(KERNEL_GLOBAL_ALLOC), 5u);
    const VirtualKernelCall& failed = VirtualKernelCalls()[1];
    EXPECT_EQ(failed.kind, KERNEL_GLOBAL_ALLOC);
    EXPECT_EQ(failed.bytes, 16u);
    EXPECT_EQ(failed.block, nullptr);
    EXPECT_EQ(VirtualKernelCalls()[2].flags, GMEM_ZEROINIT);
    EXPECT_EQ(VirtualKernelCalls().back().value, 1u);  // the refused free
}

TEST_F(VirtualKernel, ResetFreesWhatIsLeftAndForgetsThePlans) {
    GlobalAlloc(GMEM_FIXED, 8);
    // Planned after the first block exists, so the reset has both a live block and a plan to drop.
    VirtualKernelFailAllocationsOfSize(8);
    VirtualKernelReset();
    EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
    EXPECT_TRUE(VirtualKernelCalls().empty());
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
    EXPECT_NE(block, nullptr);
    GlobalFree(block);
}

TEST_F(VirtualKernel, ModulePathIsCutToTheBuffer) {
    VirtualKernelSetModulePath("C:\\Games\\Fractal.exe");
    char path[32];
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), 20u);
    EXPECT_STREQ(path, "C:\\Games\\Fractal.exe");
    // The returned length leaves out the terminator, so a buffer of 8 holds 7 characters of the
    // path.
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, 8), 7u);
    EXPECT_STREQ(path, "C:\\Game");
    EXPECT_EQ(VirtualKernelCalls()[1].bytes, 8u);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

}  // namespace
