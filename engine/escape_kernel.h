// escape_kernel.h — the SIMD escape-count loops of the fast renderers.
//
// A kernel takes the real parts of `count` starting points on one row (all with the imaginary
// part y0, every one a float) and stores each point's escape count, 0 to the limit, in `counts`.
// The iteration is the renderers' own, in the same order of operations, so every count equals
// the reference's bit for bit:
//
// - both operands of every product and of xx - yy, xx + yy, y + y are floats, so the IEEE
//   single operation is the rounded exact result, as long as it is not tiny (below 2^-126) and
//   inexact: there IEEE single keeps fewer bits than the 24 the renderers round to. The kernels
//   clear the processor's underflow flag before each block of iterations and read it after (the
//   SIMD128 kernel, with no flag to read, compares magnitudes); a block that raised it is run
//   again lane by lane, and each lane that raised it is finished by the exact path
//   (JuliaEscapeFrom) from the block's start;
// - a part of c that is not a float is added in double lanes: the double sum is the exact sum
//   rounded once, and rounding it again to float gives the exact sum rounded once except where
//   the double sum lies exactly halfway between two floats; there the exact error of the double
//   sum (TwoSum) decides.
//
// A lane whose orbit enters one of the setup's disks never escapes (attracting_cycle.h) and
// gets the limit at once; so does one whose z repeats an earlier z bit for bit.
//
// EscapeCountsSse2 runs on every x86 processor with SSE2; EscapeCountsAvx2 only where
// CpuHasAvx2() says yes, EscapeCountsAvx512 only where CpuHasAvx512() does (engine_options.h):
// each file is the only one compiled for its instructions, never for fused multiply-adds. The
// browser build has EscapeCountsSimd128 alone, on WebAssembly's 4-lane vectors.
#pragma once

#include <cstdint>

#include "engine/attracting_cycle.h"

// What every call of one render shares.
struct EscapeSetup {
    float cRe, cIm;           // c's parts rounded to float: c itself where a part is a float
    double cReD, cImD;        // c's parts as given
    bool reDouble, imDouble;  // the part is no float: its sums take the double lanes
    std::int32_t limit;       // at least 1
    InteriorDisks disks;      // squares inside disks that orbits never leave (none: count 0)
};

using EscapeKernel = void (*)(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup,
                              std::int32_t* counts);

void EscapeCountsSse2(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts);
void EscapeCountsAvx2(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts);
void EscapeCountsAvx512(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts);
void EscapeCountsSimd128(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts);
