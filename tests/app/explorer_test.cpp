// The whole program on the headless desktop: start-up box, colour seeding, c following the
// pointer, unchanged frames, the fine mode, keys, exports, the capture on Ctrl+S, Escape, and
// what happens without a surface or a colour table.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/reference.h"
#include "export/presets.h"
#include "tests/app/program_fixture.h"

using namespace platform;

namespace {

constexpr float FLOAT_STEP_NEAR_1 = 0x1p-23f;  // one unit in the last place in [1, 2)

std::string StartupText(const std::string& multiplications, const std::string& additions) {
    return "Zelvane\nMultiplications " + multiplications + " Millions\nAdditions/Soustractions " + additions +
           " Millions\nBitmap S\nMultiplication 19325 Millions\nAdditions/Soustractions 38651 Millions\n"
           "Bitmap G\nMultiplications 115962 Millions\nAdditions/Soustractions 231925 Millions";
}

ColourTable BuiltTable(std::uint32_t seedA, std::uint32_t bounce) {
    ColourTable table{};
    BuildColourTable(&table, static_cast<std::int32_t>(seedA & 3u) + 4, static_cast<std::int32_t>(seedA),
                     static_cast<std::int32_t>(bounce));
    return table;
}

bool SameTable(const ColourTable& a, const ColourTable& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The table that julia-render --table builds from the words after "table = " at the end of
// `line`; all zero where the line has none.
ColourTable TableOfLine(const std::string& line) {
    ColourTable table{};
    std::int32_t amplitude, step, bounce;
    const std::size_t at = line.rfind(", table = ");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, ", table = %" SCNd32 ",%" SCNd32 ",%" SCNd32, &amplitude, &step, &bounce) == 3)
        BuildColourTable(&table, amplitude, step, bounce);
    return table;
}

