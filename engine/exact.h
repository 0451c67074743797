// exact.h — the system's arithmetic: every result rounded once to a 24-bit significand.
//
// The rule. Every addition, subtraction, multiplication and division of the grid, the iteration
// and the Explorer takes the exact value of its operands (integers and doubles enter with their
// full value) and rounds it once, to nearest with ties to even, to a 24-bit significand, with the
// exponent range of a double: values are held as doubles, and below 2^-1022 a result keeps what
// the double's subnormals can hold of those 24 bits (nothing finer than 2^-1074). Where operands
// and result are floats in float's normal range this is IEEE single arithmetic; below 2^-126 it
// is not, since a float subnormal keeps fewer than 24 bits.
//
// The x87 unit with its precision control at 24 bits rounds the same way with a wider exponent
// range; a double still holds 24 bits down to 2^-1051, so the two agree on every result whose
// exact value is at least 2^-1051 in magnitude, and differ only below (below 2^-1022 a fortiori).
// Why the counts agree all the same, for a c whose parts are 24-bit values (every c of the
// Explorer and the exports) with |cRe| >= 2^-120, and starts whose real part is 0 or at least
// 2^-145 (every grid of the program's views). Let both runs have the same z.
// - x is 0 or at least 2^-145: so is x' = (xx - yy) + cRe, being a multiple of the finer last
//   place of its two parts where they cancel. So xx = x^2 is 0 or at least 2^-290: the same in
//   both runs.
// - yy may differ only below 2^-1051. Against an xx of at least 2^-290 it lies below a quarter of
//   xx's last place, so xx + yy and xx - yy round to xx in both; against xx = 0 the test is
//   (tiny) - 4 = -4 and x' = cRe - tiny rounds to the 24-bit cRe. The test and x' agree.
// - p = x(y + y) may differ only below 2^-1051. If |cIm| >= 2^-1020, y' = p + cIm rounds to the
//   24-bit cIm in both (p is below a quarter of its last place), and y' agrees; an exact sum
//   below 2^-1051 is then impossible (it would be a multiple of cIm's last place, 2^-1043 or
//   coarser). So with |cIm| >= 2^-1020 both runs stay the same for ever: every count agrees.
// - With |cIm| < 2^-1020 (0 included, a real c) the runs can part in y, and only once y is below
//   2^-1019 in both. While y stays below 2^-158 in both, yy is below 2^-315 and the two points
//   above still hold: x and the test agree whatever the y of each run. Each iteration multiplies
//   y by at most |2x| < 4 (|x| < 2 before the escape) and adds cIm, so y needs more than 429
//   iterations to climb from 2^-1019 to 2^-158: every count up to a limit of 429 agrees, the
//   Explorer's 256 among them. Beyond it a point whose y shrank below 2^-1051 and grew back can
//   differ: for c = (-1.798828125, 2^-1074), the Explorer's c at rest on the middle row, 16 of
//   256 x 192 pixels do at limit 5000 (the S export's middle row agrees up to limit 1600).
// Not covered: a |cRe| below 2^-120 (the pointer on the zero column; the x87 test checks the c
// this comes to rest at), and a double c of more than 24 bits on a tie of the 24-bit grid, where
// a tiny addend decides the tie on the unit and not under the rule.
//
// Sums recover the exact error of the double sum (TwoSum), products that of the double product
// (Dekker's split product), quotients the exact remainder; the double result is then rounded to
// odd at 53 bits and only then to 24 bits: rounding to odd first keeps the second rounding from
// ever meeting a false tie. Where the error would underflow, the factors are first scaled into
// [0.5, 1) exactly and the exponent is put back after rounding.
//
// No floating-point mode is touched and no fused multiply-add is used: this assumes the default
// rounding to nearest, IEEE doubles and no excess precision (SSE2 on x86, -ffp-contract=off).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace exact_detail {

