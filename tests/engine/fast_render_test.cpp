// fast_render_test.cpp — the fast renderers against the reference bit for bit: pixels, padding,
// never-escaped counts and iteration sums, over views, sizes, limits, pixel sizes, strides, c as
// floats and as doubles, orbits through tiny values, certified interiors, thread counts and
// every vector level this processor has (the others are left out).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/attracting_cycle.h"
#include "engine/engine_options.h"
#include "engine/fast_render.h"
#include "engine/reference.h"
#include "engine/render.h"

namespace {

// A table whose entries all differ, so every count's colour shows in every byte.
ColourTable TestTable() {
    ColourTable table;
    for (int e = 0; e < 256; ++e) {
        table.entry[e][0] = std::uint8_t(e);
        table.entry[e][1] = std::uint8_t(255 - e);
        table.entry[e][2] = std::uint8_t(e * 7 + 3);
        table.entry[e][3] = std::uint8_t(e ^ 0x5A);
    }
    return table;
}

struct View {
    std::int32_t width, height, limit;
    double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
};

// Restores the engine's settings after each test.
class FastRender : public ::testing::Test {
protected:
    void TearDown() override {
        SetEngineThreads(0);
        SetEngineSimd(ENGINE_SIMD_AUTO);
    }
    // The vector levels this processor can run.
    static std::vector<std::int32_t> Levels() {
        std::vector<std::int32_t> levels;
        for (std::int32_t k = 0; k < ENGINE_VECTOR_LEVELS; ++k)
            if (GetEngineVectorLevels()[k].present()) levels.push_back(GetEngineVectorLevels()[k].simd);
        return levels;
    }
};

// The frame at every vector level on each thread count (0: as set) against the reference's,
// which is drawn once: pixels, padding and the never-escaped count, and unless `anySum` the
// iteration sum the fast renderer gives with the frame against the reference rows'.
void ExpectFrameMatches(const View& v, std::int32_t bytesPerPixel, std::int32_t padding,
                        const std::vector<std::int32_t>& levels, const std::vector<std::int32_t>& threads = {0},
                        bool anySum = false) {
    static const ColourTable table = TestTable();
    const std::int32_t stride = v.width * bytesPerPixel + padding;
    const std::size_t size = std::size_t(stride) * v.height + 16;
    std::vector<std::uint8_t> expected(size, 0xCD);
    const std::int32_t expectedNever =
        ReferenceJuliaFrame({expected.data(), stride, v.width, v.height, bytesPerPixel}, v.limit,
                            {v.centreRe, v.centreIm, v.halfWidth, v.halfHeight}, {v.cRe, v.cIm}, &table);
    std::int64_t expectedSum = 0;
    std::vector<std::uint8_t> row(std::size_t(v.width));
    for (std::int32_t i = 0; i < v.height && !anySum; ++i)
        expectedSum +=
            std::uint32_t(ReferenceJuliaRows(
                row.data(), v.width, 1, v.limit,
                {v.centreRe, JuliaRowIm(i, v.height, v.halfHeight, v.centreIm), v.halfWidth, 0.0}, {v.cRe, v.cIm})) -
            std::uint32_t(v.width);
    for (std::int32_t simd : levels)
        for (std::int32_t count : threads) {
            if (count > 0) SetEngineThreads(count);
            ASSERT_EQ(SetEngineSimd(simd), -1);
            SCOPED_TRACE(::testing::Message() << EngineSimdName(simd) << ", " << GetEngineThreads() << " threads");
            std::vector<std::uint8_t> actual(size, 0xCD);
            std::int64_t sum = -1;
            EXPECT_EQ(FastJuliaFrame({actual.data(), stride, v.width, v.height, bytesPerPixel}, v.limit,
                                     {v.centreRe, v.centreIm, v.halfWidth, v.halfHeight}, {v.cRe, v.cIm}, &table, &sum),
                      expectedNever);
            if (!anySum) {
                EXPECT_EQ(sum, expectedSum);
            }
            std::size_t firstDiff = 0;
            while (firstDiff < size && expected[firstDiff] == actual[firstDiff]) ++firstDiff;
            EXPECT_EQ(firstDiff, size) << "first differing byte at row " << firstDiff / stride << ", byte "
                                       << firstDiff % stride;
        }
}

// The rows at every vector level against the reference's: bytes and iteration sum.
void ExpectRowsMatch(const View& v, const std::vector<std::int32_t>& levels) {
    const std::size_t size = std::size_t(v.width) * v.height + 16;
    std::vector<std::uint8_t> expected(size, 0xCD);
    const std::int32_t expectedSum =
        ReferenceJuliaRows(expected.data(), v.width, v.height, v.limit,
                           {v.centreRe, v.centreIm, v.halfWidth, v.halfHeight}, {v.cRe, v.cIm});
    for (std::int32_t simd : levels) {
        ASSERT_EQ(SetEngineSimd(simd), -1);
        SCOPED_TRACE(EngineSimdName(simd));
        std::vector<std::uint8_t> actual(size, 0xCD);
        EXPECT_EQ(RenderJuliaRows(actual.data(), v.width, v.height, v.limit, v.centreRe, v.centreIm, v.halfWidth,
                                  v.halfHeight, v.cRe, v.cIm),
                  expectedSum);
        EXPECT_TRUE(expected == actual);
    }
}

// Chosen views: the Explorer's and the exports', odd and tiny sizes, limits from 1 to 5000,
// c inside, outside and on the boundary.
const View chosen[] = {
    {64, 48, 256, 0.0, 0.0, 1.2, 1.2, -0.796875, 0.15625},
    {33, 17, 256, 0.0, 0.0, 1.2, 1.2, 0.28515625, 0.0107421875},
    {1, 1, 256, 0.0, 0.0, 1.2, 1.2, 0.0, 0.0},
    {2, 2, 1, 0.0, 0.0, 1.2, 1.2, -0.5, 0.0},
    {3, 3, 2, 0.0, 0.0, 1.2, 1.2, -0.75, 0.125},
    {7, 5, 255, 0.0, 0.0, 1.2, 1.2, -0.40625, 0.59375},
    {1000, 3, 768, 0.0, 0.0, 1.5999999999999999, 1.2, -0.75, 0.125},
    {40, 30, 5000, 0.0, 0.0, 1.2, 1.2, -0.123, 0.745},   // c not a float: the reference's path
    {50, 40, 5000, 0.1, -0.05, 0.3, 0.3, -0.75, 0.0},    // parabolic: slow convergence
    {31, 29, 256, 0.0, 0.0, 1.2, 1.2, 0.0, 3.0},         // everything escapes at once
    {31, 29, 2147483647, 0.0, 0.0, 1.2, 1.2, 0.0, 3.0},  // a limit past the count tables and 32-bit sums
    {24, 18, 512, 0.0, 0.0, 2.5, 2.5, 0.25, 0.0},        // outside the circle: n = 0
    {17, 1, 256, 0.3, 0.1, 1.2, 0.0, -0.5, 0.5},         // one row at its centre, as the export asks
};

TEST_F(FastRender, FramesMatchOnChosenViewsAtEveryPixelSize) {
    for (const View& v : chosen) {
        for (std::int32_t bytes = 1; bytes <= 4; ++bytes) {
            SCOPED_TRACE(::testing::Message() << v.width << "x" << v.height << " limit " << v.limit << " c " << v.cRe
                                              << "," << v.cIm << " " << bytes << " bytes");
            ExpectFrameMatches(v, bytes, 0, Levels(), {0}, bytes != 4);
            ExpectFrameMatches(v, bytes, 3, Levels(), {0}, true);  // padded rows keep their padding
        }
    }
}

TEST_F(FastRender, RowsMatchOnChosenViews) {
    for (const View& v : chosen) {
        SCOPED_TRACE(::testing::Message() << v.width << "x" << v.height << " limit " << v.limit);
        ExpectRowsMatch(v, Levels());
    }
}

// Random views, centred (the symmetric path) and not, on 1, 2, 3 and many threads.
TEST_F(FastRender, RandomViewsMatchOnAnyThreadCount) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::int32_t limits[] = {1, 2, 255, 256, 768};
    const std::int32_t threadCounts[] = {1, 2, 3, 16};
    for (int round = 0; round < 48; ++round) {
        View v;
        v.width = 1 + std::int32_t(random() % 90);
        v.height = 1 + std::int32_t(random() % 60);
        if (round % 8 == 7) v.width = 700 + std::int32_t(random() % 700);  // wide: several strips
        v.limit = limits[round % 5];
        const bool centred = round % 2 == 0;
        v.centreRe = centred ? 0.0 : unit(random) * 0.5;
        v.centreIm = centred ? (round % 4 == 0 ? -0.0 : 0.0) : unit(random) * 0.5;
        v.halfWidth = 0.2 + std::fabs(unit(random)) * 1.4;
        v.halfHeight = 0.2 + std::fabs(unit(random)) * 1.4;
        // c on a float grid near the set's boundary, where single precision decides.
        v.cRe = std::ldexp(std::round(unit(random) * 65536.0), -16) - 0.25;
        v.cIm = std::ldexp(std::round(unit(random) * 65536.0), -16) * 0.8;
        // Half the rounds take c as any double near the float grid point.
        if (round % 4 >= 2) {
            v.cRe += unit(random) * 0x1p-20;
            v.cIm += unit(random) * 0x1p-20;
        }
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ": " << v.width << "x" << v.height << " limit " << v.limit << " centre "
                     << v.centreRe << "," << v.centreIm << " c " << v.cRe << "," << v.cIm);
        const std::vector<std::int32_t> level = {Levels()[round % Levels().size()]};
        ExpectFrameMatches(v, 1 + round % 4, round % 3, level, {threadCounts[round % 4]});
        ExpectRowsMatch(v, level);
    }
}