std::size_t CountLines(const std::string& text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string ParameterLine(double cRe, double cIm) {
    char line[128];
    std::snprintf(line, sizeof line, "Parametres Re=%f Im=%f", cRe, cIm);
    return line;
}

// The shortest decimals that read back as `value`.
std::string ShortestOf(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// ---- The start-up box --------------------------------------------------------------------------

struct ScreenCase {
    int width, height;
    const char* multiplications;
    const char* additions;
};

class StartupBox : public ProgramTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(StartupBox, StatesTheFrameCostOfTheScreenAndTheFixedExportCosts) {
    const ScreenCase& screen = GetParam();
    HeadlessSetScreen(screen.width, screen.height, 32);
    std::size_t framesAtBox = 99, ticksAtBox = 99;
    EXPECT_EQ(Run(
                  [&] {
                      framesAtBox = renderedFrames.size();
                      ticksAtBox = VirtualKernelCallCount(KERNEL_GET_TICK_COUNT);
                  },
                  [](int) { Press(VK_ESCAPE); }),
              0);

    std::vector<HeadlessCall> boxes = HeadlessCallsOf(HEADLESS_MESSAGE_BOX);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, StartupText(screen.multiplications, screen.additions));
    EXPECT_EQ(boxes[0].caption, "Raridizes - KVO");
    EXPECT_EQ(boxes[0].flags, 0u);
    EXPECT_EQ(boxes[0].window, nullptr);
    // The box comes before the colours are seeded and before any frame.
    EXPECT_EQ(framesAtBox, 0u);
    EXPECT_EQ(ticksAtBox, 0u);
    ASSERT_FALSE(renderedFrames.empty());
    EXPECT_EQ(renderedFrames[0].width, screen.width);
    EXPECT_EQ(renderedFrames[0].height, screen.height);
}

INSTANTIATE_TEST_SUITE_P(Screens, StartupBox,
                         testing::Values(ScreenCase{1024, 768, "603", "1207"}, ScreenCase{800, 600, "368", "737"},
                                         ScreenCase{1920, 1080, "1592", "3184"}, ScreenCase{64, 48, "2", "4"}));

// ---- Colours -----------------------------------------------------------------------------------

// The first table and the tables of C, derived from the clock readings in the kernel's log: the
// running seeds advance at every C, the bounce word is mixed with itself, the seed keeps its
// unmixed value for the next C.
TEST_F(ProgramTest, ColoursAreSeededFromTheClockAndRenewedOnC) {
    EXPECT_EQ(Run(nullptr,
                  [](int frame) {
                      if (frame == 2 || frame == 3) Press('C');
                      if (frame == 4) Press(VK_ESCAPE);
                  }),
              0);
    ASSERT_EQ(renderedFrames.size(), 5u);

    std::vector<std::uint32_t> seeding = TickReadings(0, renderedFrames[0].kernelCallsBefore);
    ASSERT_EQ(seeding.size(), 4u);
    std::uint32_t seedA = seeding[0], seedB = ~seeding[1];
    EXPECT_TRUE(SameTable(renderedFrames[0].table, BuiltTable(seedA, seedB)));
    EXPECT_TRUE(SameTable(renderedFrames[1].table, renderedFrames[0].table));
    EXPECT_TRUE(SameTable(renderedFrames[2].table, renderedFrames[0].table));
    seedA = seeding[2] + 8u * seedA;
    seedB = ~seeding[3] + 8u * seedB;

    // C pressed as frames 2 and 3 end counts in frames 3 and 4, after they are rendered: the
    // tables are new from the fourth and fifth renders on.
    for (std::size_t frame : {std::size_t{3}, std::size_t{4}}) {
        std::vector<std::uint32_t> readings =
            TickReadings(renderedFrames[frame - 1].kernelCallsBefore, renderedFrames[frame].kernelCallsBefore);
        ASSERT_EQ(readings.size(), 2u) << "frame " << frame;
        seedA = readings[0] + 8u * seedA;
        seedB = ~readings[1] + 8u * seedB;
        EXPECT_TRUE(SameTable(renderedFrames[frame].table, BuiltTable(seedA, seedB ^ (seedB * 2u))))
            << "frame " << frame;
    }
    EXPECT_FALSE(SameTable(renderedFrames[4].table, renderedFrames[3].table));
    EXPECT_EQ(TickReadings(renderedFrames[4].kernelCallsBefore, VirtualKernelCalls().size()).size(), 0u);
}

// ---- The pointer and c -------------------------------------------------------------------------

// Every frame renders the screen's view with the surface's own geometry.
void ExpectScreenViews(int width, int height) {
    for (const FrameRecord& frame : renderedFrames) {
        EXPECT_EQ(frame.width, width);
        EXPECT_EQ(frame.height, height);
        EXPECT_EQ(frame.bytesPerPixel, 4);
        EXPECT_EQ(frame.stride, 4 * width);
        EXPECT_NE(frame.bits, nullptr);
        EXPECT_EQ(frame.bits, renderedFrames[0].bits);
        EXPECT_EQ(frame.limit, 256);
        EXPECT_EQ(frame.centreRe, 0.0);
        EXPECT_EQ(frame.centreIm, 0.0);
        EXPECT_EQ(frame.halfWidth, 1.2);
        EXPECT_EQ(frame.halfHeight, 1.2);
    }
}

struct PointerCase {
    int x, y;
    double targetRe, targetIm;
    double settledIm;  // 0: somewhere a few units in the last place beyond the target, coming from 3
};

class PointerMapping : public ProgramTest, public testing::WithParamInterface<PointerCase> {};

// The pointer is set while the box is up (its loop dispatches the move): the initial cRe is the
// target at once and stays exactly there, cIm glides from 3 and stops a few units short.
TEST_P(PointerMapping, CFollowsThePointerFromTheStart) {
    const PointerCase& pointer = GetParam();
    EXPECT_EQ(Run([&] { MovePointer(pointer.x, pointer.y); }, EscapeWhenSettled()), 0);
    ASSERT_GT(renderedFrames.size(), 20u);
    ExpectScreenViews(1024, 768);

    EXPECT_EQ(renderedFrames[0].cIm, 0.25 * pointer.targetIm + 2.25);
    for (const FrameRecord& frame : renderedFrames) EXPECT_EQ(frame.cRe, pointer.targetRe);
    for (std::size_t k = 1; k < renderedFrames.size(); ++k) EXPECT_LT(renderedFrames[k].cIm, renderedFrames[k - 1].cIm);
    double settled = renderedFrames.back().cIm;
    if (pointer.settledIm != 0.0) {
        EXPECT_EQ(settled, pointer.settledIm);
    } else {
        EXPECT_GT(settled, pointer.targetIm);
        EXPECT_LE(settled - pointer.targetIm, 4 * FLOAT_STEP_NEAR_1);
    }
}

INSTANTIATE_TEST_SUITE_P(Screen1024x768, PointerMapping,
                         testing::Values(PointerCase{614, 0, 0.0, -1.125, -1.1249997615814208984375},
                                         PointerCase{0, 0, -1.798828125, -1.125, -1.1249997615814208984375},
                                         PointerCase{1023, 0, 1.1982421875, -1.125, -1.1249997615814208984375},
                                         PointerCase{614, 767, 0.0, 1.1220703125, 0.0}));

// At (zeroX, zeroY) the target is 0: cRe is 0 from the start and cIm shrinks towards 0.
TEST_F(ProgramTest, ThePointerAtTheZeroPointDrivesCToZero) {
    EXPECT_EQ(Run([] { MovePointer(614, 384); },
                  [](int frame) {
                      if (frame == 80) Press(VK_ESCAPE);
                  }),
              0);
    ASSERT_EQ(renderedFrames.size(), 81u);
    EXPECT_EQ(renderedFrames[0].cIm, 2.25);
    for (std::size_t k = 0; k < renderedFrames.size(); ++k) {
        EXPECT_EQ(renderedFrames[k].cRe, 0.0);
        if (k > 0) {
            EXPECT_LT(renderedFrames[k].cIm, renderedFrames[k - 1].cIm);
        }
    }
    EXPECT_GT(renderedFrames.back().cIm, 0.0);
    EXPECT_LT(renderedFrames.back().cIm, 1e-9);
}

// A double rounded to 24 significant bits, to nearest with ties to even, and no finer than the
// double's own last place 2^-1074: the model of every result of the Explorer's arithmetic.
double RoundedTo24Bits(double value) {
    if (value == 0.0) return value;
    int exponent;
    std::frexp(value, &exponent);  // value = m 2^exponent, 0.5 <= |m| < 1
    const int quantum = std::max(exponent - 24, -1074);
    return std::ldexp(std::nearbyint(std::ldexp(value, -quantum)), quantum);
}

// The pointer held on the middle row at the left edge: the target is (-1.8, 0) rounded, and cIm
// glides from 3 towards 0 frame by frame as the double-precision model of the smoothing rounded
// to 24 bits says, on through float's subnormals down to 2^-1073 (0.75 of it rounds back up),
// where it stays. The frame drawn there is the reference frame of c = (re, 0); with c held as
// floats it stuck at 2^-148, whose frame differs in 78 pixels. A narrow screen: the real axis's
// row runs through the rule's slow path for tiny values in every frame.
TEST_F(ProgramTest, OnTheMiddleRowCGlidesDownToTheRealAxis) {
    constexpr int WIDTH = 160, HEIGHT = 16, FRAMES = 3000;
    HeadlessSetScreen(WIDTH, HEIGHT, 32);
    EXPECT_EQ(Run([] { MovePointer(0, HEIGHT / 2); },
                  [](int frame) {
                      if (frame == FRAMES) Press(VK_ESCAPE);
                  },
                  FRAMES + 10),
              0);

    const double targetRe = RoundedTo24Bits(RoundedTo24Bits((0 - (3 * WIDTH) / 5) * 3.0) / WIDTH);
    ASSERT_EQ(targetRe, static_cast<double>(-1.8f));
    // Frame by frame; a frame whose c is unchanged is not rendered again.
    std::vector<double> expectedIm;
    double cRe = targetRe, cIm = 3.0;
    for (int frame = 1; frame <= FRAMES; ++frame) {
        cRe = RoundedTo24Bits(RoundedTo24Bits(0.25 * targetRe) + RoundedTo24Bits(0.75 * cRe));
        cIm = RoundedTo24Bits(RoundedTo24Bits(0.25 * 0.0) + RoundedTo24Bits(0.75 * cIm));
        if (expectedIm.empty() || cIm != expectedIm.back()) expectedIm.push_back(cIm);
    }
    ASSERT_EQ(cIm, 0x1p-1073);
    ASSERT_EQ(renderedFrames.size(), expectedIm.size());
    for (std::size_t k = 0; k < expectedIm.size(); ++k) {
        ASSERT_EQ(renderedFrames[k].cRe, targetRe) << "frame " << k;
        ASSERT_EQ(renderedFrames[k].cIm, expectedIm[k]) << "frame " << k;
    }

    const FrameRecord& last = renderedFrames.back();
    std::vector<std::uint8_t> axis(lastFramePixels.size());
    ReferenceJuliaFrame({axis.data(), last.stride, WIDTH, HEIGHT, 4}, 256, {0.0, 0.0, 1.2, 1.2}, {targetRe, 0.0},
                        &last.table);
    EXPECT_TRUE(axis == lastFramePixels);
}

// A frame whose c and colours are those on the screen is neither rendered nor presented again;
// a new table is rendered and presented once, with the same c; a repaint that the window system
// asks for (WM_PAINT) presents the last frame again, and only then.
TEST_F(ProgramTest, AnUnchangedFrameIsNeitherRenderedNorPresentedAgain) {
    std::size_t settledFrames = 0, presentsAtSettle = 0, presentsAtPaint = 0, presentsAfter = 0;
    int quietFrame = 0, pressedAt = 0, paintedAt = 0;
    auto settle = EscapeWhenSettled(12);
    EXPECT_EQ(Run([] { MovePointer(0, 0); },
                  [&](int frame) {
                      if (pressedAt == 0 && frame > 10 && renderedFrames.size() == settledFrames) {
                          if (++quietFrame == 10) {
                              presentsAtSettle = HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE);
                              Press('C');
                              pressedAt = frame;
                          }
                          return;
                      }
                      if (pressedAt == 0) {
                          settledFrames = renderedFrames.size();
                          quietFrame = 0;
                          return;
                      }
                      if (frame == pressedAt + 5) {
                          presentsAtPaint = HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE);
                          HeadlessPostMessage(displayState.windowHandle, WM_PAINT, 0, 0);
                          paintedAt = frame;
                      }
                      presentsAfter = HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE);
                      settle(frame);
                  }),
              0);
    ASSERT_GT(pressedAt, 0);
    ASSERT_GT(paintedAt, 0);
    // The C frame renders once more, with the c already on the screen, then nothing.
    ASSERT_EQ(renderedFrames.size(), settledFrames + 1);
    const FrameRecord& renewed = renderedFrames.back();
    const FrameRecord& before = renderedFrames[settledFrames - 1];
    EXPECT_EQ(renewed.cRe, before.cRe);
    EXPECT_EQ(renewed.cIm, before.cIm);
    EXPECT_FALSE(SameTable(renewed.table, before.table));
    // Settled: one presentation for the new table, one for the repaint, none for the frames
    // between them or after.
    EXPECT_EQ(presentsAtPaint - presentsAtSettle, 1u);
    EXPECT_EQ(presentsAfter - presentsAtPaint, 1u);
    EXPECT_GT(framesRun - paintedAt, 5);

    // The screen shows the last frame rendered.
    ASSERT_EQ(lastFramePixels.size(), 1024u * 768u * 4u);
    int differing = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const std::uint8_t* pixel = &lastFramePixels[(static_cast<std::size_t>(y) * 1024 + x) * 4];
            DWORD expected = DWORD{pixel[0]} | DWORD{pixel[1]} << 8 | DWORD{pixel[2]} << 16;
            differing += (HeadlessScreenPixel(x, y) & 0xFFFFFF) != expected;
        }
    EXPECT_EQ(differing, 0);
}

