// engine_options.cpp — the engine's process-wide settings.
#include "engine/engine_options.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "engine/worker_pool.h"

namespace {

// Keeps the process-wide choice of renderer, vector level and progress callback, and works out
// which vector levels the processor can run. Setters and getters share one plain struct without a
// lock, while the thread count goes straight to the worker pool. The level table ties each setting
// to its name, kernel, lane count and presence test, and lookups, name conversions and the
// automatic choice all walk it.
struct EngineOptions {
    std::int32_t renderer = ENGINE_RENDERER_FAST;
    std::int32_t simd = ENGINE_SIMD_AUTO;
    EngineProgress progress = nullptr;
};

EngineOptions engineOptions;

}  // namespace

void SetEngineRenderer(std::int32_t renderer) {
    // An unknown value is dropped silently and the previous renderer stays; SetEngineSimd, by
    // contrast, reports a refusal.
    if (renderer == ENGINE_RENDERER_REFERENCE || renderer == ENGINE_RENDERER_FAST) engineOptions.renderer = renderer;
}

std::int32_t GetEngineRenderer() { return engineOptions.renderer; }

void SetEngineProgress(EngineProgress report) { engineOptions.progress = report; }

EngineProgress GetEngineProgress() { return engineOptions.progress; }

void SetEngineThreads(std::int32_t threads) { SetPoolThreads(threads); }

std::int32_t GetEngineThreads() { return GetPoolThreads(); }

namespace {

enum : std::uint32_t {
    XCR0_AVX = 0x06,     // SSE and AVX state
    XCR0_AVX512 = 0xE6,  // and the mask registers, the upper halves of ZMM0-15, ZMM16-31
    LEAF1_OSXSAVE = 1u << 27,
    LEAF7_AVX2 = 1u << 5,
    LEAF7_AVX512 = 1u << 16 | 1u << 17,  // F, DQ
};

// Whether cpuid leaf 7 has every bit of `features` in EBX and XCR0 every bit of `state`.
bool CpuHas(std::uint32_t features, std::uint32_t state) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a, b, c, d;
    // OSXSAVE has to be checked before xgetbv below, which raises an invalid-opcode fault where
    // the system has not enabled it.
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & LEAF1_OSXSAVE) == 0) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & features) != features) return false;
    unsigned low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Every bit must be set, not just some: with low = 0x07 the AVX state 0x06 passes, but 0xE6
    // leaves 0x06 and fails.
    return (low & state) == state;
#else
    (void)features;
    (void)state;
    return false;
#endif
}

}  // namespace

bool CpuHasAvx2() {
    // The static local runs cpuid once, on the first call; later calls reuse the answer.
    static const bool has = CpuHas(LEAF7_AVX2, XCR0_AVX);
    return has;
}

bool CpuHasAvx512() {
    static const bool has = CpuHas(LEAF7_AVX512, XCR0_AVX512);
    return has;
}

namespace {

#if defined(__wasm__)
bool RunsSse2() { return false; }
bool RunsSimd128() { return true; }
constexpr EscapeKernel SSE2 = nullptr, AVX2 = nullptr, AVX512 = nullptr, SIMD128 = EscapeCountsSimd128;
#else
bool RunsSse2() { return true; }
bool RunsSimd128() { return false; }
constexpr EscapeKernel SSE2 = EscapeCountsSse2, AVX2 = EscapeCountsAvx2, AVX512 = EscapeCountsAvx512, SIMD128 = nullptr;
#endif

// Order matters: GetEngineSimd keeps the last level present, so a wider x86 level must follow the
// narrower ones.
const EngineVectorLevel vectorLevels[ENGINE_VECTOR_LEVELS] = {
    {ENGINE_SIMD_SSE2, "sse2", SSE2, 4, RunsSse2},
    {ENGINE_SIMD_AVX2, "avx2", AVX2, 8, CpuHasAvx2},
    {ENGINE_SIMD_AVX512, "avx512", AVX512, 16, CpuHasAvx512},
    {ENGINE_SIMD_SIMD128, "simd128", SIMD128, 4, RunsSimd128},
};

}  // namespace

const EngineVectorLevel* GetEngineVectorLevels() { return vectorLevels; }

const EngineVectorLevel* FindEngineVectorLevel(std::int32_t simd) {
    for (const EngineVectorLevel& level : vectorLevels)
        if (level.simd == simd) return &level;
    return nullptr;
}

std::int32_t SetEngineSimd(std::int32_t simd) {
    const EngineVectorLevel* level = FindEngineVectorLevel(simd);
    // ENGINE_SIMD_AUTO has no table entry, so it is let through before the null test; that test in
    // turn guards the call to present().
    if (simd != ENGINE_SIMD_AUTO && (level == nullptr || !level->present())) return 0;
    engineOptions.simd = simd;
    return -1;
}

std::int32_t GetEngineSimd() {
    if (engineOptions.simd != ENGINE_SIMD_AUTO) return engineOptions.simd;
    std::int32_t widest = ENGINE_SIMD_AUTO;
    // No early exit: with AVX2 but no AVX-512, widest goes from 1 to 2 and stays there.
    for (const EngineVectorLevel& level : vectorLevels)
        if (level.present()) widest = level.simd;
    return widest;
}

const char* EngineRendererName(std::int32_t renderer) {
    return renderer == ENGINE_RENDERER_REFERENCE ? "reference" : renderer == ENGINE_RENDERER_FAST ? "fast" : "?";
}

std::int32_t EngineRendererFromName(const char* name) {
    if (std::strcmp(name, "reference") == 0) return ENGINE_RENDERER_REFERENCE;
    if (std::strcmp(name, "fast") == 0) return ENGINE_RENDERER_FAST;
    // 0 cannot signal failure here, being ENGINE_RENDERER_REFERENCE.
    return -1;
}

const char* EngineSimdName(std::int32_t simd) {
    if (simd == ENGINE_SIMD_AUTO) return "auto";
    const EngineVectorLevel* level = FindEngineVectorLevel(simd);
    return level != nullptr ? level->name : "?";
}

std::int32_t EngineSimdFromName(const char* name) {
    if (std::strcmp(name, "auto") == 0) return ENGINE_SIMD_AUTO;
    // Presence is not checked: "avx512" parses on any processor, and SetEngineSimd does the
    // refusing.
    for (const EngineVectorLevel& level : vectorLevels)
        if (std::strcmp(name, level.name) == 0) return level.simd;
    return -1;
}
