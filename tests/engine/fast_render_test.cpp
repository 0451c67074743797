// fast_render_test.cpp — the entry points, which take the fast renderers by default, against the
// reference bit for bit: pixels, padding, never-escaped counts and iteration sums, over views,
// sizes, limits, pixel sizes, strides, c values, thread counts and both vector levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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
        std::vector<std::int32_t> levels = {ENGINE_SIMD_SSE2};
        if (CpuHasAvx2()) levels.push_back(ENGINE_SIMD_AVX2);
        if (CpuHasAvx512()) levels.push_back(ENGINE_SIMD_AVX512);
        return levels;
    }
};

void ExpectFrameMatches(const View& v, std::int32_t bytesPerPixel, std::int32_t padding) {
    static const ColourTable table = TestTable();
    const std::int32_t stride = v.width * bytesPerPixel + padding;
    const std::size_t size = std::size_t(stride) * v.height + 16;
    std::vector<std::uint8_t> expected(size, 0xCD), actual(size, 0xCD);
    const std::int32_t expectedNever = ReferenceJuliaFrame(expected.data(), stride, v.width, v.height, bytesPerPixel,
                                                      v.limit, v.centreRe, v.centreIm, v.halfWidth, v.halfHeight,
                                                      v.cRe, v.cIm, &table);
    const std::int32_t actualNever = RenderJuliaFrameAtStride(actual.data(), stride, v.width, v.height, bytesPerPixel, v.limit,
                                                    v.centreRe, v.centreIm, v.halfWidth, v.halfHeight, v.cRe, v.cIm,
                                                    &table);
    EXPECT_EQ(actualNever, expectedNever);
    std::size_t firstDiff = 0;
    while (firstDiff < size && expected[firstDiff] == actual[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, size) << "first differing byte at row " << firstDiff / stride << ", byte "
                               << firstDiff % stride;
}

void ExpectRowsMatch(const View& v) {
    const std::size_t size = std::size_t(v.width) * v.height + 16;
    std::vector<std::uint8_t> expected(size, 0xCD), actual(size, 0xCD);
    const std::int32_t expectedSum = ReferenceJuliaRows(expected.data(), v.width, v.height, v.limit, v.centreRe,
                                                   v.centreIm, v.halfWidth, v.halfHeight, v.cRe, v.cIm);
    const std::int32_t actualSum = RenderJuliaRows(actual.data(), v.width, v.height, v.limit, v.centreRe, v.centreIm,
                                                 v.halfWidth, v.halfHeight, v.cRe, v.cIm);
    EXPECT_EQ(actualSum, expectedSum);
    EXPECT_TRUE(expected == actual);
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
    {40, 30, 5000, 0.0, 0.0, 1.2, 1.2, -0.123, 0.745},  // c not a float: the reference's path
    {50, 40, 5000, 0.1, -0.05, 0.3, 0.3, -0.75, 0.0},   // parabolic: slow convergence
    {31, 29, 256, 0.0, 0.0, 1.2, 1.2, 0.0, 3.0},         // everything escapes at once
    {24, 18, 512, 0.0, 0.0, 2.5, 2.5, 0.25, 0.0},        // outside the circle: n = 0
    {17, 1, 256, 0.3, 0.1, 1.2, 0.0, -0.5, 0.5},         // one row at its centre, as the export asks
};

TEST_F(FastRender, FramesMatchOnChosenViewsAtEveryPixelSize) {
    for (const View& v : chosen) {
        for (std::int32_t simd : Levels()) {
            ASSERT_EQ(SetEngineSimd(simd), -1);
            for (std::int32_t bytes = 1; bytes <= 4; ++bytes) {
                SCOPED_TRACE(::testing::Message() << v.width << "x" << v.height << " limit " << v.limit << " c "
                                                  << v.cRe << "," << v.cIm << " " << EngineSimdName(simd) << " "
                                                  << bytes << " bytes");
                ExpectFrameMatches(v, bytes, 0);
                ExpectFrameMatches(v, bytes, 3);  // padded rows keep their padding
            }
        }
    }
}

TEST_F(FastRender, RowsMatchOnChosenViews) {
    for (const View& v : chosen) {
        for (std::int32_t simd : Levels()) {
            ASSERT_EQ(SetEngineSimd(simd), -1);
            SCOPED_TRACE(::testing::Message() << v.width << "x" << v.height << " limit " << v.limit << " "
                                              << EngineSimdName(simd));
            ExpectRowsMatch(v);
        }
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
        SetEngineThreads(threadCounts[round % 4]);
        ASSERT_EQ(SetEngineSimd(Levels()[round % Levels().size()]), -1);
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << v.width << "x" << v.height << " limit "
                                          << v.limit << " centre " << v.centreRe << "," << v.centreIm << " c "
                                          << v.cRe << "," << v.cIm);
        ExpectFrameMatches(v, 1 + round % 4, round % 3);
        ExpectRowsMatch(v);
    }
}

// Wider than the kept column starts: each item computes its own.
TEST_F(FastRender, VeryWideRowsMatch) {
    SetEngineThreads(3);
    ExpectRowsMatch({20000, 1, 64, 0.0, 0.3, 1.6, 0.0, -0.75, 0.125});
    ExpectFrameMatches({17000, 3, 64, 0.0, 0.0, 1.6, 1.2, -0.75, 0.125}, 1, 0);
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
        {{40, 30, 0, -0.1, 0.2, 0.05, 0.05, -1.0, 0.0}, 1, 40, 1},  // period 2, found at once
        {{40, 30, 0, 0.0, 0.0, 1.2, 1.2, -0.12109375, 0.74609375}, 60, 136, 4},  // period 3
    };
    for (const Sweep& sweep : sweeps) {
        for (std::int32_t limit = sweep.from; limit < sweep.to; limit += sweep.step) {
            View v = sweep.view;
            v.limit = limit;
            for (std::int32_t simd : Levels()) {
                ASSERT_EQ(SetEngineSimd(simd), -1);
                SCOPED_TRACE(::testing::Message() << "c " << v.cRe << "," << v.cIm << " limit " << limit << " "
                                                  << EngineSimdName(simd));
                ExpectRowsMatch(v);
            }
        }
    }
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
    EXPECT_EQ(FastJuliaFrame(bytes, 4, 0, 2, 4, 256, 0, 0, 1.2, 1.2, 0, 0, &table), 0);
    EXPECT_EQ(FastJuliaFrame(bytes, 4, 1, 0, 4, 256, 0, 0, 1.2, 1.2, 0, 0, &table), 0);
    EXPECT_EQ(FastJuliaFrame(bytes, 4, 1, -3, 4, 256, 0, 0, 1.2, 1.2, 0, 0, &table), 0);
    const std::uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(bytes, untouched, 8), 0);
}

}  // namespace