// ---- The fine mode -----------------------------------------------------------------------------

TEST_F(ProgramTest, TheFineModeHoldsCThenStepsItByTheFineStepAndLetsItGlideBack) {
    std::size_t atFineOn = 0, beforeMove = 0, beforeOff = 0;
    int phase = 0, quiet = 0;
    std::size_t seen = 0;
    EXPECT_EQ(Run([] { MovePointer(0, 0); },
                  [&](int frame) {
                      bool rendered = renderedFrames.size() != seen;
                      seen = renderedFrames.size();
                      quiet = rendered ? 0 : quiet + 1;
                      if (phase == 0 && frame == 3) {
                          Press('L');  // seen by frame 4, while c is still gliding
                          phase = 1;
                      } else if (phase == 1 && frame == 4) {
                          atFineOn = renderedFrames.size();
                      } else if (phase == 1 && frame == 12) {
                          MovePointer(1, 2);  // read by frame 14
                          beforeMove = renderedFrames.size();
                          phase = 2;
                      } else if (phase == 2 && quiet == 5) {
                          Press('L');
                          beforeOff = renderedFrames.size();
                          phase = 3;
                      } else if (phase == 3 && quiet == 5) {
                          Press(VK_ESCAPE);
                      }
                  }),
              0);
    ASSERT_EQ(atFineOn, 4u);
    const FrameRecord anchor = renderedFrames[3];
    // Holding: the target is the anchor's c, so nothing moves and nothing is rendered.
    EXPECT_EQ(beforeMove, atFineOn);
    ASSERT_GT(beforeOff, beforeMove + 5);

    // One pixel right and two down: the target moves by the rounded products 1 × 0.0001 and
    // 2 × 0.0001 from the anchor, and c is smoothed towards it.
    const float targetRe = static_cast<float>(anchor.cRe) + static_cast<float>(1 * 0.0001);
    const float targetIm = static_cast<float>(anchor.cIm) + static_cast<float>(2 * 0.0001);
    const FrameRecord& moved = renderedFrames[beforeMove];
    EXPECT_EQ(moved.cRe, 0.25f * targetRe + 0.75f * static_cast<float>(anchor.cRe));
    EXPECT_EQ(moved.cIm, 0.25f * targetIm + 0.75f * static_cast<float>(anchor.cIm));
    const FrameRecord& held = renderedFrames[beforeOff - 1];
    EXPECT_LE(std::fabs(held.cRe - targetRe), 4 * FLOAT_STEP_NEAR_1);
    EXPECT_LE(std::fabs(held.cIm - targetIm), 4 * FLOAT_STEP_NEAR_1);

    // Off again: back to the absolute mapping of the pointer at (1, 2).
    const double absoluteRe = (1 - 614) * 3.0 / 1024, absoluteIm = (2 - 384) * 3.0 / 1024;
    const FrameRecord& back = renderedFrames.back();
    EXPECT_GT(std::fabs(held.cRe - absoluteRe), 1e-3);
    EXPECT_LE(std::fabs(back.cRe - absoluteRe), 4 * FLOAT_STEP_NEAR_1);
    EXPECT_LE(std::fabs(back.cIm - absoluteIm), 4 * FLOAT_STEP_NEAR_1);
}

