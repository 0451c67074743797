// exact.h — single-precision arithmetic on operands that are not both floats.
//
// Every operation of the renderers is rounded once, to nearest with ties to even, to a 24-bit
// significand, from the exact result of its operands; integers and doubles enter with their full
// value. Where both operands are floats the plain float operation is exactly that. Where one is a
// double that is not a float (or an integer beyond 2^24), the helpers below compute in double,
// recover the exact error of the double result (TwoSum, Dekker's split product, the exact
// remainder of a quotient), round to odd at 53 bits and only then round to float: rounding to
// odd first keeps the second rounding from ever meeting a false tie.
//
// Range: the result is exact whenever the operands and the exact result are zero or have
// magnitudes between 2^-900 and 2^900 (so everything within 1e-30 to 1e30). Outside it the error
// term may overflow or underflow in double; the result is then the double result rounded to
// float, which can be one float step off. An infinite or NaN double result is rounded as it is.
// No floating-point mode is touched: this assumes the default rounding to nearest and IEEE
// doubles and floats with no excess precision (SSE2 on x86).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace exact_detail {

// The value head + tail, where head is that value rounded to nearest double and tail the exact
// rest, rounded to odd at 53 bits: head itself when exact or already odd, otherwise its odd
// neighbour on the side of tail. (A head of 0 with a tail is an underflow, which float rounds to
// 0 anyway.)
inline double RoundToOdd(double head, double tail) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(head);
    if (tail == 0.0 || head == 0.0 || (bits & 1u) != 0) return head;
    if (std::signbit(head) == std::signbit(tail))
        ++bits;  // one step up in magnitude
    else
        --bits;  // one step down; from a power of two this lands on the finer binade below
    return std::bit_cast<double>(bits);
}

// Dekker's product: a * b == product + error exactly (no fused multiply-add needed).
inline void SplitDouble(double value, double* high, double* low) {
    const double scaled = 134217729.0 * value;  // 2^27 + 1
    *high = scaled - (scaled - value);
    *low = value - *high;
}

inline double ProductError(double a, double b, double product) {
    double aHigh, aLow, bHigh, bLow;
    SplitDouble(a, &aHigh, &aLow);
    SplitDouble(b, &bHigh, &bLow);
    return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

inline bool IsFloat(double value) { return static_cast<double>(static_cast<float>(value)) == value; }

}  // namespace exact_detail

// a + b rounded once to float.
inline float AddExact(float a, double b) {
    if (exact_detail::IsFloat(b)) return a + static_cast<float>(b);
    const double sum = a + b;
    if (!std::isfinite(sum)) return static_cast<float>(sum);
    const double bPart = sum - a;  // TwoSum: the exact error of the double sum
    const double error = (a - (sum - bPart)) + (b - bPart);
    return static_cast<float>(exact_detail::RoundToOdd(sum, error));
}

// a * b rounded once to float; an integer factor enters as its (exact) double.
inline float MultiplyExact(float a, double b) {
    if (exact_detail::IsFloat(b)) return a * static_cast<float>(b);
    const double product = a * b;
    if (!std::isfinite(product)) return static_cast<float>(product);
    return static_cast<float>(exact_detail::RoundToOdd(product, exact_detail::ProductError(a, b, product)));
}

// a / b rounded once to float, for an integer (or double) numerator and an integer divisor.
inline float DivideExact(double a, std::int32_t b) {
    const double divisor = b;
    if (exact_detail::IsFloat(a) && exact_detail::IsFloat(divisor))
        return static_cast<float>(a) / static_cast<float>(divisor);
    const double quotient = a / divisor;
    if (!std::isfinite(quotient)) return static_cast<float>(quotient);
    // The remainder a - quotient * b is a double, and exactly this: the product is recovered
    // exactly and a - product cancels exactly (they lie within a factor 2 of each other).
    const double product = quotient * divisor;
    const double remainder = (a - product) - exact_detail::ProductError(quotient, divisor, product);
    // a / b - quotient has the sign of remainder / b.
    return static_cast<float>(exact_detail::RoundToOdd(quotient, b < 0 ? -remainder : remainder));
}
