// program_fixture.h — the whole program on the headless desktop, in virtual time.
//
// Each test runs RaridizeEntry in a fresh scratch folder (the exports land in the current
// folder), on a fresh desktop, virtual kernel, export names and engine recorder. The test acts
// through two scripts: one while the start-up box is open, one at the end of every frame (the
// Explorer's 5 ms sleep). What a frame script feeds is seen by the next frame: keys by its key
// checks, messages by its pump (so a pointer move is read by the frame after that). A run still
// going after its frame bound is ended with Escape and fails. Once the program has returned,
// nothing may be left alive and no fault of the caller may have been logged.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "export/export_names.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"
#include "tests/app/engine_recorder.h"

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        platform::HeadlessReset();
        platform::VirtualKernelReset();
        // A clock far from 0, its top bit set, so the seed words use all their bits.
        platform::VirtualKernelSetClock(0xB5E3A917u);
        ResetExportNames();
        ResetEngineRecorder();
        ResetDisplay();

        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name)
            if (c == '/') c = '-';
        folder = std::filesystem::path(testing::TempDir()) / ("raridize-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }

    void TearDown() override {
        if (ran) {
            platform::HeadlessLiveObjects live = platform::HeadlessLive();
            EXPECT_EQ(live.windows, 0);
            EXPECT_EQ(live.dcs, 0);
            EXPECT_EQ(live.palettes, 0);
            EXPECT_EQ(live.bitmaps, 0);
            EXPECT_EQ(live.classes, 0);
            EXPECT_EQ(platform::VirtualKernelLiveBlocks(), 0u) << "a block was not freed";
        }
        std::vector<std::string> faults = platform::HeadlessTakeFaults();
        EXPECT_TRUE(faults.empty()) << faults.front();
        std::filesystem::current_path(previousFolder);
        std::filesystem::remove_all(folder);
        platform::HeadlessReset();
        platform::VirtualKernelReset();
        ResetEngineRecorder();
    }

    // One S export from the pointer at (0, 0), then Escape; the program ends with 0.
    void ExportOnceAndLeave() {
        EXPECT_EQ(Run([] { MovePointer(0, 0); },
                      [](int frame) {
                          if (frame == 2) Press('S');
                          if (frame == 4) Press(platform::VK_ESCAPE);
                      }),
                  0);
    }

    // Runs the program: `inBox` while the start-up box is open (before the box's own loop
    // dispatches what is queued), `onFrame` with the number of each frame as it ends.
    int Run(std::function<void()> inBox, std::function<void(int frame)> onFrame, int maxFrames = 300) {
        platform::HeadlessSetMessageBoxScript([inBox](platform::HWND, const char*, const char*, platform::UINT) {
            if (inBox) inBox();
            platform::HeadlessRunModalLoop();
            return platform::IDOK;
        });
        int frames = 0;
        bool bounded = false;
        platform::VirtualKernelSetSleepScript([&](platform::DWORD milliseconds) {
            if (milliseconds != 5 || bounded) return;
            ++frames;
            if (frames >= maxFrames) {
                bounded = true;
                platform::HeadlessKeyDown(nullptr, platform::VK_ESCAPE);
                return;
            }
            if (onFrame) onFrame(frames);
        });
        ran = true;
        int code = platform::RaridizeEntry(nullptr);
        platform::VirtualKernelSetSleepScript(nullptr);
        EXPECT_FALSE(bounded) << "the program was still running after " << maxFrames << " frames";
        framesRun = frames;
        return code;
    }

    static void Press(int virtualKey) {
        platform::HeadlessKeyDown(nullptr, virtualKey);
        platform::HeadlessKeyUp(nullptr, virtualKey);
    }
    static void MovePointer(int x, int y) { platform::HeadlessPointer(nullptr, platform::WM_MOUSEMOVE, x, y, 0); }

    // A frame script that presses Escape once no frame has been rendered for `quietFrames`
    // frames in a row.
    static std::function<void(int)> EscapeWhenSettled(int quietFrames = 5) {
        return [quietFrames, seen = std::size_t{0}, quiet = 0](int) mutable {
            if (renderedFrames.size() == seen) {
                if (++quiet == quietFrames) Press(platform::VK_ESCAPE);
            } else {
                seen = renderedFrames.size();
                quiet = 0;
            }
        };
    }

    // GetTickCount readings among the kernel calls [begin, end).
    static std::vector<std::uint32_t> TickReadings(std::size_t begin, std::size_t end) {
        std::vector<std::uint32_t> readings;
        const std::vector<platform::VirtualKernelCall>& calls = platform::VirtualKernelCalls();
        for (std::size_t k = begin; k < end && k < calls.size(); ++k)
            if (calls[k].kind == platform::KERNEL_GET_TICK_COUNT) readings.push_back(calls[k].value);
        return readings;
    }

    std::filesystem::path folder;
    std::filesystem::path previousFolder;
    bool ran = false;
    int framesRun = 0;
};