// ---- Keys before the loop ----------------------------------------------------------------------

TEST_F(ProgramTest, KeysPressedAndReleasedWhileTheBoxIsUpDoNotCount) {
    EXPECT_EQ(Run(
                  [] {
                      for (int key : {VK_ESCAPE, int{'S'}, int{'G'}, int{'L'}, int{'C'}}) Press(key);
                  },
                  [](int frame) {
                      if (frame == 4) Press(VK_ESCAPE);
                  }),
              0);
    ASSERT_EQ(renderedFrames.size(), 5u);
    EXPECT_TRUE(SameTable(renderedFrames[4].table, renderedFrames[0].table));  // no C
    EXPECT_NE(renderedFrames[4].cIm, renderedFrames[3].cIm);                   // no fine mode
    EXPECT_TRUE(renderedRows.empty());                                         // no export
    EXPECT_FALSE(std::filesystem::exists("Frac0.bmp"));
}

TEST_F(ProgramTest, AKeyStillHeldWhenTheFirstFrameChecksItCounts) {
    EXPECT_EQ(Run([] { HeadlessKeyDown(nullptr, 'C'); },
                  [](int frame) {
                      if (frame == 1) HeadlessKeyUp(nullptr, 'C');
                      if (frame == 3) Press(VK_ESCAPE);
                  }),
              0);
    ASSERT_EQ(renderedFrames.size(), 4u);
    EXPECT_FALSE(SameTable(renderedFrames[1].table, renderedFrames[0].table));
    EXPECT_TRUE(SameTable(renderedFrames[3].table, renderedFrames[1].table));
}