// The value head + tail, where head is that value rounded to nearest double and tail the exact
// rest, rounded to odd at 53 bits: head itself when exact or already odd, otherwise its odd
// neighbour on the side of tail. head is normal or tail is 0.
inline double RoundToOdd(double head, double tail) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(head);
    if (tail == 0.0 || (bits & 1u) != 0) return head;
    if (std::signbit(head) == std::signbit(tail))
        ++bits;  // one step up in magnitude
    else
        --bits;  // one step down; from a power of two this lands on the finer binade below
    return std::bit_cast<double>(bits);
}

// A normal double (or an infinity) rounded to 24 significant bits, to nearest with ties to even,
// on its bit pattern: the low 29 of its 52 stored bits go, a carry moving into the exponent (up
// to infinity past the largest 24-bit value).
inline double RoundNormal24(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t half = (std::uint64_t{1} << 28) - 1 + ((bits >> 29) & 1);
    return std::bit_cast<double>((bits + half) & ~((std::uint64_t{1} << 29) - 1));
}

// value * 2^scale, rounded once: a plain product where a normal double holds 2^scale.
inline double Scale(double value, int scale) {
    if (scale < -1022 || scale > 1023) return std::ldexp(value, scale);
    return value * std::bit_cast<double>(static_cast<std::uint64_t>(scale + 1023) << 52);
}

// odd * 2^scale by the rule, where odd is normal and rounded to odd at 53 bits.
inline double ScaleRounded(double odd, int scale) {
    // Down to 2^-1051 a 24-bit value's last place is 2^-1074 or coarser: the double holds it.
    const int exponent = static_cast<int>((std::bit_cast<std::uint64_t>(odd) >> 52) & 0x7FF) - 1023;
    if (exponent + scale >= -1051) return Scale(RoundNormal24(odd), scale);
    // Below, the double's own subnormal grid is the coarser one: the scaling rounds to it, once.
    return Scale(odd, scale);
}

// Dekker's product: a * b == product + error exactly (no fused multiply-add needed), when
// neither the split overflows nor the error underflows.
inline void SplitDouble(double value, double* high, double* low) {
    const double scaled = 134217729.0 * value;  // 2^27 + 1
    *high = scaled - (scaled - value);
    *low = value - *high;
}

// Where Dekker's split of a normal double cannot overflow.
inline bool InSplitRange(double value) { return std::fabs(value) >= 0x1p-1022 && std::fabs(value) < 0x1p995; }

inline double ProductError(double a, double b, double product) {
    double aHigh, aLow, bHigh, bLow;
    SplitDouble(a, &aHigh, &aLow);
    SplitDouble(b, &bHigh, &bLow);
    return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// a / b rounded to odd at 53 bits. The remainder a - quotient * b is a double, and exactly this:
// the product is recovered exactly and a - product cancels exactly (they lie within a factor 2
// of each other).
inline double OddQuotient(double a, double divisor) {
    const double quotient = a / divisor;
    const double product = quotient * divisor;
    const double remainder = (a - product) - ProductError(quotient, divisor, product);
    // a / b - quotient has the sign of remainder / b.
    return RoundToOdd(quotient, divisor < 0 ? -remainder : remainder);
}

// a + b rounded to odd at 53 bits (an infinity as it is). A sum below 2^-1021 is exact (its
// operands cancel or are both that small), so the round to odd of an inexact sum stays normal.
inline double OddSum(double a, double b) {
    const double sum = a + b;
    if (!std::isfinite(sum)) return sum;
    const double bPart = sum - a;  // TwoSum: the exact error of the double sum, underflow or not
    return RoundToOdd(sum, (a - (sum - bPart)) + (b - bPart));
}

}  // namespace exact_detail

// Whether a float holds this double exactly.
inline bool IsFloat(double value) { return static_cast<double>(static_cast<float>(value)) == value; }

// A float above 2^-126 and finite, where a float operation's result is the rule's: 2^-126 itself
// may come from below, where the rule keeps a finer last place.
inline bool IsNormalFloat(float value) { return std::fabs(value) > 0x1p-126f && std::fabs(value) <= 0x1.fffffep127f; }

