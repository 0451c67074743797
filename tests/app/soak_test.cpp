// A long run on a small screen: thousands of frames with a moving pointer, new colours, the fine
// mode, many captures (answered, cancelled, refused, with a button still held) and a few
// exports. Nothing may grow from frame to frame, and nothing may be left at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/app/program_fixture.h"

using namespace platform;

namespace {

constexpr int SOAK_FRAMES = 6000;
constexpr int EXPORT_FRAMES[] = {1500, 3500, 5500};
constexpr std::uintmax_t CAPTURE_BYTES = 54 + 64 * 3 * 48;

bool IsExportFrame(int frame) {
    for (int at : EXPORT_FRAMES)
        if (frame == at) return true;
    return false;
}

// Within the frames before an export the pointer rests in the corner, so the export's c lies
// far outside the set and the export stays quick.
bool NearExport(int frame) {
    for (int at : EXPORT_FRAMES)
        if (frame >= at - 60 && frame <= at + 5) return true;
    return false;
}

TEST_F(ProgramTest, ThousandsOfFramesWithCapturesAndExportsLeaveNothingBehind) {
    HeadlessSetScreen(64, 48, 32);
    int dialogs = 0;
    HeadlessSetSaveDialogScript([&](const OPENFILENAMEA&) {
        switch (dialogs++ % 5) {
            case 0: return HeadlessSaveAnswer{false, {}, 1};
            case 1: return HeadlessSaveAnswer{true, (folder / "shot1").string(), 1};
            case 2: return HeadlessSaveAnswer{true, (folder / "shot2.txt").string(), 1};  // made .bmp
            case 3: return HeadlessSaveAnswer{true, (folder / "shot3.txt").string(), 2};  // refused
            default: return HeadlessSaveAnswer{true, (folder / "shot4.BMP").string(), 1};
        }
    });
    // A button held when the dialog closes is waited for; the user lets go.
    HeadlessSetIdleScript([] { HeadlessPointer(nullptr, WM_LBUTTONUP, 20, 20, 0); });

    std::uint32_t random = 12345;
    auto next = [&random](std::uint32_t range) {
        random = random * 1664525u + 1013904223u;
        return static_cast<int>((random >> 8) % range);
    };
    bool fineMode = false;
    std::size_t baselineBlocks = 0;
    HeadlessLiveObjects baseline{};
    int firstGrowth = 0;
    int captures = 0;

    EXPECT_EQ(Run([] { HeadlessKeyDown(nullptr, VK_CONTROL); },  // held for the whole run
                  [&](int frame) {
                      if (frame == 5) {
                          baselineBlocks = VirtualKernelLiveBlocks();
                          baseline = HeadlessLive();
                      } else if (frame > 5 && firstGrowth == 0) {
                          HeadlessLiveObjects live = HeadlessLive();
                          if (VirtualKernelLiveBlocks() != baselineBlocks || live.windows != baseline.windows ||
                              live.dcs != baseline.dcs || live.palettes != baseline.palettes ||
                              live.bitmaps != baseline.bitmaps || live.classes != baseline.classes)
                              firstGrowth = frame;
                      }
                      if (frame == SOAK_FRAMES) {
                          Press(VK_ESCAPE);
                          return;
                      }
                      if (NearExport(frame)) {
                          for (int at : EXPORT_FRAMES)
                              if (frame == at - 60) {
                                  if (fineMode) Press('L');
                                  fineMode = false;
                                  MovePointer(0, 0);
                              }
                          if (IsExportFrame(frame)) {
                              // A real Ctrl+S: the capture and the S export.
                              Press('S');
                              ++captures;
                          }
                          return;
                      }
                      switch (frame % 50) {
                          case 10:  // the button goes down before the capture and is let go in it
                              HeadlessPointer(nullptr, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
                              return;
                          case 11:
                          case 31:
                              // The key-down message alone, without the key state, so only the
                              // capture runs and not an export.
                              HeadlessPostMessage(nullptr, WM_KEYDOWN, 'S', 0);
                              ++captures;
                              return;
                          default: break;
                      }
                      if (frame % 37 == 0) Press('C');
                      if (frame % 120 == 0) {
                          Press('L');
                          fineMode = !fineMode;
                      }
                      if (frame % 2 == 0) MovePointer(next(64), next(48));
                  },
                  SOAK_FRAMES + 100),
              0);

    EXPECT_EQ(framesRun, SOAK_FRAMES);
    EXPECT_EQ(firstGrowth, 0) << "blocks or objects grew at frame " << firstGrowth;
    EXPECT_GE(baselineBlocks, 2u);
    EXPECT_EQ(baseline.windows, 1);
    EXPECT_EQ(dialogs, captures);
    EXPECT_GT(HeadlessCallCount(HEADLESS_GET_MESSAGE), 0u) << "no capture waited for the button";
    EXPECT_GT(renderedFrames.size(), 1000u);
    for (const char* name : {"shot1.bmp", "shot2.bmp", "shot4.BMP"}) {
        ASSERT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_EQ(std::filesystem::file_size(name), CAPTURE_BYTES) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("shot3.txt"));
    EXPECT_FALSE(std::filesystem::exists("shot3.bmp"));
    for (const char* name : {"Frac0.bmp", "Frac1.bmp", "Frac2.bmp"})
        EXPECT_EQ(std::filesystem::file_size(name), 12583990u) << name;
    EXPECT_FALSE(std::filesystem::exists("Frac3.bmp"));
    EXPECT_EQ(renderedRows.size(), 3u * 3072u);
}

}  // namespace
