// escape_kernel_sse2.cpp — the escape-count loop on 4-lane SSE2 vectors, the baseline of every
// x86 processor the program runs on.
#include <emmintrin.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_blocks.h"
#include "engine/underflow_flag.h"

namespace {

struct Sse2 : UnderflowFlag {
    using F = __m128;
    using I = __m128i;
    using M = __m128;  // all bits set in the lanes of the mask
    static constexpr int lanes = 4;

    // The flag, and all ones in each lane that met a tie in a double sum since the last clearTiny.
    struct Tiny {
        __m128i ties;
    };
    static void clearTiny(Tiny& tiny) {
        clearFlag();
        tiny.ties = _mm_setzero_si128();
    }
    static bool tinyRaised(const Tiny& tiny) { return _mm_movemask_epi8(tiny.ties) != 0 || flagRaised(); }
    static void noteTies(Tiny& tiny, M on, __m128i ties) {
        tiny.ties = _mm_or_si128(tiny.ties, _mm_and_si128(ties, _mm_castps_si128(on)));
    }

    struct Constants {
        F re, im, four;
        __m128d reD, imD;
        __m128i midpointMask, midpoint;
    };
    static Constants constants(const EscapeSetup& setup) {
        return {_mm_set1_ps(setup.cRe),
                _mm_set1_ps(setup.cIm),
                _mm_set1_ps(4.0f),
                _mm_set1_pd(setup.cReD),
                _mm_set1_pd(setup.cImD),
                _mm_set1_epi32(std::int32_t(MIDPOINT_MASK)),
                _mm_set1_epi32(std::int32_t(MIDPOINT))};
    }

    static F set1(float v) { return _mm_set1_ps(v); }
    using D = __m128d;
    static F load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, F v) { _mm_storeu_ps(p, v); }
    static I zeroInt() { return _mm_setzero_si128(); }
    static I loadInt(const std::int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static I set1Int(std::int32_t v) { return _mm_set1_epi32(v); }
    static I addInt(I a, I b) { return _mm_add_epi32(a, b); }
    static void storeInt(std::int32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    static bool any(M m) { return _mm_movemask_ps(m) != 0; }
    static std::int32_t laneBits(M m) { return _mm_movemask_ps(m); }
    static M fromLaneBits(std::int32_t bits) {
        const __m128i lane = _mm_setr_epi32(1, 2, 4, 8);
        return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), lane), lane));
    }
    static M andMask(M a, M b) { return _mm_and_ps(a, b); }
    static M orMask(M a, M b) { return _mm_or_ps(a, b); }
    static M andNot(M a, M b) { return _mm_andnot_ps(b, a); }
    static F select(M where, F a, F b) { return _mm_or_ps(_mm_and_ps(where, a), _mm_andnot_ps(where, b)); }
    static I setWhere(M where, I count, std::int32_t value) {
        const __m128i w = _mm_castps_si128(where);
        return _mm_or_si128(_mm_andnot_si128(w, count), _mm_and_si128(w, _mm_set1_epi32(value)));
    }
    static M sameBits(F x, F sx, F y, F sy) {
        const __m128i ex = _mm_cmpeq_epi32(_mm_castps_si128(x), _mm_castps_si128(sx));
        const __m128i ey = _mm_cmpeq_epi32(_mm_castps_si128(y), _mm_castps_si128(sy));
        return _mm_castsi128_ps(_mm_and_si128(ex, ey));
    }
    static M withinSquare(F x, F y, F re, F im, F half) {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 dx = _mm_and_ps(_mm_sub_ps(x, re), magnitude), dy = _mm_and_ps(_mm_sub_ps(y, im), magnitude);
        return _mm_cmple_ps(_mm_max_ps(dx, dy), half);
    }

    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static Sums<Sse2> sumD(F a, D part) {
        return {_mm_add_pd(_mm_cvtps_pd(a), part), _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), part)};
    }
    // All ones in the lanes whose double sum is a tie: the low words of both halves, masked.
    static __m128i ties(const Sums<Sse2>& sums, const Constants& k) {
        const __m128i words = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castpd_ps(sums.low), _mm_castpd_ps(sums.high), _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm_cmpeq_epi32(_mm_and_si128(words, k.midpointMask), k.midpoint);
    }
    static __m128i either(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
    static F toFloat(const Sums<Sse2>& sums, M) {
        return _mm_movelh_ps(_mm_cvtpd_ps(sums.low), _mm_cvtpd_ps(sums.high));
    }

    // One iteration: x*x, y*y, xx+yy, x*(y+y), (xx-yy)+cRe, p+cIm. A lane stays in `active`
    // while every xx+yy is below 4 (as (xx+yy)+(-4) is negative: the same test); its count grows
    // by one each time.
    template <bool RE_D, bool IM_D>
    static inline __attribute__((always_inline)) void Step(F& x, F& y, M& active, I& count, const Constants& k,
                                                           Tiny& tiny) {
        const F xx = _mm_mul_ps(x, x);
        const F yy = _mm_mul_ps(y, y);
        const F magnitude = _mm_add_ps(xx, yy);
        const F p = _mm_mul_ps(x, _mm_add_ps(y, y));
        AddC<Sse2, RE_D, IM_D>(_mm_sub_ps(xx, yy), p, active, k, x, y, tiny);
        active = _mm_and_ps(active, _mm_cmplt_ps(magnitude, k.four));
        count = _mm_sub_epi32(count, _mm_castps_si128(active));
    }
};

}  // namespace

void EscapeCountsSse2(const float* x0, std::int32_t width, const float* y0, std::int32_t rows, const EscapeSetup& setup,
                      EscapeLog& log) {
    EscapeCountsInBlocks<Sse2, 3>(x0, width, y0, rows, setup, log);
}
