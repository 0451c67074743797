// reference.h — the reference renderers: the grid, the iteration and the colours, step by step.
//
// These are the definition of every pixel, count and sum the renderers produce; faster kernels
// must agree with them bit for bit. Every operation follows the rule of exact.h: rounded once to
// a 24-bit significand at a double's exponent range, integers and doubles entering with their
// full value. The grid values and the iterates are doubles with 24-bit significands; such a value
// is a float exactly when it lies in float's normal range or is 0 or an exact float subnormal.
#pragma once

#include <cstdint>

#include "engine/colour_table.h"
#include "engine/render_records.h"

// The column spacing halfWidth / width.
double JuliaColumnStep(double halfWidth, std::int32_t width);

// Column j lies at (2j - width) * step + centreRe: the product, then the sum.
double JuliaColumnRe(std::int32_t j, std::int32_t width, double step, double centreRe);

// Row i of `height` lies at ((2i - height) / height) * halfHeight + centreIm: the quotient, the
// product, then the sum. Rows divide before they multiply, unlike columns.
double JuliaRowIm(std::int32_t i, std::int32_t height, double halfHeight, double centreIm);

// The iteration continued from z = (x, y), reached after `done` iterations that did not escape
// (0 <= done <= limit): the index n of the first iterate from there on whose rounded x^2 + y^2
// is at least 4 (the sign of (xx + yy) + (-4) decides), or `limit` if there is none before it.
std::int32_t JuliaEscapeFrom(double x, double y, std::int32_t done, std::int32_t limit, JuliaC c);

// The escape count of z0 = (x0, y0): JuliaEscapeFrom(x0, y0, 0, limit, c).
std::int32_t JuliaEscapeCount(double x0, double y0, std::int32_t limit, JuliaC c);

// 0 for n = limit, else 255 * n / limit truncated (in 64 bits: no overflow for any limit).
inline std::int32_t JuliaColourIndex(std::int32_t n, std::int32_t limit) {
    return n == limit ? 0 : static_cast<std::int32_t>(255 * static_cast<std::int64_t>(n) / limit);
}

// One frame; each pixel receives the first bytesPerPixel bytes of its table entry and nothing
// else is written. Returns the number of pixels that never escaped.
std::int32_t ReferenceJuliaFrame(const FrameBuffer& frame, std::int32_t limit, const JuliaView& view, JuliaC c,
                                 const ColourTable* table);

// `rows` rows of `width` colour indices, back to back. Returns width plus the sum of every
// pixel's escape count, wrapping modulo 2^32 like the 32-bit word it is.
std::int32_t ReferenceJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                                const JuliaView& view, JuliaC c);
