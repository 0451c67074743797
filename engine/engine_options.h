// engine_options.h — which renderer runs behind RenderJuliaFrame and RenderJuliaRows, on how
// many threads, with which vector instructions.
//
// The fast renderer is the default and gives the reference's pixels, counts and sums bit for
// bit; the reference stays selectable as the definition, for tests and benchmarks. Settings are
// process-wide and are changed between renders, from the thread that renders.
#pragma once

#include <cstdint>

#include "engine/escape_kernel.h"

enum : std::int32_t {
    ENGINE_RENDERER_REFERENCE = 0,
    ENGINE_RENDERER_FAST = 1,
};

enum : std::int32_t {
    ENGINE_SIMD_AUTO = 0,  // the widest the processor has
    ENGINE_SIMD_SSE2 = 1,
    ENGINE_SIMD_AVX2 = 2,
    ENGINE_SIMD_AVX512 = 3,
    ENGINE_SIMD_SIMD128 = 4,  // WebAssembly: the one level of the browser build
};

void SetEngineRenderer(std::int32_t renderer);
std::int32_t GetEngineRenderer();

// Told as a render goes on, on the thread that renders, after each block of rows: `done` of the
// `total` rows it computes (a view centred on 0 computes about half of its rows); a render's
// last call has done == total. Null, the default: nobody is told.
using EngineProgress = void (*)(std::int32_t done, std::int32_t total);
void SetEngineProgress(EngineProgress report);
EngineProgress GetEngineProgress();

// Threads that render, the calling one included; 1 starts no worker. 0 restores the default:
// the environment variable RARIDIZE_THREADS when it holds a whole number from 1 on, else the
// number of processors. Values above ENGINE_MAX_THREADS are taken as ENGINE_MAX_THREADS.
constexpr std::int32_t ENGINE_MAX_THREADS = 256;
void SetEngineThreads(std::int32_t threads);
std::int32_t GetEngineThreads();

// The vector levels, narrowest first, the x86 ones then WebAssembly's: each one's setting, name
// (as julia-render takes and prints it), kernel and lanes, and whether this build and processor
// run it (the kernel is null where the build has none). Options, names, the fast renderer, the
// benchmarks and the tests all go through this list.
struct EngineVectorLevel {
    std::int32_t simd;
    const char* name;
    EscapeKernel kernel;
    std::int32_t lanes;
    bool (*present)();
};
constexpr std::int32_t ENGINE_VECTOR_LEVELS = 4;
const EngineVectorLevel* GetEngineVectorLevels();  // ENGINE_VECTOR_LEVELS entries
// The entry of `simd`, or null for ENGINE_SIMD_AUTO and unknown values.
const EngineVectorLevel* FindEngineVectorLevel(std::int32_t simd);

// Forces a vector level, or ENGINE_SIMD_AUTO. Returns -1 when set, 0 (and changes nothing) when
// the level is unknown or the processor lacks it.
std::int32_t SetEngineSimd(std::int32_t simd);
// The level the fast renderer runs with now: ENGINE_SIMD_SSE2, ENGINE_SIMD_AVX2 or
// ENGINE_SIMD_AVX512 on x86, ENGINE_SIMD_SIMD128 in WebAssembly.
std::int32_t GetEngineSimd();

// True when the processor has the instructions the kernels use (AVX2; AVX-512 F and DQ: the
// kernel uses no byte or word lanes and only 512-bit vectors, so neither BW nor VL) and the
// operating system saves the registers they use (XCR0: the AVX state, and for AVX-512 the mask
// registers and all 32 ZMM registers).
bool CpuHasAvx2();
bool CpuHasAvx512();

// Names as julia-render takes and prints them: "reference", "fast"; "auto", "sse2", "avx2",
// "avx512", "simd128".
// The parsers return -1 for a name they do not know.
const char* EngineRendererName(std::int32_t renderer);
std::int32_t EngineRendererFromName(const char* name);
const char* EngineSimdName(std::int32_t simd);
std::int32_t EngineSimdFromName(const char* name);