TEST_F(ProgramTest, EscapeHeldThroughTheBoxEndsTheProgramAfterTheFirstFrame) {
    EXPECT_EQ(Run([] { HeadlessKeyDown(nullptr, VK_ESCAPE); }, nullptr), 0);
    EXPECT_EQ(renderedFrames.size(), 1u);
    EXPECT_EQ(framesRun, 0);
}

// ---- Exports -----------------------------------------------------------------------------------

void ExpectExportRows(std::size_t first, std::int32_t width, std::int32_t height, std::int32_t limit,
                      const FrameRecord& frame) {
    ASSERT_GE(renderedRows.size(), first + static_cast<std::size_t>(height));
    for (std::size_t k = first; k < first + static_cast<std::size_t>(height); ++k) {
        const RowsRecord& rows = renderedRows[k];
        ASSERT_EQ(rows.width, width);
        ASSERT_EQ(rows.limit, limit);
        ASSERT_EQ(rows.centreRe, 0.0);
        ASSERT_EQ(rows.halfWidth, EXPORT_HALF_WIDTH);
        ASSERT_EQ(rows.cRe, frame.cRe);
        ASSERT_EQ(rows.cIm, frame.cIm);
        ASSERT_EQ(rows.rows, 1);
        ASSERT_EQ(rows.cursorId, IDC_WAIT_ID) << "row call " << k;
    }
}

void ExpectExportFiles(const std::string& number, std::uintmax_t bitmapBytes, std::size_t logLines,
                       const FrameRecord& frame) {
    const std::string bitmap = "Frac" + number + ".bmp", log = "Frac" + number + ".txt";
    ASSERT_TRUE(std::filesystem::exists(bitmap)) << bitmap;
    EXPECT_EQ(std::filesystem::file_size(bitmap), bitmapBytes) << bitmap;
    std::string text = ReadFile(log);
    EXPECT_EQ(CountLines(text), logLines) << log;
    EXPECT_EQ(FirstLine(text), ParameterLine(frame.cRe, frame.cIm)) << log;
    // The bitmap carries the colours on the screen.
    std::string head(1078, '\0');
    std::ifstream(bitmap, std::ios::binary).read(head.data(), 1078);
    EXPECT_EQ(std::memcmp(head.data() + 54, &frame.table, sizeof frame.table), 0) << bitmap;
}