// Wider than the kept column starts: each item computes its own.
TEST_F(FastRender, VeryWideRowsMatch) {
    SetEngineThreads(3);
    ExpectRowsMatch({20000, 1, 64, 0.0, 0.3, 1.6, 0.0, -0.75, 0.125}, Levels());
    ExpectFrameMatches({17000, 3, 64, 0.0, 0.0, 1.6, 1.2, -0.75, 0.125}, 1, 0, Levels());
}

// Cycle detection may end an orbit early only when it can never escape. Orbits that fall into
// their float cycle late (these views find theirs from about iteration 260, 1000 and 2500 on),
// with limits swept across the iterations at which the kernels compare (every 8th), must keep
// every count.
TEST_F(FastRender, CycleDetectionKeepsEveryCount) {
    struct Sweep {
        View view;
        std::int32_t from, to, step;
    };
    const Sweep sweeps[] = {
        {{40, 30, 0, 0.0, 0.0, 1.2, 1.2, 0.2490234375, 0.0}, 248, 521, 3},
        {{40, 30, 0, 0.0, 0.0, 1.2, 1.2, 0.2490234375, 0.0}, 4090, 4100, 1},
        {{40, 30, 0, 0.0, 0.0, 1.2, 1.2, -0.5, 0.5}, 1016, 1034, 1},
        {{40, 30, 0, 0.0, 0.0, 1.2, 1.2, -0.5, 0.5}, 2040, 2052, 3},
        {{40, 30, 0, -0.1, 0.2, 0.05, 0.05, -1.0, 0.0}, 1, 40, 1},               // period 2, found at once
        {{40, 30, 0, 0.0, 0.0, 1.2, 1.2, -0.12109375, 0.74609375}, 60, 136, 4},  // period 3
    };
    for (const Sweep& sweep : sweeps) {
        for (std::int32_t limit = sweep.from; limit < sweep.to; limit += sweep.step) {
            View v = sweep.view;
            v.limit = limit;
            SCOPED_TRACE(::testing::Message() << "c " << v.cRe << "," << v.cIm << " limit " << limit);
            ExpectRowsMatch(v, Levels());
        }
    }
}

