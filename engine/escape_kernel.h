// escape_kernel.h — the SIMD escape-count loops of the fast renderers.
//
// A kernel takes the real parts of `count` starting points on one row (all with the imaginary
// part y0) and stores each point's escape count, 0 to `limit`, in `counts`. The iteration is the
// renderers' own, in single precision and in the same order of operations, so every count equals
// the reference's bit for bit. c must be a float here; `limit` at least 1.
//
// EscapeCountsSse2 runs on every x86 processor with SSE2; EscapeCountsAvx2 only where
// CpuHasAvx2() (engine_options.h) says yes: its file is the only one compiled for AVX2. The
// browser build has EscapeCountsSimd128 alone, on WebAssembly's 4-lane vectors.
#pragma once

#include <cstdint>

using EscapeKernel = void (*)(const float* x0, std::int32_t count, float y0, float cRe, float cIm,
                              std::int32_t limit, std::int32_t* counts);

void EscapeCountsSse2(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                      std::int32_t* counts);
void EscapeCountsAvx2(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                      std::int32_t* counts);
void EscapeCountsSimd128(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                         std::int32_t* counts);
