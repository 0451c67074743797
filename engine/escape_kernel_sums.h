// escape_kernel_sums.h — what both escape-count loops share (escape_kernel_refill.h and
// escape_kernel_blocks.h): c's parts added in double lanes with their ties noted, NaN lanes, and
// the test of the interior squares. Included by exactly the kernel files, after their vector
// traits V; internal linkage, so the instantiations never meet at link time.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/escape_kernel.h"

namespace {

constexpr float QUIET_NAN = std::numeric_limits<float>::quiet_NaN();  // raises no flag in any operation

// Where the double sum of a float and a part of c lies halfway between two floats (its low 29
// significand bits 1000...0), rounding it again to float may break the tie the wrong way. Such a
// lane counts as one with a tiny result: its item, or the lane alone, goes the exact way.
constexpr std::uint64_t MIDPOINT_MASK = 0x1FFFFFFF, MIDPOINT = 0x10000000;

// A vector's double sums, the low and high halves of its lanes in double lanes.
template <class V>
struct Sums {
    typename V::D low, high;
};

// x = re + cRe and y = im + cIm, each rounded once to float, in the lanes of `on`: a float part
// in float lanes, a double one in double lanes. The low words of every double sum are gathered
// and tested for a tie at once, both parts together, and the lanes of `on` with one go to
// V::noteTies: no branch in the step, which kept the packs' state in memory.
template <class V, bool RE_D, bool IM_D>
inline __attribute__((always_inline)) void AddC(typename V::F re, typename V::F im, typename V::M on,
                                                const typename V::Constants& k, typename V::F& x, typename V::F& y,
                                                typename V::Tiny& tiny) {
    Sums<V> reSums, imSums;
    if constexpr (RE_D) reSums = V::sumD(re, k.reD);
    if constexpr (IM_D) imSums = V::sumD(im, k.imD);
    if constexpr (RE_D && IM_D)
        V::noteTies(tiny, on, V::either(V::ties(reSums, k), V::ties(imSums, k)));
    else if constexpr (RE_D)
        V::noteTies(tiny, on, V::ties(reSums, k));
    else if constexpr (IM_D)
        V::noteTies(tiny, on, V::ties(imSums, k));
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
