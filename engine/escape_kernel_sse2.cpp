// escape_kernel_sse2.cpp — the escape-count loop on 4-lane SSE2 vectors, the baseline of every
// x86 processor the program runs on.
#include <emmintrin.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_body.h"

namespace {

struct Sse2 {
    using F = __m128;
    using I = __m128i;
    static constexpr int lanes = 4;
    static F set1(float v) { return _mm_set1_ps(v); }
    static F zero() { return _mm_setzero_ps(); }
    static I zeroInt() { return _mm_setzero_si128(); }
    static void storeInt(std::int32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // count + 1 in the lanes whose sign bit is set in `active`.
    static I countIfSet(I count, F active) { return _mm_sub_epi32(count, _mm_srai_epi32(_mm_castps_si128(active), 31)); }
    // `value` in the lanes whose sign bit is set in `where`, `count` elsewhere.
    static I setWhere(F where, I count, std::int32_t value) {
        const __m128i w = _mm_srai_epi32(_mm_castps_si128(where), 31);
        return _mm_or_si128(_mm_andnot_si128(w, count), _mm_and_si128(w, _mm_set1_epi32(value)));
    }
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F bitAnd(F a, F b) { return _mm_and_ps(a, b); }
    static F bitAndNot(F a, F b) { return _mm_andnot_ps(a, b); }
    static std::int32_t signBits(F a) { return _mm_movemask_ps(a); }
    // All bits set in the lanes below `valid`.
    static F firstLanes(std::int32_t valid) {
        return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(valid), _mm_setr_epi32(0, 1, 2, 3)));
    }
    // All bits set in the lanes where both x and y equal their saved values bit for bit.
    static F sameBits(F x, F sx, F y, F sy) {
        const __m128i ex = _mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(sx));
        const __m128i ey = _mm_cmpeq_epi32(_mm_castps_si128(y), _mm_castps_si128(sy));
        return _mm_castsi128_ps(_mm_and_si128(ex, ey));
    }
};

}  // namespace

void EscapeCountsSse2(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                      std::int32_t* counts) {
    EscapeCountsBody<Sse2, 3>(x0, count, y0, cRe, cIm, limit, counts);
}
