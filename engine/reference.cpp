// reference.cpp — the reference renderers, written as the arithmetic is defined, for clarity
// rather than speed; the iteration runs in plain float arithmetic wherever that gives the same
// results, which keeps these frames about as fast as when everything was float.
#include "engine/reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/engine_options.h"
#include "engine/exact.h"

double JuliaColumnStep(double halfWidth, std::int32_t width) { return DivideExact(halfWidth, width); }

double JuliaColumnRe(std::int32_t j, std::int32_t width, double step, double centreRe) {
    // 2j - width in 64 bits, so that no width overflows it; it enters the product exactly.
    const double offset = static_cast<double>(2 * static_cast<std::int64_t>(j) - width);
    return AddExact(MultiplyExact(step, offset), centreRe);
}

double JuliaRowIm(std::int32_t i, std::int32_t height, double halfHeight, double centreIm) {
    const double offset = static_cast<double>(2 * static_cast<std::int64_t>(i) - height);
    return AddExact(MultiplyExact(DivideExact(offset, height), halfHeight), centreIm);
}

namespace {

// The iteration from z = (x, y) after n iterations, every result by the rule: the definition of
// the escape count. Only c may have more than 24 significant bits.
//
// One shortcut, which changes no count: with |cRe|, |cIm| <= 1/8 the square |x|, |y| <= 1/4 maps
// into itself (rounding is monotonic and 1/16, 1/8, 3/16 and 1/4 are exact: |x'| <= 1/16 + 1/8,
// |y'| <= 2/16 + 1/8) and none of its points escapes (xx + yy <= 1/8), so an orbit that enters
// it gets the limit. Without it every orbit of a c near 0 would go on through values below
// 2^-1022, where the processor is slowest.
std::int32_t EscapeByRule(double x, double y, std::int32_t n, std::int32_t limit, double cRe, double cIm) {
    const bool nearZero = std::fabs(cRe) <= 0.125 && std::fabs(cIm) <= 0.125;
    for (; n < limit; ++n) {
        if (nearZero && std::fabs(x) <= 0.25 && std::fabs(y) <= 0.25) return limit;
        const double xx = Multiply24(x, x);
        const double yy = Multiply24(y, y);
        const double s = Add24(Add24(xx, yy), -4.0);
        const double p = Multiply24(x, Add24(y, y));
        const double nextX = AddExact(Add24(xx, -yy), cRe);
        const double nextY = AddExact(p, cIm);
        if (!std::signbit(s)) break;  // escaped: the update of this iteration is dropped
        x = nextX;
        y = nextY;
    }
    return n;
}

// The same iteration in float arithmetic for as long as that gives the rule's results: floats
// in, products 0 or above 2^-126, and a sum of floats below 2^-126 is exact. With a part of c
// that is no float the sums with c are rounded to odd first and must come out normal floats.
// Returns the count, or -1 - n where the rule takes over after n iterations from z = (*x, *y).
template <bool FLOAT_C>
std::int32_t EscapeInFloats(float* x, float* y, std::int32_t n, std::int32_t limit, double cRe, double cIm) {
    const float cr = FLOAT_C ? static_cast<float>(cRe) : 0.0f, ci = FLOAT_C ? static_cast<float>(cIm) : 0.0f;
    float zx = *x, zy = *y;
    for (; n < limit; ++n) {
        const float xx = zx * zx;
        const float yy = zy * zy;
        // Squares above 2^-126 are exact roundings, and then |2xy| > 2^-125 too; a part that is 0
        // makes its square and p exactly 0.
        if (std::min(xx, yy) <= 0x1p-126f && ((xx <= 0x1p-126f && zx != 0.0f) || (yy <= 0x1p-126f && zy != 0.0f)))
            break;
        const float s = (xx + yy) + -4.0f;
        const float p = zx * (zy + zy);
        float nextX, nextY;
        if (FLOAT_C) {
            nextX = (xx - yy) + cr;
            nextY = p + ci;
        } else {
            // Rounded to odd, then to float: the rule's result wherever that is a normal float.
            nextX = static_cast<float>(exact_detail::OddSum(xx - yy, cRe));
            nextY = static_cast<float>(exact_detail::OddSum(p, cIm));
            if (!IsNormalFloat(nextX) || !IsNormalFloat(nextY)) break;
        }
        if (!std::signbit(s)) return n;
        zx = nextX;
        zy = nextY;
    }
    if (n == limit) return n;
    *x = zx;
    *y = zy;
    return -1 - n;
}

}  // namespace

std::int32_t JuliaEscapeFrom(double x0, double y0, std::int32_t done, std::int32_t limit, JuliaC c) {
    const double cRe = c.re, cIm = c.im;
    if (!IsFloat(x0) || !IsFloat(y0)) return EscapeByRule(x0, y0, done, limit, cRe, cIm);
    float x = static_cast<float>(x0), y = static_cast<float>(y0);
    const std::int32_t n = IsFloat(cRe) && IsFloat(cIm) ? EscapeInFloats<true>(&x, &y, done, limit, cRe, cIm)
                                                        : EscapeInFloats<false>(&x, &y, done, limit, cRe, cIm);
    return n >= 0 ? n : EscapeByRule(x, y, -1 - n, limit, cRe, cIm);
}

std::int32_t JuliaEscapeCount(double x0, double y0, std::int32_t limit, JuliaC c) {
    return JuliaEscapeFrom(x0, y0, 0, limit, c);
}

std::int32_t ReferenceJuliaFrame(const FrameBuffer& frame, std::int32_t limit, const JuliaView& view, JuliaC c,
                                 const ColourTable* table) {
    const double step = JuliaColumnStep(view.halfWidth, frame.width);
    if (frame.height < 1) return 0;
    std::uint32_t neverEscaped = 0;
    const EngineProgress report = GetEngineProgress();
    for (std::int32_t i = 0; i < frame.height; ++i) {
        const double y0 = JuliaRowIm(i, frame.height, view.halfHeight, view.centreIm);
        std::uint8_t* pixel = frame.bits + static_cast<std::ptrdiff_t>(i) * frame.stride;
        for (std::int32_t j = 0; j < frame.width; ++j) {
            const double x0 = JuliaColumnRe(j, frame.width, step, view.centreRe);
            const std::int32_t n = JuliaEscapeCount(x0, y0, limit, c);
            if (n == limit) ++neverEscaped;
            std::memcpy(pixel, table->entry[JuliaColourIndex(n, limit)], static_cast<std::size_t>(frame.bytesPerPixel));
            pixel += frame.bytesPerPixel;
        }
        if (report) report(i + 1, frame.height);
    }
    return static_cast<std::int32_t>(neverEscaped);
}

std::int32_t ReferenceJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                                const JuliaView& view, JuliaC c) {
    const double step = JuliaColumnStep(view.halfWidth, width);
    std::uint32_t sum = static_cast<std::uint32_t>(width);
    const EngineProgress report = GetEngineProgress();
    for (std::int32_t i = 0; i < rows; ++i) {
        const double y0 = JuliaRowIm(i, rows, view.halfHeight, view.centreIm);
        for (std::int32_t j = 0; j < width; ++j) {
            const std::int32_t n = JuliaEscapeCount(JuliaColumnRe(j, width, step, view.centreRe), y0, limit, c);
            *pixels++ = static_cast<std::uint8_t>(JuliaColourIndex(n, limit));
            sum += static_cast<std::uint32_t>(n);
        }
        if (report) report(i + 1, rows);
    }
    return static_cast<std::int32_t>(sum);
}
