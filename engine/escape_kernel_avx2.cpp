// escape_kernel_avx2.cpp — the escape-count loop on 8-lane AVX2 vectors. This file alone is
// compiled with -mavx2 (never -mfma: a fused multiply-add would round once where the iteration
// rounds twice); it runs only after CpuHasAvx2() has said yes.
#include <immintrin.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_body.h"
#include "engine/underflow_flag.h"

namespace {

struct Avx2 : UnderflowFlag {
    using F = __m256;
    using I = __m256i;
    using M = __m256;  // a lane is in the mask when its sign bit is set
    static constexpr int lanes = 8;

    struct C {
        F re, im, minus4;
        __m256d reD, imD;
        __m256i midpointMask, midpoint;
    };
    static C constants(const EscapeSetup& setup) {
        return {_mm256_set1_ps(setup.cRe),
                _mm256_set1_ps(setup.cIm),
                _mm256_set1_ps(-4.0f),
                _mm256_set1_pd(setup.cReD),
                _mm256_set1_pd(setup.cImD),
                _mm256_set1_epi32(std::int32_t(MIDPOINT_MASK)),
                _mm256_set1_epi32(std::int32_t(MIDPOINT))};
    }

    static F set1(float v) { return _mm256_set1_ps(v); }
    using D = __m256d;
    static void storeD(double* p, D v) { _mm256_storeu_pd(p, v); }
    static D loadD(const double* p) { return _mm256_loadu_pd(p); }
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static I zeroInt() { return _mm256_setzero_si256(); }
    static I loadInt(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeInt(std::int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

    static bool any(M m) { return _mm256_movemask_ps(m) != 0; }
    static std::int32_t laneBits(M m) { return _mm256_movemask_ps(m); }
    static M fromLaneBits(std::int32_t bits) {
        const __m256i lane = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(bits), lane), lane));
    }
    static M andMask(M a, M b) { return _mm256_and_ps(a, b); }
    static M orMask(M a, M b) { return _mm256_or_ps(a, b); }
    static M andNot(M a, M b) { return _mm256_andnot_ps(b, a); }
    static F select(M where, F a, F b) { return _mm256_blendv_ps(b, a, where); }
    static I setWhere(M where, I count, std::int32_t value) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(count), _mm256_castsi256_ps(_mm256_set1_epi32(value)), where));
    }
    static M sameBits(F x, F sx, F y, F sy) {
        const __m256i ex = _mm256_cmpeq_epi32(_mm256_castps_si256(x), _mm256_castps_si256(sx));
        const __m256i ey = _mm256_cmpeq_epi32(_mm256_castps_si256(y), _mm256_castps_si256(sy));
        return _mm256_castsi256_ps(_mm256_and_si256(ex, ey));
    }
    static M withinSquare(F x, F y, F re, F im, F half) {
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
        const __m256 dx = _mm256_and_ps(_mm256_sub_ps(x, re), magnitude);
        const __m256 dy = _mm256_and_ps(_mm256_sub_ps(y, im), magnitude);
        return _mm256_cmp_ps(_mm256_max_ps(dx, dy), half, _CMP_LE_OQ);
    }

    static double first(D v) { return _mm256_cvtsd_f64(v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static Sums<Avx2> sumD(F a, D part) {
        return {_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), part),
                _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), part)};
    }
    // All ones in the lanes whose double sum is a tie: the low words of both halves, masked.
    static __m256i ties(const Sums<Avx2>& sums, const C& c) {
        const __m256i words = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castpd_ps(sums.low), _mm256_castpd_ps(sums.high), _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm256_cmpeq_epi32(_mm256_and_si256(words, c.midpointMask), c.midpoint);
    }
    static __m256i either(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
    static bool anyTie(__m256i t) { return !_mm256_testz_si256(t, t); }
    static F toFloat(const Sums<Avx2>& sums, M) {
        return _mm256_set_m128(_mm256_cvtpd_ps(sums.high), _mm256_cvtpd_ps(sums.low));
    }

    template <bool RE_D, bool IM_D>
    static inline __attribute__((always_inline)) void Step(F& x, F& y, M& active, I& count, const C& c, Tiny&) {
        const F xx = _mm256_mul_ps(x, x);
        const F yy = _mm256_mul_ps(y, y);
        const F test = _mm256_add_ps(_mm256_add_ps(xx, yy), c.minus4);
        const F p = _mm256_mul_ps(x, _mm256_add_ps(y, y));
        AddC<Avx2, RE_D, IM_D>(_mm256_sub_ps(xx, yy), p, active, c, x, y);
        active = _mm256_and_ps(active, test);
        count = _mm256_sub_epi32(count, _mm256_srai_epi32(_mm256_castps_si256(active), 31));
    }
};

}  // namespace

void EscapeCountsAvx2(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts) {
    EscapeCounts<Avx2, 3>(x0, count, y0, setup, counts);
}
