// escape_kernel_avx2.cpp — the escape-count loop on 8-lane AVX2 vectors. This file alone is
// compiled with -mavx2 (never -mfma: a fused multiply-add would round once where the iteration
// rounds twice); it runs only after CpuHasAvx2() has said yes. Compress and expand go through
// vpermd and 256-entry lane tables.
#include <immintrin.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_refill.h"
#include "engine/underflow_flag.h"

namespace {

struct Avx2 : UnderflowFlag {
    using F = __m256;
    using I = __m256i;
    using M = __m256;  // all bits set in the lanes of the mask
    static constexpr int lanes = 8;
    static constexpr bool SKIP_IDLE_LOOKS = true;  // a look with no lane done leaves the pack as it is
    static constexpr bool SPREAD_LOOKS = false;    // spread, the looks were slower here

    // The flag, and all ones in each lane that met a tie in a double sum since the last clearTiny.
    struct Tiny {
        __m256i ties;
    };
    static void clearTiny(Tiny& tiny) {
        clearFlag();
        tiny.ties = _mm256_setzero_si256();
    }
    static bool tinyRaised(const Tiny& tiny) { return !_mm256_testz_si256(tiny.ties, tiny.ties) || flagRaised(); }
    static void noteTies(Tiny& tiny, M on, __m256i ties) {
        tiny.ties = _mm256_or_si256(tiny.ties, _mm256_and_si256(ties, _mm256_castps_si256(on)));
    }
    static constexpr LaneTables<8> LANES{};

    struct Constants {
        F re, im, four;
        __m256d reD, imD;
        __m256i midpointMask, midpoint;
    };
    static Constants constants(const EscapeSetup& setup) {
        return {_mm256_set1_ps(setup.cRe),
                _mm256_set1_ps(setup.cIm),
                _mm256_set1_ps(4.0f),
                _mm256_set1_pd(setup.cReD),
                _mm256_set1_pd(setup.cImD),
                _mm256_set1_epi32(std::int32_t(MIDPOINT_MASK)),
                _mm256_set1_epi32(std::int32_t(MIDPOINT))};
    }

    static F set1(float v) { return _mm256_set1_ps(v); }
    using D = __m256d;
    static F load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, F v) { _mm256_storeu_ps(p, v); }
    static I zeroInt() { return _mm256_setzero_si256(); }
    static I loadInt(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static I set1Int(std::int32_t v) { return _mm256_set1_epi32(v); }
    static I addInt(I a, I b) { return _mm256_add_epi32(a, b); }
    static M lessInt(I a, I b) { return _mm256_castsi256_ps(_mm256_cmpgt_epi32(b, a)); }
    static I minInt(I a, I b) { return _mm256_min_epi32(a, b); }
    static I selectInt(M where, I a, I b) {
        return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(b), _mm256_castsi256_ps(a), where));
    }
    // Compress and expand by vpermd, the lanes' order from a table indexed by the mask.
    static I permute(const std::uint8_t* lanes, I v) {
        const __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes));
        return _mm256_permutevar8x32_epi32(v, _mm256_cvtepu8_epi32(order));
    }
    static I compressInt(M m, I v) { return permute(LANES.order[laneBits(m)], v); }
    static I expandInt(M m, I v) { return permute(LANES.rank[laneBits(m)], v); }
    static F expand(M m, F v) { return _mm256_castsi256_ps(expandInt(m, _mm256_castps_si256(v))); }
    static void storeCompressed(std::int32_t* out, M m, I v) { StoreCompressedBy<Avx2>(out, m, v); }
    static F expandLoad(F src, M m, const float* p) { return ExpandLoadBy<Avx2>(src, m, p); }
    static I spreadCount(I src, M m, std::int32_t first) { return SpreadCountBy<Avx2>(src, m, first); }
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
    static M notMask(M m) { return _mm256_xor_ps(m, _mm256_castsi256_ps(_mm256_set1_epi32(-1))); }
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

    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static Sums<Avx2> sumD(F a, D part) {
        return {_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), part),
                _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), part)};
    }
    // All ones in the lanes whose double sum is a tie: the low words of both halves, masked.
    static __m256i ties(const Sums<Avx2>& sums, const Constants& k) {
        const __m256i words = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castpd_ps(sums.low), _mm256_castpd_ps(sums.high), _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm256_cmpeq_epi32(_mm256_and_si256(words, k.midpointMask), k.midpoint);
    }
    static __m256i either(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
    static F toFloat(const Sums<Avx2>& sums, M) {
        return _mm256_set_m128(_mm256_cvtpd_ps(sums.high), _mm256_cvtpd_ps(sums.low));
    }

    // One iteration: x*x, y*y, xx+yy, x*(y+y), (xx-yy)+cRe, p+cIm. A lane stays in `active`
    // while every xx+yy is below 4 (as (xx+yy)+(-4) is negative: the same test); its count grows
    // by one each time.
    template <bool RE_D, bool IM_D>
    static inline __attribute__((always_inline)) void Step(F& x, F& y, M& active, I& count, const Constants& k,
                                                           Tiny& tiny) {
        const F xx = _mm256_mul_ps(x, x);
        const F yy = _mm256_mul_ps(y, y);
        const F magnitude = _mm256_add_ps(xx, yy);
        const F p = _mm256_mul_ps(x, _mm256_add_ps(y, y));
        AddC<Avx2, RE_D, IM_D>(_mm256_sub_ps(xx, yy), p, active, k, x, y, tiny);
        active = _mm256_and_ps(active, _mm256_cmp_ps(magnitude, k.four, _CMP_LT_OQ));
        count = _mm256_sub_epi32(count, _mm256_castps_si256(active));
    }
};

}  // namespace

void EscapeCountsAvx2(const float* x0, std::int32_t width, const float* y0, std::int32_t rows, const EscapeSetup& setup,
                      EscapeLog& log) {
    EscapeCounts<Avx2, 6, 16, 16>(x0, width, y0, rows, setup, log);
}
