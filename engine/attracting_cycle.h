// attracting_cycle.h — squares around the attracting cycle of z <- z^2 + c that the renderers'
// iteration, rounding included, never leaves: an orbit found in one of them never escapes.
//
// Where c has an attracting cycle (the main cardioid: a fixed point; its bulbs: cycles of small
// period), the interior points of the Julia set fall into it, and without this they would run
// to the limit. Each square is tested on the lane's float z as it stands, with no product (so
// the test itself never underflows).
#pragma once

#include <cstdint>

constexpr std::int32_t INTERIOR_MAX_PERIOD = 6;

struct InteriorDisks {
    std::int32_t count;  // 0 when c has no attracting cycle this finds, else the cycle's period
    // A z with |x - re[k]| <= half[k] and |y - im[k]| <= half[k] (each difference rounded to
    // float) lies in disk k, whose orbit stays in the disks for ever.
    float re[INTERIOR_MAX_PERIOD], im[INTERIOR_MAX_PERIOD], half[INTERIOR_MAX_PERIOD];
};

// The squares for c = (cRe, cIm), which the iteration adds with one rounding per part.
InteriorDisks FindInteriorDisks(double cRe, double cIm);
