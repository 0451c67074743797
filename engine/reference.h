// reference.h — the reference renderers: the grid, the iteration and the colours, step by step.
//
// These are the definition of every pixel, count and sum the renderers produce; faster kernels
// must agree with them bit for bit. Every operation is rounded once to single precision (see
// exact.h): integers and doubles enter with their full value, intermediate values are floats.
#pragma once

#include <cstdint>

#include "engine/colour_table.h"

// The column spacing halfWidth / width.
float JuliaColumnStep(double halfWidth, std::int32_t width);

// Column j lies at (2j - width) * step + centreRe: the product, then the sum.
float JuliaColumnRe(std::int32_t j, std::int32_t width, float step, double centreRe);

// Row i of `height` lies at ((2i - height) / height) * halfHeight + centreIm: the quotient, the
// product, then the sum. Rows divide before they multiply, unlike columns.
float JuliaRowIm(std::int32_t i, std::int32_t height, double halfHeight, double centreIm);

// The escape count of z0 = (x0, y0): the index of the first of z0 .. z(limit-1) whose rounded
// x^2 + y^2 is at least 4 (the sign of (xx + yy) + (-4) decides), or `limit` if there is none.
std::int32_t JuliaEscapeCount(float x0, float y0, double cRe, double cIm, std::int32_t limit);

// 0 for n = limit, else 255 * n / limit truncated (in 64 bits: no overflow for any limit).
inline std::int32_t JuliaColourIndex(std::int32_t n, std::int32_t limit) {
    return n == limit ? 0 : static_cast<std::int32_t>(255 * static_cast<std::int64_t>(n) / limit);
}

// One frame into rows `stride` bytes apart; each pixel receives the first bytesPerPixel bytes of
// its table entry and nothing else is written. Returns the number of pixels that never escaped.
std::int32_t ReferenceJuliaFrame(std::uint8_t* bits, std::int32_t stride, std::int32_t width, std::int32_t height,
                                 std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                                 double halfWidth, double halfHeight, double cRe, double cIm,
                                 const ColourTable* table);

// `rows` rows of `width` colour indices, back to back. Returns width plus the sum of every
// pixel's escape count, wrapping modulo 2^32 like the 32-bit word it is.
std::int32_t ReferenceJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                                double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                                double cIm);