// S and G in one frame: two exports of the same c, S first, numbered on; a later S takes the next
// number. The busy cursor shows while an export runs and the one before comes back after.
TEST_F(ProgramTest, SAndGExportTheFramesCUnderNumberedNames) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR afterExports = nullptr;
    EXPECT_EQ(Run([] { MovePointer(0, 0); },
                  [&](int frame) {
                      if (frame == 2) {
                          SetCursor(arrow);
                          Press('S');
                          HeadlessKeyDown(nullptr, 'G');  // still down after the S export
                      }
                      if (frame == 3) {
                          afterExports = HeadlessCursor();
                          HeadlessKeyUp(nullptr, 'G');
                      }
                      if (frame == 5) Press('S');
                      if (frame == 7) Press(VK_ESCAPE);
                  }),
              0);
    EXPECT_EQ(afterExports, arrow);
    EXPECT_EQ(HeadlessCursor(), arrow);
    ASSERT_EQ(renderedRows.size(), 3072u + 6144u + 3072u);
    const FrameRecord& third = renderedFrames[2];
    ASSERT_EQ(renderedRows[0].framesBefore, 3u);
    ASSERT_EQ(renderedRows[3072 + 6144].framesBefore, 6u);
    const FrameRecord& sixth = renderedFrames[5];

    ExpectExportRows(0, 4096, 3072, 512, third);
    ExpectExportRows(3072, 8192, 6144, 768, third);
    ExpectExportRows(3072 + 6144, 4096, 3072, 512, sixth);
    ExpectExportFiles("0", 12583990, 3075, third);
    ExpectExportFiles("1", 50332726, 6147, third);
    ExpectExportFiles("2", 12583990, 3075, sixth);
    EXPECT_FALSE(std::filesystem::exists("Frac3.bmp"));
}

// Each export says on standard error what it wrote, or what it could not write and why; the
// names move on either way, and a failed export leaves the files under its names as they were.
TEST_F(ProgramTest, EachExportSaysWhatItWroteOrWhatItCouldNot) {
    std::filesystem::create_directory("Frac0.txt");
    std::ofstream("Frac0.bmp", std::ios::binary) << "precious";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run([] { MovePointer(0, 0); },
                  [](int frame) {
                      if (frame == 2 || frame == 4) Press('S');
                      if (frame == 6) Press(VK_ESCAPE);
                  }),
              0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile("Frac0.bmp"), "precious");
    ASSERT_EQ(renderedRows.size(), 3072u) << "the failed export renders nothing";
    const std::string where = (folder / "").string();
    const std::string failed = "raridize: could not write " + where + "Frac0.bmp and " + where +
                               "Frac0.txt: Frac0.txt: a folder has that name\n";
    const std::string wrote = "raridize: wrote " + where + "Frac1.bmp and " + where +
                              "Frac1.txt in 1.92 s, c = " + ShortestOf(renderedRows.back().cRe) + "," +
                              ShortestOf(renderedRows.back().cIm) + ", table = ";
    EXPECT_EQ(said.substr(0, failed.size() + wrote.size()), failed + wrote);
    // The words it gives build the table the export used.
    EXPECT_TRUE(SameTable(TableOfLine(said.substr(0, said.size() - 1)), renderedFrames[4].table)) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2);
    // The failure is said on the screen too, in French.
    std::vector<HeadlessCall> boxes = HeadlessCallsOf(HEADLESS_MESSAGE_BOX);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, "Raridize - Erreur");
    EXPECT_EQ(boxes[1].text,
              "Impossible d'\xE9"
              "crire " +
                  where + "Frac0.bmp et " + where + "Frac0.txt :\nFrac0.txt : un dossier porte ce nom");
    ExpectExportFiles("1", 12583990, 3075, renderedFrames[4]);
}

// With the current folder removed under it, an export says so in words, with the names as they
// are (there is no folder to give them).
TEST_F(ProgramTest, AnExportInARemovedCurrentFolderSaysSo) {
    std::error_code removal;
    std::filesystem::remove(folder, removal);
    if (removal) GTEST_SKIP() << "this system keeps a current folder from being removed (Windows does)";
    testing::internal::CaptureStderr();
    ExportOnceAndLeave();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "raridize: could not write Frac0.bmp and Frac0.txt: Frac0.bmp: the current folder no longer exists\n");
}

// In a current folder deeper than any full path the writer or the report holds, the export is
// written, and its report gives the names as they are.
TEST_F(ProgramTest, AnExportInADeepCurrentFolderIsWrittenAndSaid) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the current folder within MAX_PATH";
#endif
    const std::string step(200, 'd');
    const int depth = 45;  // 9,045 bytes below the scratch folder
    for (int k = 0; k < depth; ++k) {
        std::filesystem::create_directory(step);
        std::filesystem::current_path(step);
    }
    testing::internal::CaptureStderr();
    ExportOnceAndLeave();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string wrote =
        "raridize: wrote Frac0.bmp and Frac0.txt in 1.92 s, c = " + ShortestOf(renderedRows.back().cRe) + "," +
        ShortestOf(renderedRows.back().cIm) + ", table = ";
    EXPECT_EQ(said.substr(0, wrote.size()), wrote);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    ExpectExportFiles("0", 12583990, 3075, renderedFrames[2]);
    // Taken down a step at a time: no path to them is short enough for the system.
    std::filesystem::remove("Frac0.bmp");
    std::filesystem::remove("Frac0.txt");
    for (int k = 0; k < depth; ++k) {
        std::filesystem::current_path("..");
        std::filesystem::remove(step);
    }
}

