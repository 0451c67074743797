// escape_kernel_sums.h — what both escape-count loops share (escape_kernel_refill.h and
// escape_kernel_blocks.h): c's parts added in double lanes with their ties settled, NaN lanes, and
// the test of the interior squares. Included by exactly the kernel files, after their vector
// traits V; internal linkage, so the instantiations never meet at link time.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/escape_kernel.h"

namespace {

constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();  // raises no flag in any operation

// Where the double sum of a float and a part of c lies halfway between two floats (its low 29
// significand bits 1000...0), rounding it again to float may break the tie the wrong way: the
// exact error of the sum (TwoSum) moves it one double step towards the exact value, which
// rounds to the right float.
constexpr std::uint64_t MIDPOINT_MASK = 0x1FFFFFFF, MIDPOINT = 0x10000000;

inline void SettleMidpoints(double* sums, const float* addends, std::int32_t count, double c) {
    for (std::int32_t k = 0; k < count; ++k) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(sums[k]);
        if ((bits & MIDPOINT_MASK) != MIDPOINT) continue;
        const double a = addends[k], sum = sums[k];
        const double cPart = sum - a;
        const double error = (a - (sum - cPart)) + (c - cPart);
        if (error == 0.0) continue;
        bits += std::signbit(sum) == std::signbit(error) ? 1 : -1;  // a midpoint is no power of two
        sums[k] = std::bit_cast<double>(bits);
    }
}

// The same for a vector's sums, low and high halves of its lanes in double lanes. Taken and
// given by value, so that the sums stay in registers on the way that finds no tie.
template <class V>
struct Sums {
    typename V::D low, high;
};

template <class V>
[[gnu::noinline]] Sums<V> SettleTies(Sums<V> sums, typename V::F addends, double c) {
    constexpr int L = V::lanes;
    alignas(64) double values[L];
    alignas(64) float floats[L];
    V::storeD(values, sums.low);
    V::storeD(values + L / 2, sums.high);
    V::store(floats, addends);
    SettleMidpoints(values, floats, L, c);
    return {V::loadD(values), V::loadD(values + L / 2)};
}

// x = re + cRe and y = im + cIm, each rounded once to float, in the lanes of `on`: a float part
// in float lanes, a double one in double lanes. The low words of every double sum are gathered
// and tested for a tie at once, both parts together; only a vector that holds one is settled.
template <class V, bool RE_D, bool IM_D>
inline __attribute__((always_inline)) void AddC(typename V::F re, typename V::F im, typename V::M on,
                                                const typename V::Constants& k, typename V::F& x, typename V::F& y) {
    Sums<V> reSums, imSums;
    if constexpr (RE_D) reSums = V::sumD(re, k.reD);
    if constexpr (IM_D) imSums = V::sumD(im, k.imD);
    bool tie = false;
    if constexpr (RE_D && IM_D)
        tie = V::anyTie(V::either(V::ties(reSums, k), V::ties(imSums, k)));
    else if constexpr (RE_D)
        tie = V::anyTie(V::ties(reSums, k));
    else if constexpr (IM_D)
        tie = V::anyTie(V::ties(imSums, k));
    if (__builtin_expect(tie, 0)) {
        if constexpr (RE_D) reSums = SettleTies<V>(reSums, re, V::first(k.reD));
        if constexpr (IM_D) imSums = SettleTies<V>(imSums, im, V::first(k.imD));
    }
    if constexpr (RE_D)
        x = V::toFloat(reSums, on);
    else
        x = V::add(re, k.re);
    if constexpr (IM_D)
        y = V::toFloat(imSums, on);
    else
        y = V::add(im, k.im);
}

template <class V>
typename V::F NaNWhere(typename V::M where, typename V::F value) {
    return V::select(where, V::set1(QUIET_NAN), value);
}

// The lanes whose z lies in one of the interior squares.
template <class V>
typename V::M Certified(typename V::F x, typename V::F y, const InteriorDisks& disks) {
    typename V::M in = V::fromLaneBits(0);
    for (std::int32_t k = 0; k < disks.count; ++k)
        in = V::orMask(in, V::withinSquare(x, y, V::set1(disks.re[k]), V::set1(disks.im[k]), V::set1(disks.half[k])));
    return in;
}

}  // namespace
