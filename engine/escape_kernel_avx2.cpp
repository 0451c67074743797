// escape_kernel_avx2.cpp — the escape-count loop on 8-lane AVX2 vectors. This file alone is
// compiled with -mavx2 (never -mfma: a fused multiply-add would round once where the iteration
// rounds twice); it runs only after CpuHasAvx2() has said yes.
#include <immintrin.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_body.h"

namespace {

struct Avx2 {
    using F = __m256;
    using I = __m256i;
    static constexpr int lanes = 8;
    static F set1(float v) { return _mm256_set1_ps(v); }
    static F zero() { return _mm256_setzero_ps(); }
    static I zeroInt() { return _mm256_setzero_si256(); }
    static void storeInt(std::int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static I countIfSet(I count, F active) {
        return _mm256_sub_epi32(count, _mm256_srai_epi32(_mm256_castps_si256(active), 31));
    }
    static I setWhere(F where, I count, std::int32_t value) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(count), _mm256_castsi256_ps(_mm256_set1_epi32(value)), where));
    }
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F bitAnd(F a, F b) { return _mm256_and_ps(a, b); }
    static F bitAndNot(F a, F b) { return _mm256_andnot_ps(a, b); }
    static std::int32_t signBits(F a) { return _mm256_movemask_ps(a); }
    static F firstLanes(std::int32_t valid) {
        return _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_set1_epi32(valid), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    static F sameBits(F x, F sx, F y, F sy) {
        const __m256i ex = _mm256_cmpeq_epi32(_mm256_castps_si256(x), _mm256_castps_si256(sx));
        const __m256i ey = _mm256_cmpeq_epi32(_mm256_castps_si256(y), _mm256_castps_si256(sy));
        return _mm256_castsi256_ps(_mm256_and_si256(ex, ey));
    }
};

}  // namespace

void EscapeCountsAvx2(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                      std::int32_t* counts) {
    EscapeCountsBody<Avx2, 3>(x0, count, y0, cRe, cIm, limit, counts);
}