// c as doubles: decimal values, one double step from a float, halfway between two floats (every
// sum with a coarse float lands on a tie), tiny and huge parts; and orbits and grids through the
// bottom of the exponent range, where the kernels must hand lanes to the exact path: c with an
// imaginary part of 2^-149, 2^-148 or 1e-41 near the real axis, c at or near 0, views a tiny
// distance from the axis, and products just below 2^-126 (the grid around (2^-63, 2^-64)).
TEST_F(FastRender, EveryKindOfParameterMatchesOnEveryLevelAndThreadCount) {
    const double tie = 0x1p-25;  // half a float step at 0.5 to 1
    const View views[] = {
        {96, 64, 256, 0.0, 0.0, 1.2, 1.2, -0.8, 0.156},
        {80, 60, 1000, 0.1, 0.05, 0.4, 0.3, 0.285, 0.01},
        {64, 48, 512, 0.0, 0.0, 1.2, 1.2, std::nextafter(-0.796875, 0.0), std::nextafter(0.15625, 1.0)},
        {64, 48, 512, 0.0, 0.0, 1.2, 1.2, -0.796875 - tie, 0.65625 + tie},
        {64, 48, 300, 0.0, 0.0, 1.2, 1.2, -0.5 + tie, 0.0},
        {72, 54, 300, -0.2, 0.0, 1.6, 0.2, -1.796875, 0x1p-149},
        {72, 54, 300, -0.2, 0.0, 1.6, 0.2, -1.7988278865814209, 0x1p-148},
        {72, 54, 300, -0.2, 0.0, 1.6, 0.2, -1.75, 1e-41},
        {72, 54, 300, -0.2, 0.0, 1.6, 0.2, -1.3, 1e-300},
        {64, 48, 300, 0.0, 0.0, 1.2, 1.2, 0x1p-1074, -0x1p-149},
        {64, 48, 300, 0.0, 0.0, 1.2, 1.2, 1e-30, 1e-30},  // interiors shrink to a tiny fixed point
        {64, 48, 300, 0.1, -0.1, 1.0, 1.0, 0.0, 0.0},
        {64, 48, 5000, 0.0, 1e-39, 1.2, 1.2, -0.5, 0.0},
        {64, 48, 300, 0.3, 0x1p-140, 1.0, 0.5, -1.0, 0.0},
        {64, 48, 100, 0x1p-63, 0x1p-64, 0x1p-80, 0x1p-81, 0.0, 0.0},
        {64, 48, 100, 0x1p-63, 0x1p-64, 0x1p-80, 0x1p-81, -1.5, 0x1p-126},
        {48, 36, 256, 0.0, 0.0, 1.2, 1.2, 1e30, 0.0},
        {48, 36, 256, 0.0, 0.0, 1.2, 1.2, 0.0, -1e300},
        {48, 36, 256, 0.0, 0.0, 1.2, 1.2, 3.0e38, 0.5},
    };
    for (const View& v : views) {
        SCOPED_TRACE(::testing::Message() << std::hexfloat << "c " << v.cRe << "," << v.cIm << " centre " << v.centreRe
                                          << "," << v.centreIm << " limit " << std::dec << v.limit);
        ExpectFrameMatches(v, 4, 0, Levels(), {1, 3, 16});
        ExpectRowsMatch(v, Levels());
    }
}

