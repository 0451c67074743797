// The whole program zoomed and panned on the headless desktop: the wheel around the pointer, the
// keys around the centre, the arrows, a middle-button drag, Home and 0, c unchanged by all of
// them, and a capture whose line gives the view and limit of the frame on the screen.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/program_fixture.h"

using namespace platform;

namespace {

constexpr int NOTCH = WHEEL_DELTA;

void Wheel(int units, int x, int y) {
    HeadlessPostMessage(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(std::int16_t(units))), MAKELPARAM(WORD(x), WORD(y)));
}

void KeyStroke(int virtualKey) {
    HeadlessKeyDown(nullptr, virtualKey);
    HeadlessKeyUp(nullptr, virtualKey);
}

// The point of the plane at pixel (x, y) of a 1024 x 768 frame.
double ReAt(const FrameRecord& f, double x) { return f.centreRe + (2.0 * x - f.width) / f.width * f.halfWidth; }
double ImAt(const FrameRecord& f, double y) { return f.centreIm + (2.0 * y - f.height) / f.height * f.halfHeight; }

std::string ShortestOf(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A frame script that runs `steps` one after the other, each once the screen has settled (no
// frame rendered for a few frames), then presses Escape.
std::function<void(int)> Settled(std::vector<std::function<void()>> steps) {
    return [steps, next = std::size_t{0}, seen = std::size_t{0}, quiet = 0](int) mutable {
        if (renderedFrames.size() != seen) {
            seen = renderedFrames.size();
            quiet = 0;
            return;
        }
        if (++quiet < 4) return;
        quiet = 0;
        if (next < steps.size())
            steps[next++]();
        else if (next++ == steps.size())
            KeyStroke(VK_ESCAPE);
    };
}

TEST_F(ProgramTest, TheWheelKeysAndArrowsZoomAndPanWhileCStaysAndHomeBringsTheFirstFrameBack) {
    std::vector<std::size_t> at;  // the frames rendered before each step
    auto mark = [&](std::function<void()> step) {
        return [&at, step] {
            at.push_back(renderedFrames.size());
            step();
        };
    };
    std::vector<std::uint8_t> firstPixels;
    EXPECT_EQ(Run([] { MovePointer(300, 200); },
                  Settled({mark([&] {
                               firstPixels = lastFramePixels;
                               Wheel(NOTCH, 300, 200);
                           }),
                           mark([] { KeyStroke(VK_OEM_PLUS); }), mark([] { KeyStroke(VK_ADD); }),
                           mark([] { KeyStroke(VK_SUBTRACT); }), mark([] { KeyStroke(VK_RIGHT); }),
                           mark([] { KeyStroke(VK_UP); }), mark([] { Wheel(NOTCH / 3, 700, 500); }),
                           mark([] { KeyStroke(VK_HOME); }), mark([] { KeyStroke(VK_ADD); }),
                           mark([] { KeyStroke('0'); }), mark([] {})})),
              0);
    ASSERT_EQ(at.size(), 11u);
    // Each step renders exactly one frame, with the c of the settled screen.
    const FrameRecord settled = renderedFrames[at[0] - 1];
    for (std::size_t k = 0; k + 1 < at.size(); ++k) {
        EXPECT_EQ(at[k + 1] - at[k], 1u) << "step " << k;
        EXPECT_EQ(renderedFrames[at[k]].cRe, settled.cRe);
        EXPECT_EQ(renderedFrames[at[k]].cIm, settled.cIm);
    }
    auto frame = [&](std::size_t step) { return renderedFrames[at[step]]; };
    EXPECT_EQ(settled.halfWidth, 1.2);
    EXPECT_EQ(settled.limit, 256);

    // The wheel: 1.25 times around the pointer, whose point stays under it.
    EXPECT_DOUBLE_EQ(frame(0).halfWidth, 1.2 / 1.25);
    EXPECT_EQ(frame(0).halfHeight, frame(0).halfWidth);
    EXPECT_NEAR(ReAt(frame(0), 300), ReAt(settled, 300), 1e-12);
    EXPECT_NEAR(ImAt(frame(0), 200), ImAt(settled, 200), 1e-12);
    EXPECT_EQ(frame(0).limit, 256 + 41);
    // + of both keyboards, then the keypad's -: around the centre.
    EXPECT_DOUBLE_EQ(frame(1).halfWidth, 1.2 / 1.5625);
    EXPECT_DOUBLE_EQ(frame(2).halfWidth, 1.2 / 1.953125);
    EXPECT_NEAR(ReAt(frame(2), 512), ReAt(frame(0), 512), 1e-12);
    EXPECT_NEAR(ImAt(frame(2), 384), ImAt(frame(0), 384), 1e-12);
    EXPECT_EQ(frame(3).halfWidth, frame(1).halfWidth);
    // The arrows: an eighth of the screen.
    EXPECT_DOUBLE_EQ(frame(4).centreRe, frame(3).centreRe + frame(3).halfWidth / 4);
    EXPECT_EQ(frame(4).centreIm, frame(3).centreIm);
    EXPECT_DOUBLE_EQ(frame(5).centreIm, frame(4).centreIm - frame(4).halfHeight / 4);
    // A third of a notch zooms by a third of the step.
    EXPECT_DOUBLE_EQ(frame(6).halfWidth, frame(5).halfWidth / std::pow(1.25, 1.0 / 3));
    EXPECT_NEAR(ReAt(frame(6), 700), ReAt(frame(5), 700), 1e-12);
    // Home and 0: the first view and its limit, and the very frame of the start.
    for (std::size_t step : {7, 9}) {
        EXPECT_EQ(frame(step).centreRe, 0.0);
        EXPECT_EQ(frame(step).centreIm, 0.0);
        EXPECT_EQ(frame(step).halfWidth, 1.2);
        EXPECT_EQ(frame(step).halfHeight, 1.2);
        EXPECT_EQ(frame(step).limit, 256);
    }
    EXPECT_LT(frame(8).halfWidth, 1.2);
    EXPECT_EQ(lastFramePixels, firstPixels);
}

// The middle button drags the picture with the pointer; c holds still while it is held, and
// follows the pointer again once it is let go.
TEST_F(ProgramTest, AMiddleButtonDragPansTheViewWhileCHoldsStill) {
    std::vector<std::size_t> at;
    auto mark = [&](std::function<void()> step) {
        return [&at, step] {
            at.push_back(renderedFrames.size());
            step();
        };
    };
    EXPECT_EQ(Run([] { MovePointer(500, 400); },
                  Settled({mark([] { KeyStroke(VK_ADD); }), mark([] {
                               HeadlessPointer(nullptr, WM_MBUTTONDOWN, 500, 400, MK_MBUTTON);
                               HeadlessPointer(nullptr, WM_MOUSEMOVE, 400, 450, MK_MBUTTON);
                           }),
                           mark([] { HeadlessPointer(nullptr, WM_MBUTTONUP, 400, 450, 0); }), mark([] {})})),
              0);
    ASSERT_EQ(at.size(), 4u);
    const FrameRecord zoomed = renderedFrames[at[1] - 1];
    const FrameRecord dragged = renderedFrames[at[2] - 1];
    EXPECT_EQ(dragged.cRe, zoomed.cRe);
    EXPECT_EQ(dragged.cIm, zoomed.cIm);
    EXPECT_DOUBLE_EQ(dragged.centreRe, zoomed.centreRe + 2.0 * 100 / 1024 * zoomed.halfWidth);
    EXPECT_DOUBLE_EQ(dragged.centreIm, zoomed.centreIm - 2.0 * 50 / 768 * zoomed.halfHeight);
    EXPECT_NEAR(ReAt(dragged, 400), ReAt(zoomed, 500), 1e-12);  // the point under the pointer went with it
    // Let go, c glides to the pointer's new place.
    const FrameRecord after = renderedFrames[at[3] - 1];
    EXPECT_NE(after.cRe, zoomed.cRe);
    EXPECT_EQ(after.centreRe, dragged.centreRe);
}

// The capture of a zoomed screen gives the view and limit of the frame on it, in the forms
// julia-render's --view and --limit read back to the same doubles; the first view adds nothing.
TEST_F(ProgramTest, AZoomedCapturesLineGivesItsViewAndLimit) {
    int captures = 0;
    HeadlessSetSaveDialogScript([&](const OPENFILENAMEA&) {
        HeadlessKeyUp(nullptr, 'S');
        HeadlessKeyUp(nullptr, VK_CONTROL);
        return HeadlessSaveAnswer{true, (folder / ("capture" + std::to_string(captures++))).string(), 1};
    });
    auto capture = [] {
        HeadlessKeyDown(nullptr, VK_CONTROL);
        HeadlessKeyDown(nullptr, 'S');
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run([] { MovePointer(700, 300); },
                  Settled({[] { Wheel(5 * NOTCH + 17, 100, 600); }, capture, [] { KeyStroke(VK_HOME); }, capture})),
              0);
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < said.size();) {
        const std::size_t end = said.find('\n', from);
        const std::string line = said.substr(from, end - from);
        if (line.rfind("raridize: wrote " + (folder / "capture").string(), 0) == 0) lines.push_back(line);
        from = end == std::string::npos ? said.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << said;
    // The frame on the screen at the first capture is the last one before Home.
    const FrameRecord* zoomed = nullptr;
    for (const FrameRecord& f : renderedFrames)
        if (f.halfWidth < 1.2) zoomed = &f;
    ASSERT_NE(zoomed, nullptr);
    const std::string view = ", view = " + ShortestOf(zoomed->centreRe) + "," + ShortestOf(zoomed->centreIm) + "," +
                             ShortestOf(zoomed->halfWidth) + "," + ShortestOf(zoomed->halfHeight) +
                             ", limit = " + std::to_string(zoomed->limit);
    EXPECT_GT(zoomed->limit, 256);
    ASSERT_GE(lines[0].size(), view.size());
    EXPECT_EQ(lines[0].substr(lines[0].size() - view.size()), view);
    EXPECT_EQ(lines[1].find(", view = "), std::string::npos) << lines[1];
}

}  // namespace