// A double rounded by the rule.
inline double Round24(double value) {
    if (!(std::fabs(value) < 0x1p-1022)) return exact_detail::RoundNormal24(value);
    // A subnormal scaled up is normal; the 24 bits kept lie on the double's grid once scaled back.
    return exact_detail::RoundNormal24(value * 0x1p64) * 0x1p-64;
}

// a + b by the rule, for any doubles. Two floats take the float sum, exact where it is not
// normal, unless it overflows.
inline double AddExact(double a, double b) {
    if (IsFloat(a) && IsFloat(b)) {
        const float sum = static_cast<float>(a) + static_cast<float>(b);
        if (std::isfinite(sum)) return sum;
    }
    return Round24(exact_detail::OddSum(a, b));
}

// a * b by the rule, for any doubles (an integer factor enters as its exact double). Two floats
// take the float product where it is a normal float.
inline double MultiplyExact(double a, double b) {
    if (IsFloat(a) && IsFloat(b)) {
        const float product = static_cast<float>(a) * static_cast<float>(b);
        if (IsNormalFloat(product)) return product;
    }
    const double product = a * b;
    // 0 here is an exact zero or a product of at most 2^-1075, which rounds to 0 either way.
    if (!std::isfinite(product) || product == 0.0) return product;
    if (std::fabs(product) >= 0x1p-968 && exact_detail::InSplitRange(a) && exact_detail::InSplitRange(b))
        return exact_detail::RoundNormal24(
            exact_detail::RoundToOdd(product, exact_detail::ProductError(a, b, product)));
    int aExponent, bExponent;
    const double aScaled = std::frexp(a, &aExponent), bScaled = std::frexp(b, &bExponent);
    const double scaled = aScaled * bScaled;
    return exact_detail::ScaleRounded(
        exact_detail::RoundToOdd(scaled, exact_detail::ProductError(aScaled, bScaled, scaled)), aExponent + bExponent);
}

// a * b by the rule, for a and b with 24-bit significands (the iteration's products): their
// exact product has at most 48 bits, so the double product is exact wherever it is normal, and
// so is the product with the smaller factor (below 2^-511 then) scaled up by 2^600. The factors
// are looked at first, so that no product underflows on the way (a slow path in the processor).
inline double Multiply24(double a, double b) {
    if (std::fabs(a) >= 0x1p-511 && std::fabs(b) >= 0x1p-511) return exact_detail::RoundNormal24(a * b);
    if (a == 0.0 || b == 0.0) return a * b;
    const bool aSmaller = std::fabs(a) < std::fabs(b);
    const double scaled = (aSmaller ? a * 0x1p600 : a) * (aSmaller ? b : b * 0x1p600);
    if (!std::isfinite(scaled)) return MultiplyExact(a, b);
    // At most 2^-1075 unscaled: 0, half of the smallest double being a tie to the even 0.
    if (std::fabs(scaled) <= 0x1p-475) return std::copysign(0.0, scaled);
    return exact_detail::ScaleRounded(scaled, -600);
}

// a + b by the rule, for a and b with 24-bit significands (the iteration's sums). Where the
// double sum is inexact the smaller operand lies below 2^-5 of the larger one's last place, so
// the exact and the double sum both round to the larger operand; below 2^-1021 it is exact.
inline double Add24(double a, double b) { return Round24(a + b); }

// a / b by the rule, for a double (or integer) numerator and an integer divisor.
inline double DivideExact(double a, std::int32_t b) {
    const double divisor = b;
    const double quotient = a / divisor;
    if (!std::isfinite(quotient) || quotient == 0.0) return quotient;
    if (std::fabs(quotient) >= 0x1p-968 && exact_detail::InSplitRange(a))
        return exact_detail::RoundNormal24(exact_detail::OddQuotient(a, divisor));
    int exponent;
    const double scaled = std::frexp(a, &exponent);  // quotient at least 2^-32: nothing underflows
    return exact_detail::ScaleRounded(exact_detail::OddQuotient(scaled, divisor), exponent);
}