// The two frames whose orbits shrink through the float subnormals that the x87 comparison first
// found apart, whole.
TEST_F(FastRender, FramesThroughTheSubnormalsMatch) {
    ExpectFrameMatches({1024, 768, 256, 0.0, 0.0, 1.2, 1.2, -1.7988278865814209, 2.8025969286496341e-45}, 1, 0,
                       Levels(), {0}, true);
    ExpectFrameMatches({640, 480, 300, 0.0, 0.0, 1.2, 1.2, -1.796875, 1.4012984643248171e-45}, 1, 0, Levels(), {0},
                       true);
}

// The squares an orbit is certified in once it enters them: c with an attracting fixed point
// (deep inside the main cardioid, near its edge where the disk is small and orbits enter it late,
// given as a decimal) and with cycles of period 2, 3 and 4; views around disk 0's square, half
// again as wide, so that points start just inside and just outside it, and whole views; limits
// from 1 to 5000.
TEST_F(FastRender, InteriorCertificationKeepsEveryCount) {
    const double edge = 0.995;  // c on the cardioid's curve for multiplier 0.995 e^i
    const double cEdgeRe = edge * std::cos(1.0) / 2 - edge * edge * std::cos(2.0) / 4;
    const double cEdgeIm = edge * std::sin(1.0) / 2 - edge * edge * std::sin(2.0) / 4;
    const double cs[][3] = {
        {-0.5, 0.0, 1},  {cEdgeRe, cEdgeIm, 1}, {0.2490234375, 0.0, 1},
        {-1.1, 0.05, 2}, {-0.1226, 0.7449, 3},  {-1.3, 0.0, 4},
    };
    const std::int32_t limits[] = {1, 2, 7, 16, 17, 33, 255, 1000, 5000};
    for (const auto& c : cs) {
        const InteriorDisks disks = FindInteriorDisks(c[0], c[1]);
        ASSERT_EQ(disks.count, std::int32_t(c[2])) << "c " << c[0] << "," << c[1];
        const double half = disks.half[0] * 1.5;
        for (std::int32_t limit : limits) {
            SCOPED_TRACE(::testing::Message() << "c " << c[0] << "," << c[1] << " limit " << limit);
            ExpectRowsMatch({61, 41, limit, disks.re[0], disks.im[0], half, half, c[0], c[1]}, Levels());
            ExpectRowsMatch({64, 48, limit, 0.0, 0.0, 1.6, 1.2, c[0], c[1]}, Levels());
        }
    }
}

