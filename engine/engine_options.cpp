// engine_options.cpp — the engine's process-wide settings.
#include "engine/engine_options.h"

#include <cstring>

#include "engine/worker_pool.h"

namespace {

struct EngineOptions {
    std::int32_t kernel = ENGINE_KERNEL_FAST;
    std::int32_t simd = ENGINE_SIMD_AUTO;
};

EngineOptions engineOptions;

}  // namespace

void SetEngineKernel(std::int32_t kernel) {
    if (kernel == ENGINE_KERNEL_REFERENCE || kernel == ENGINE_KERNEL_FAST) engineOptions.kernel = kernel;
}

std::int32_t GetEngineKernel() { return engineOptions.kernel; }

void SetEngineThreads(std::int32_t threads) { SetPoolThreads(threads); }

std::int32_t GetEngineThreads() { return GetPoolThreads(); }

bool CpuHasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

#if defined(__wasm__)
// The browser build has one level.
std::int32_t SetEngineSimd(std::int32_t simd) { return simd == ENGINE_SIMD_AUTO || simd == ENGINE_SIMD_SIMD128 ? -1 : 0; }

std::int32_t GetEngineSimd() { return ENGINE_SIMD_SIMD128; }
#else
std::int32_t SetEngineSimd(std::int32_t simd) {
    if (simd != ENGINE_SIMD_AUTO && simd != ENGINE_SIMD_SSE2 && simd != ENGINE_SIMD_AVX2) return 0;
    if (simd == ENGINE_SIMD_AVX2 && !CpuHasAvx2()) return 0;
    engineOptions.simd = simd;
    return -1;
}

std::int32_t GetEngineSimd() {
    if (engineOptions.simd != ENGINE_SIMD_AUTO) return engineOptions.simd;
    return CpuHasAvx2() ? ENGINE_SIMD_AVX2 : ENGINE_SIMD_SSE2;
}
#endif

const char* EngineKernelName(std::int32_t kernel) {
    return kernel == ENGINE_KERNEL_REFERENCE ? "reference" : kernel == ENGINE_KERNEL_FAST ? "fast" : "?";
}

std::int32_t EngineKernelFromName(const char* name) {
    if (std::strcmp(name, "reference") == 0) return ENGINE_KERNEL_REFERENCE;
    if (std::strcmp(name, "fast") == 0) return ENGINE_KERNEL_FAST;
    return -1;
}

const char* EngineSimdName(std::int32_t simd) {
    switch (simd) {
        case ENGINE_SIMD_AUTO: return "auto";
        case ENGINE_SIMD_SSE2: return "sse2";
        case ENGINE_SIMD_AVX2: return "avx2";
        case ENGINE_SIMD_SIMD128: return "simd128";
    }
    return "?";
}

std::int32_t EngineSimdFromName(const char* name) {
    if (std::strcmp(name, "auto") == 0) return ENGINE_SIMD_AUTO;
    if (std::strcmp(name, "sse2") == 0) return ENGINE_SIMD_SSE2;
    if (std::strcmp(name, "avx2") == 0) return ENGINE_SIMD_AVX2;
    if (std::strcmp(name, "simd128") == 0) return ENGINE_SIMD_SIMD128;
    return -1;
}