// ---- Ctrl+S ------------------------------------------------------------------------------------

// Ctrl at one frame, S at the next: the S key-down is dispatched in a frame's pump, so the
// capture (through the Save dialog) comes first and the S export of the same frame follows.
TEST_F(ProgramTest, CtrlSCapturesTheScreenBeforeTheSExportOfTheSameFrame) {
    const std::filesystem::path capture = folder / "capture.bmp";
    std::vector<std::uint8_t> onScreen;
    std::size_t framesAtDialog = 0;
    bool exportBeforeDialog = true, captureBeforeExport = false;
    testing::internal::CaptureStderr();
    HeadlessSetSaveDialogScript([&](const OPENFILENAMEA&) {
        framesAtDialog = renderedFrames.size();
        exportBeforeDialog = std::filesystem::exists("Frac0.bmp") || !renderedRows.empty();
        onScreen = lastFramePixels;
        HeadlessKeyUp(nullptr, 'S');
        HeadlessKeyUp(nullptr, VK_CONTROL);
        return HeadlessSaveAnswer{true, (folder / "capture").string(), 1};
    });
    beforeRows = [&] {
        if (renderedRows.empty()) captureBeforeExport = std::filesystem::exists(capture);
    };
    EXPECT_EQ(Run([] { MovePointer(0, 0); },
                  [](int frame) {
                      if (frame == 2) HeadlessKeyDown(nullptr, VK_CONTROL);
                      if (frame == 3) HeadlessKeyDown(nullptr, 'S');
                      if (frame == 5) Press(VK_ESCAPE);
                  }),
              0);
    const std::string said = testing::internal::GetCapturedStderr();

    // Its line gives c and the colour table of the frame on the screen.
    const std::string wrote = "raridize: wrote " + capture.string() + ", c = " + ShortestOf(renderedFrames[3].cRe) +
                              "," + ShortestOf(renderedFrames[3].cIm) + ", table = ";
    const std::string line = FirstLine(said);
    EXPECT_EQ(line.substr(0, wrote.size()), wrote);
    EXPECT_TRUE(SameTable(TableOfLine(line), renderedFrames[3].table)) << line;

    std::vector<HeadlessCall> dialogs = HeadlessCallsOf(HEADLESS_GET_SAVE_FILE_NAME);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].fileName, "Ecran");
    EXPECT_EQ(framesAtDialog, 4u);
    EXPECT_FALSE(exportBeforeDialog);
    EXPECT_TRUE(captureBeforeExport);

    // A 24-bit file, bottom row first, of the frame on the screen.
    std::string file = ReadFile(capture);
    ASSERT_EQ(file.size(), 54u + 1024u * 3u * 768u);
    ASSERT_EQ(onScreen.size(), 1024u * 4u * 768u);
    EXPECT_EQ(file[28], 24);
    int differing = 0;
    for (std::size_t row = 0; row < 768; ++row)
        for (std::size_t x = 0; x < 1024; ++x)
            for (std::size_t byte = 0; byte < 3; ++byte)
                differing += static_cast<std::uint8_t>(file[54 + ((767 - row) * 1024 + x) * 3 + byte]) !=
                             onScreen[(row * 1024 + x) * 4 + byte];
    EXPECT_EQ(differing, 0);

    ASSERT_EQ(renderedRows.size(), 3072u);
    EXPECT_EQ(renderedRows[0].framesBefore, 4u);
    ExpectExportFiles("0", 12583990, 3075, renderedFrames[3]);
}

// ---- The help box ------------------------------------------------------------------------------

