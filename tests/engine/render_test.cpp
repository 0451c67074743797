// render_test.cpp — the renderers on worked examples: pixels that single precision decides, the
// colour index, the bytes a frame writes, and frames against rows over the same grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/reference.h"
#include "engine/render.h"

namespace {

// Each test calls a renderer on a fixed view and checks the bytes it leaves and the number it
// returns. RenderJuliaRows writes one colour index per pixel and returns the width plus the sum of
// the escape counts, while the frame renderers write the first bytesPerPixel bytes of a table
// entry and return how many pixels never escape. With the grey table, a one-byte pixel is the
// colour index itself; the marked table tells the bytes of an entry apart. Buffers filled with
// 0xEE beforehand show which bytes a call wrote and which it left alone.
ColourTable GreyTable() {
    ColourTable table;
    for (int i = 0; i < 256; ++i) {
        table.entry[i][0] = table.entry[i][1] = table.entry[i][2] = static_cast<std::uint8_t>(i);
        table.entry[i][3] = 0;
    }
    return table;
}

// Four different bytes per entry, the last not 0, so that a wrong byte or a wrong count shows.
ColourTable MarkedTable() {
    ColourTable table;
    for (int i = 0; i < 256; ++i) {
        table.entry[i][0] = static_cast<std::uint8_t>(i);
        table.entry[i][1] = static_cast<std::uint8_t>(i ^ 0x55);
        table.entry[i][2] = static_cast<std::uint8_t>(255 - i);
        // The top bit keeps this byte at 0x80 or more; entry 0, for instance, is 00 55 FF 80.
        table.entry[i][3] = static_cast<std::uint8_t>(0x80 | (i >> 1));
    }
    return table;
}

TEST(RenderJuliaFrame, BoundaryPixelEscapesOnlyInSinglePrecision) {
    const ColourTable grey = GreyTable();
    const std::int32_t width = 1024, height = 768;
    std::vector<std::uint8_t> frame(width * height);
    // One byte per pixel through the grey table, so the frame holds plain colour indices.
    RenderJuliaFrame(frame.data(), width, height, 1, 256, 0.0, 0.0, 1.2, 1.2, -0.919921875, 0.0, &grey);

    const double step = JuliaColumnStep(1.2, width);
    // Column 546 lies 2 * 546 - 1024 = 68 steps from the centre. Exactly, 68 * 1.2 / 1024 is
    // 0.0796875; rounding first the step and then the product to 24 bits gives the slightly larger
    // value expected below.
    const double x0 = JuliaColumnRe(546, width, step, 0.0);
    const double y0 = JuliaRowIm(609, height, 1.2, 0.0);
    EXPECT_EQ(x0, 0.0796875059604644775390625);
    // (2 * 609 - 768) / 768 * 1.2 = 0.5859375 * 1.2, which is 0.703125.
    EXPECT_EQ(y0, 0.703125);
    EXPECT_EQ(JuliaEscapeCount(x0, y0, 256, {-0.919921875, 0.0}), 41);
    // The count of 41 becomes index 255 * 41 / 256 = 40, rounded down.
    EXPECT_EQ(frame[609 * width + 546], 40);
}

TEST(RenderJuliaRows, ExportRowPixelEscapesOnlyInSinglePrecision) {
    // Row 1700 of the S export; its half-width is the double just below 1.6.
    const double halfWidth = 1.5999999999999999;
    // Guards the literal: if it were read as the same double as 1.6, the test would no longer
    // cover this half-width.
    ASSERT_LT(halfWidth, 1.6);
    const double centreIm = 0.12812499701976776123046875;
    std::vector<std::uint8_t> row(4096);
    RenderJuliaRows(row.data(), 4096, 1, 512, 0.0, centreIm, halfWidth, 0.0, -0.75, 0.125);

    const double x = JuliaColumnRe(719, 4096, JuliaColumnStep(halfWidth, 4096), 0.0);
    EXPECT_EQ(x, -1.03828132152557373046875);
    // In a one-row view the row's offset is -1 times the half-height, so a half-height of 0 puts
    // the row exactly on centreIm.
    EXPECT_EQ(JuliaRowIm(0, 1, 0.0, centreIm), centreIm);
    EXPECT_EQ(JuliaEscapeCount(x, centreIm, 512, {-0.75, 0.125}), 251);
    // 255 * 251 / 512 is just above 125.
    EXPECT_EQ(row[719], 125);
}

// An escaping point gets 255 * n / limit rounded down: 4 of 768 gives 1020 / 768 = 1, but 3 gives
// 765 / 768 = 0. n equal to the limit means no escape and gives 0, the same index as the earliest
// escapes.
TEST(JuliaColourIndex, Table) {
    struct Case {
        std::int32_t n, limit, index;
    } cases[] = {
        {41, 256, 40},
        {251, 512, 125},
        {255, 256, 254},
        {1, 256, 0},
        {256, 256, 0},
        {0, 256, 0},
        {511, 512, 254},
        {767, 768, 254},
        {3, 768, 0},
        {4, 768, 1},
        {0, 1, 0},
        {1, 1, 0},
        // 255 * n would overflow 32 bits here.
        {9999999, 10000000, 254},
        {INT32_MAX - 1, INT32_MAX, 254},
        {INT32_MAX / 2, INT32_MAX, 127},
    };
    for (const Case& c : cases) EXPECT_EQ(JuliaColourIndex(c.n, c.limit), c.index) << c.n << " of " << c.limit;
}

TEST(RenderJuliaRows, SumsAtTheExtremes) {
    const std::int32_t width = 37, limit = 100;
    // Filled with a value other than 0, so that the zeros checked below must have been written by
    // the call.
    std::vector<std::uint8_t> row(width * 2, 0xEE);
    // Every point outside the circle of radius 2: n = 0, byte 0, nothing added to the sum.
    EXPECT_EQ(RenderJuliaRows(row.data(), width, 2, limit, 5.0, 0.0, 1.0, 1.0, 0.3, 0.1), width);
    for (std::uint8_t byte : row) EXPECT_EQ(byte, 0);
    // Every point near 0 with c = 0: none escapes, n = limit, byte 0.
    std::fill(row.begin(), row.end(), 0xEE);
    // The width is added once, not once per row: 37 + 2 * 37 * 100 = 7437.
    EXPECT_EQ(RenderJuliaRows(row.data(), width, 2, limit, 0.0, 0.0, 0.1, 0.1, 0.0, 0.0), width + 2 * width * limit);
    for (std::uint8_t byte : row) EXPECT_EQ(byte, 0);
}

// Points that escape at once and points that never escape both take entry 0, so the pixels cannot
// tell them apart; only the returned count does.
TEST(RenderJuliaFrame, CountsOnlyPointsThatNeverEscape) {
    const ColourTable marked = MarkedTable();
    std::vector<std::uint8_t> frame(6 * 4 * 4);
    // Outside the circle: entry 0 everywhere, but nothing counted.
    EXPECT_EQ(RenderJuliaFrame(frame.data(), 6, 4, 4, 50, 3.0, 0.0, 0.5, 0.5, -0.5, 0.5, &marked), 0);
    for (std::size_t k = 0; k < frame.size(); ++k) EXPECT_EQ(frame[k], marked.entry[0][k % 4]);
    // c = 0 in the unit disc: every pixel counted.
    EXPECT_EQ(RenderJuliaFrame(frame.data(), 6, 4, 4, 50, 0.0, 0.0, 0.5, 0.5, 0.0, 0.0, &marked), 24);
    // Below one row or one column nothing is written.
    std::vector<std::uint8_t> untouched(16, 0xEE);
    EXPECT_EQ(RenderJuliaFrame(untouched.data(), 0, 4, 4, 50, 0.0, 0.0, 1.2, 1.2, 0.0, 0.0, &marked), 0);
    EXPECT_EQ(RenderJuliaFrame(untouched.data(), 4, 0, 4, 50, 0.0, 0.0, 1.2, 1.2, 0.0, 0.0, &marked), 0);
    EXPECT_EQ(RenderJuliaFrame(untouched.data(), 4, -3, 4, 50, 0.0, 0.0, 1.2, 1.2, 0.0, 0.0, &marked), 0);
    for (std::uint8_t byte : untouched) EXPECT_EQ(byte, 0xEE);
}

// A view with escape counts spread over the whole index range.
struct View {
    std::int32_t width, height, limit;
    double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
};
constexpr View kSpread = {29, 17, 300, 0.1, -0.05, 1.5, 1.1, -0.8, 0.156};

TEST(RenderJuliaFrame, WritesExactlyItsBytesAtEveryPixelSize) {
    const ColourTable marked = MarkedTable();
    const View v = kSpread;
    std::vector<std::uint8_t> indices(v.width * v.height);
    // The indices from the row renderer serve as the expected values: each frame pixel must be the
    // table entry its index selects.
    RenderJuliaRows(indices.data(), v.width, v.height, v.limit, v.centreRe, v.centreIm, v.halfWidth, v.halfHeight,
                    v.cRe, v.cIm);
    for (std::int32_t bytesPerPixel = 1; bytesPerPixel <= 4; ++bytesPerPixel) {
        SCOPED_TRACE(bytesPerPixel);
        const std::size_t size = static_cast<std::size_t>(v.width * v.height * bytesPerPixel);
        // The 64 extra bytes catch writes past the end, such as a fourth byte stored for a
        // three-byte last pixel.
        std::vector<std::uint8_t> buffer(size + 64, 0xEE);
        RenderJuliaFrame(buffer.data(), v.width, v.height, bytesPerPixel, v.limit, v.centreRe, v.centreIm, v.halfWidth,
                         v.halfHeight, v.cRe, v.cIm, &marked);
        for (std::size_t p = 0; p < indices.size(); ++p)
            ASSERT_EQ(0, std::memcmp(&buffer[p * bytesPerPixel], marked.entry[indices[p]], bytesPerPixel))
                << "pixel " << p;
        for (std::size_t k = size; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 0xEE) << "byte " << k;
    }
}

TEST(RenderJuliaFrameAtStride, LeavesPaddingAlone) {
    const ColourTable marked = MarkedTable();
    const View v = kSpread;
    for (std::int32_t bytesPerPixel = 1; bytesPerPixel <= 4; ++bytesPerPixel) {
        SCOPED_TRACE(bytesPerPixel);
        const std::int32_t row = v.width * bytesPerPixel;
        // The row rounded up to a multiple of 4, plus 4 more, so every size has padding: rows of
        // 29, 58, 87 and 116 bytes get strides of 36, 64, 92 and 120.
        const std::int32_t stride = (row + 3) / 4 * 4 + 4;
        std::vector<std::uint8_t> packed(row * v.height);
        std::vector<std::uint8_t> padded(stride * v.height, 0xEE);
        const std::int32_t packedCount =
            RenderJuliaFrame(packed.data(), v.width, v.height, bytesPerPixel, v.limit, v.centreRe, v.centreIm,
                             v.halfWidth, v.halfHeight, v.cRe, v.cIm, &marked);
        const std::int32_t paddedCount =
            RenderJuliaFrameAtStride(padded.data(), stride, v.width, v.height, bytesPerPixel, v.limit, v.centreRe,
                                     v.centreIm, v.halfWidth, v.halfHeight, v.cRe, v.cIm, &marked);
        EXPECT_EQ(packedCount, paddedCount);
        for (std::int32_t i = 0; i < v.height; ++i) {
            // Row i starts at a different offset in each buffer, so the rows are compared one at a
            // time.
            ASSERT_EQ(0, std::memcmp(&padded[i * stride], &packed[i * row], row)) << "row " << i;
            for (std::int32_t k = row; k < stride; ++k) ASSERT_EQ(padded[i * stride + k], 0xEE) << "row " << i;
        }
    }
}

TEST(RenderJuliaRows, HighestIndexIsBelowTheTop) {
    // With limit L an escaping point reaches at most 255 * (L - 1) / L; 255 never occurs.
    const View v = kSpread;
    // The bounds for these limits are 0, 127, 254, 254 and 254; at limit 1 an escaping point can
    // only have n = 0.
    for (std::int32_t limit : {1, 2, 255, 256, 512}) {
        std::vector<std::uint8_t> indices(v.width * v.height);
        RenderJuliaRows(indices.data(), v.width, v.height, limit, v.centreRe, v.centreIm, v.halfWidth, v.halfHeight,
                        v.cRe, v.cIm);
        for (std::uint8_t index : indices) EXPECT_LE(index, 255 * (limit - 1) / limit) << "limit " << limit;
    }
}

}  // namespace
