// escape_kernel.h — the SIMD escape-count loops of the fast renderers.
//
// A kernel takes an item of pixels, `rows` rows of `width` columns, pixel (r, k) starting at
// x0[k] + i y0[r] (every one a float), and leaves each pixel's escape count, 0 to the limit, in
// a log of (r << 16 | k, count) pairs, in the order the pixels finish. The iteration is the
// renderers' own, in the same order of operations, so every count equals the reference's bit for
// bit:
//
// - both operands of every product and of xx - yy, xx + yy, y + y are floats, so the IEEE
//   single operation is the rounded exact result, as long as it is not tiny (below 2^-126) and
//   inexact: there IEEE single keeps fewer bits than the 24 the renderers round to. The kernels
//   clear the processor's underflow flag before an item (the block kernels: a row) and read it
//   after (the SIMD128 kernel, with no flag to read, compares magnitudes); an item or row that
//   raised it is counted again the careful way, reading the flag after every round of iterations,
//   and the lanes of a round that raised it are finished by the exact path (JuliaEscapeFrom);
// - a part of c that is not a float is added in double lanes: the double sum is the exact sum
//   rounded once, and rounding it again to float gives the exact sum rounded once except where
//   the double sum lies exactly halfway between two floats; there the exact error of the double
//   sum (TwoSum) decides.
//
// A lane whose orbit enters one of the setup's disks never escapes (attracting_cycle.h) and
// gets the limit at once; so does one whose z repeats an earlier z bit for bit.
//
// EscapeCountsSse2 runs on every x86 processor with SSE2; EscapeCountsAvx2 only where
// CpuHasAvx2() says yes, EscapeCountsAvx512 only where CpuHasAvx512() does (engine_options.h).
// Each file is the only one compiled for its instructions; none is compiled to fuse a product
// and a sum (-ffp-contract=off everywhere, and -mno-fma where the compiler allows it). The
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

// Floats readable past the end of x0, and entries writable past the end of the log's pixels:
// kernels load and store whole vectors.
constexpr std::int32_t ESCAPE_PAD = 16;
// Columns of one item at most: the log's index keeps the column in its low 16 bits.
constexpr std::int32_t ESCAPE_COLUMNS_MAX = 1 << 16;

// Where a kernel leaves its pixels: `size` pairs so far, index[k] = r << 16 | column.
struct EscapeLog {
    std::int32_t* index;
    std::int32_t* count;
    std::int32_t size;
};

using EscapeKernel = void (*)(const float* x0, std::int32_t width, const float* y0, std::int32_t rows,
                              const EscapeSetup& setup, EscapeLog& log);

void EscapeCountsSse2(const float* x0, std::int32_t width, const float* y0, std::int32_t rows, const EscapeSetup& setup,
                      EscapeLog& log);
void EscapeCountsAvx2(const float* x0, std::int32_t width, const float* y0, std::int32_t rows, const EscapeSetup& setup,
                      EscapeLog& log);
void EscapeCountsAvx512(const float* x0, std::int32_t width, const float* y0, std::int32_t rows,
                        const EscapeSetup& setup, EscapeLog& log);
void EscapeCountsSimd128(const float* x0, std::int32_t width, const float* y0, std::int32_t rows,
                         const EscapeSetup& setup, EscapeLog& log);