// No squares where c has no attracting cycle: outside the Mandelbrot set, on the cardioid's cusp,
// beyond the periods looked for.
TEST(InteriorDisks, NoneWithoutAnAttractingCycle) {
    const double cs[][2] = {{0.3, 0.0}, {0.25, 0.0}, {-0.75, 0.125}, {0.0, 3.0}, {-2.5, 0.0}, {NAN, 0.0}};
    for (const auto& c : cs) EXPECT_EQ(FindInteriorDisks(c[0], c[1]).count, 0) << c[0] << "," << c[1];
}

// Each level can be forced where the processor has it, and is refused (changing nothing) where
// it does not; a level the processor lacks is left out of every test here, and said so.
TEST_F(FastRender, EachLevelIsForcedOrSkipped) {
    const struct {
        std::int32_t simd;
        bool present;
    } levels[] = {{ENGINE_SIMD_SSE2, true}, {ENGINE_SIMD_AVX2, CpuHasAvx2()}, {ENGINE_SIMD_AVX512, CpuHasAvx512()}};
    std::string missing;
    for (const auto& level : levels) {
        ASSERT_EQ(SetEngineSimd(ENGINE_SIMD_SSE2), -1);
        EXPECT_EQ(SetEngineSimd(level.simd), level.present ? -1 : 0);
        EXPECT_EQ(GetEngineSimd(), level.present ? level.simd : ENGINE_SIMD_SSE2);
        if (!level.present) missing += std::string(" ") + EngineSimdName(level.simd);
    }
    if (!missing.empty()) GTEST_SKIP() << "this processor lacks" << missing << ": those kernels are not tested here";
}

TEST_F(FastRender, EveryFiniteParameterTakesTheFastPath) {
    EXPECT_TRUE(FastRenderApplies(4, 256, -0.796875, 0.15625));
    EXPECT_TRUE(FastRenderApplies(1, 1, -0.0, 3.0));
    EXPECT_TRUE(FastRenderApplies(4, 256, 0.1, 0.0));  // 0.1 is no float
    EXPECT_TRUE(FastRenderApplies(4, 256, 0.0, 1e300));
    EXPECT_TRUE(FastRenderApplies(4, 256, 0x1p-1074, -0x1p-149));
    EXPECT_FALSE(FastRenderApplies(4, 256, std::nan(""), 0.0));
    EXPECT_FALSE(FastRenderApplies(4, 256, 0.0, -INFINITY));
    EXPECT_FALSE(FastRenderApplies(4, 0, 0.0, 0.0));
    EXPECT_FALSE(FastRenderApplies(5, 256, 0.0, 0.0));
    EXPECT_FALSE(FastRenderApplies(0, 256, 0.0, 0.0));
}

