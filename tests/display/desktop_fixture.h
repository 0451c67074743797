// desktop_fixture.h — a fresh headless desktop, virtual kernel and display records for each
// display test, and the check that the test left no fault of the caller behind.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display_state.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::HeadlessReset();
        platform::VirtualKernelReset();
        ResetDisplay();
    }
    void TearDown() override { EXPECT_TRUE(platform::HeadlessTakeFaults().empty()) << platform::HeadlessDump(); }
};

// The kinds of the calls logged since the start of the test, keeping only those of `wanted`.
inline std::vector<platform::HeadlessCallKind> CallsAmong(const std::vector<platform::HeadlessCallKind>& wanted) {
    std::vector<platform::HeadlessCallKind> kinds;
    for (const platform::HeadlessCall& call : platform::HeadlessCalls())
        for (platform::HeadlessCallKind kind : wanted)
            if (call.kind == kind) kinds.push_back(kind);
    return kinds;
}