// F1 and H each open the help box, of the start-up box's kind; both in one frame open one box.
// The loop stands while it is up and goes on after it, following the pointer.
TEST_F(ProgramTest, F1AndHOpenTheHelpBoxAndTheLoopGoesOnAfterIt) {
    std::vector<std::size_t> framesAtBoxes;
    EXPECT_EQ(Run(
                  [&] {
                      framesAtBoxes.push_back(renderedFrames.size());
                      if (framesAtBoxes.size() == 2) MovePointer(900, 700);
                  },
                  [](int frame) {
                      if (frame == 2) Press(VK_F1);
                      if (frame == 4) Press('H');
                      if (frame == 6) {
                          Press(VK_F1);
                          Press('H');
                      }
                      if (frame == 40) Press(VK_ESCAPE);
                  }),
              0);
    std::vector<HeadlessCall> boxes = HeadlessCallsOf(HEADLESS_MESSAGE_BOX);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(framesAtBoxes, (std::vector<std::size_t>{0, 3, 5, 7}));  // in the frame after each press
    const char* keys[] = {"Souris : ",
                          "Molette : ",
                          "Bouton du milieu tenu : ",
                          "+ et - : ",
                          "Limite : ",
                          "Fl\xE8"
                          "ches : ",
                          "D\xE9"
                          "but (Home) ou 0 : ",
                          "C : ",
                          "L : ",
                          "S : ",
                          "G : ",
                          "Ctrl+S : ",
                          "\xC9"
                          "chap : ",
                          "F1/H : ",
                          "Fichiers : "};
    for (std::size_t b = 1; b < boxes.size(); ++b) {
        EXPECT_EQ(boxes[b].caption, "Raridize - Touches");
        EXPECT_EQ(boxes[b].flags, static_cast<DWORD>(MB_OK));
        EXPECT_EQ(boxes[b].window, nullptr);
        EXPECT_EQ(boxes[b].text, boxes[1].text);
    }
    // What the pointer does, one line a key, then where the files go: on the desktop, the
    // current folder.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at <= boxes[1].text.size(); at = end + 1) {
        end = std::min(boxes[1].text.find('\n', at), boxes[1].text.size());
        lines.push_back(boxes[1].text.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), std::size(keys));
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].rfind(keys[k], 0), 0u) << lines[k];
    EXPECT_NE(lines.back().find("Frac0.bmp et Frac0.txt"), std::string::npos);
    EXPECT_NE(lines.back().find("dossier courant"), std::string::npos);
    EXPECT_EQ(boxes[1].text.find("chargement"), std::string::npos) << "downloads are the page's";
    EXPECT_NE(lines[8].find("non affich\xE9"), std::string::npos) << "the fine mode's state is not shown";
    EXPECT_NE(lines[13].find("Entr\xE9"
                             "e la ferme"),
              std::string::npos);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 76u) << line;  // no line wraps in the box
    // The pointer moved while the first help box was up: c follows it afterwards.
    ASSERT_GT(renderedFrames.size(), 8u);
    EXPECT_GT(renderedFrames.back().cRe, renderedFrames[2].cRe);
    EXPECT_GT(renderedFrames.back().cIm, renderedFrames[2].cIm);
}

// ---- Leaving, and running without a surface or a table -----------------------------------------

TEST_F(ProgramTest, EscapeEndsTheProgramWithZeroAndReleasesEverything) {
    HeadlessLiveObjects running{};
    std::size_t blocksRunning = 0;
    EXPECT_EQ(Run(nullptr,
                  [&](int frame) {
                      if (frame == 2) {
                          running = HeadlessLive();
                          blocksRunning = VirtualKernelLiveBlocks();
                          Press(VK_ESCAPE);
                      }
                  }),
              0);
    EXPECT_EQ(framesRun, 2);
    // What was alive while it ran (the teardown checks that all of it is gone).
    EXPECT_EQ(running.windows, 1);
    EXPECT_EQ(running.dcs, 1);
    EXPECT_EQ(running.classes, 1);
    EXPECT_GE(blocksRunning, 2u);  // the colour table and the surface at least
}

struct NoSurfaceCase {
    const char* name;
    SIZE_T refusedBlockBytes;
};

class WithoutSurface : public ProgramTest, public testing::WithParamInterface<NoSurfaceCase> {};

TEST_P(WithoutSurface, TheBoxShowsZeroNothingIsDrawnAndEscapeStillEnds) {
    VirtualKernelFailAllocationsOfSize(GetParam().refusedBlockBytes);
    EXPECT_EQ(Run([] { MovePointer(10, 10); },
                  [](int frame) {
                      if (frame == 1) Press('C');
                      if (frame == 5) Press(VK_ESCAPE);
                  }),
              0);
    EXPECT_EQ(displaySurface.bits, nullptr);
    std::vector<HeadlessCall> boxes = HeadlessCallsOf(HEADLESS_MESSAGE_BOX);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, StartupText("0", "0"));
    EXPECT_EQ(framesRun, 5);
    for (const FrameRecord& frame : renderedFrames) EXPECT_TRUE(frame.width < 1 || frame.height < 1);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_BIT_BLT), 0u);
    int lit = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) lit += HeadlessScreenPixel(x, y) != 0;
    EXPECT_EQ(lit, 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, WithoutSurface,
                         testing::Values(NoSurfaceCase{"NoPixelBuffer", 1024 * 768 * 4},
                                         NoSurfaceCase{"NoPresentationHeader", sizeof(BITMAPINFOHEADER)}),
                         [](const testing::TestParamInfo<NoSurfaceCase>& info) { return info.param.name; });

TEST_F(ProgramTest, WithoutAColourTableTheExplorerReturnsAtOnce) {
    VirtualKernelFailAllocationsOfSize(sizeof(ColourTable));
    EXPECT_EQ(Run(nullptr, nullptr), 0);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_MESSAGE_BOX), 0u);
    EXPECT_EQ(framesRun, 0);
    EXPECT_TRUE(renderedFrames.empty());
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_GET_TICK_COUNT), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CREATE_WINDOW), 1u);  // the display was opened and closed around it
}

}  // namespace