TEST_F(FastRender, EmptyImagesWriteNothing) {
    static const ColourTable table = TestTable();
    std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(FastJuliaFrame({bytes, 4, 0, 2, 4}, 256, {0, 0, 1.2, 1.2}, {0, 0}, &table), 0);
    EXPECT_EQ(FastJuliaFrame({bytes, 4, 1, 0, 4}, 256, {0, 0, 1.2, 1.2}, {0, 0}, &table), 0);
    EXPECT_EQ(FastJuliaFrame({bytes, 4, 1, -3, 4}, 256, {0, 0, 1.2, 1.2}, {0, 0}, &table), 0);
    const std::uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(bytes, untouched, 8), 0);
}

}  // namespace

// Where someone follows a frame's progress, both renderers report it as the rows get done: in
// order, many times a frame (a long render must move the line), the last one the whole.
std::vector<std::pair<std::int32_t, std::int32_t>> progressSeen;

TEST_F(FastRender, ProgressComesRowsAtATimeUpToTheWhole) {
    SetEngineProgress([](std::int32_t done, std::int32_t total) { progressSeen.push_back({done, total}); });
    static const ColourTable table = TestTable();
    std::vector<std::uint8_t> frame(std::size_t{640} * 480 * 4);
    for (std::int32_t renderer : {ENGINE_RENDERER_FAST, ENGINE_RENDERER_REFERENCE}) {
        SCOPED_TRACE(renderer);
        SetEngineRenderer(renderer);
        progressSeen.clear();
        RenderJuliaFrame(frame.data(), 640, 480, 4, 64, 0.1, 0.0, 1.2, 1.2, -0.8, 0.156, &table);
        ASSERT_GE(progressSeen.size(), 10u);
        for (std::size_t k = 1; k < progressSeen.size(); ++k) {
            EXPECT_GT(progressSeen[k].first, progressSeen[k - 1].first);
            EXPECT_EQ(progressSeen[k].second, progressSeen[0].second);
        }
        EXPECT_EQ(progressSeen.back().first, progressSeen.back().second);
    }
    SetEngineProgress(nullptr);
    SetEngineRenderer(ENGINE_RENDERER_FAST);
}

// The item layout: whole rows where they fit an item (capped by the items each thread should
// get, and by 64), one item a row in narrower strips where a render has few rows a thread, and
// there as many threads as the last such render's work per row keeps busy.
TEST(FastRenderLayout, RowsAndStripsForEachKindOfRender) {
    const struct {
        std::int32_t width, rows, threads;
        std::int64_t rowIterations;
        FastLayout expected;
    } cases[] = {
        {1920, 541, 15, -1, {15, 4096, 1, 2}},      // a centred 1080p frame: two rows an item
        {320, 240, 15, -1, {15, 4096, 1, 2}},       // small: as many rows as give 8 items a thread
        {100, 10000, 1, -1, {1, 4096, 1, 40}},      // as many rows as fit 4096 pixels
        {10, 100000, 1, -1, {1, 4096, 1, 64}},      // and 64 at most
        {8000, 1000, 4, -1, {4, 4096, 2, 1}},       // wider than an item: strips of a row
        {4096, 1, 15, -1, {15, 64, 64, 1}},         // an export's row, nothing known: every thread
        {4096, 1, 15, 3 * 49152, {4, 128, 32, 1}},  // as many threads as its work fills
        {4096, 1, 15, 0, {1, 512, 8, 1}},           // no work: one thread
        {100000, 1, 1, -1, {1, 4096, 25, 1}},       // strips of an item at most
    };
    for (const auto& c : cases) {
        const FastLayout got = FastRenderLayout(c.width, c.rows, c.threads, c.rowIterations);
        EXPECT_EQ(got.taskThreads, c.expected.taskThreads) << c.width << "x" << c.rows << " on " << c.threads;
        EXPECT_EQ(got.stripWidth, c.expected.stripWidth) << c.width << "x" << c.rows << " on " << c.threads;
        EXPECT_EQ(got.strips, c.expected.strips) << c.width << "x" << c.rows << " on " << c.threads;
        EXPECT_EQ(got.itemRows, c.expected.itemRows) << c.width << "x" << c.rows << " on " << c.threads;
    }
}
