// escape_kernel_avx512.cpp — the escape-count loop on 16-lane AVX-512 vectors with mask
// registers, refilling lanes by register compress and expand. This file alone is compiled for
// AVX-512 (F and DQ); it runs only after CpuHasAvx512() has said yes. GCC builds it with
// -mno-fma; Clang counts FMA as part of AVX-512F and enables it, and there only
// -ffp-contract=off (on every file) keeps each product and sum apart, rounded on its own.
//
// The products run in every lane, so that no iteration waits for the last one's comparison (a
// chain through the mask was the loop's pace); a lane done within a round may then raise the
// underflow flag, which only sends the item the flag's careful way, exact either way. The
// conversions from the double lanes are masked by the lanes still iterating (the sums of floats
// never raise the flag: a sum below 2^-126 is exact).
#include <immintrin.h>

#include "engine/escape_kernel.h"

// GCC 12's own intrinsics start some results from a deliberately undefined vector, which its
// flow analysis then reports.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "engine/escape_kernel_refill.h"
#include "engine/underflow_flag.h"

namespace {

struct Avx512 : UnderflowFlag {
    using F = __m512;
    using I = __m512i;
    using M = __mmask16;
    static constexpr int lanes = 16;
    static constexpr bool SKIP_IDLE_LOOKS = false;  // a look with no lane done leaves the pack as it is
    static constexpr bool SPREAD_LOOKS = true;      // each pack's look runs beside the others' iterations

    // The flag, and zero in each lane that met a tie in a double sum since the last clearTiny.
    struct Tiny {
        __m512i ties;
    };
    static void clearTiny(Tiny& tiny) {
        clearFlag();
        tiny.ties = _mm512_set1_epi32(-1);
    }
    static bool tinyRaised(const Tiny& tiny) {
        return _mm512_testn_epi32_mask(tiny.ties, tiny.ties) != 0 || flagRaised();
    }
    static void noteTies(Tiny& tiny, M on, __m512i ties) {
        tiny.ties = _mm512_mask_min_epu32(tiny.ties, on, tiny.ties, ties);
    }

    struct Constants {
        F re, im, four;
        __m512d reD, imD;
        __m512i midpointMask, midpoint, minusOne;
        __m512i lowWords;  // the low word of each double of two vectors
    };
    static Constants constants(const EscapeSetup& setup) {
        return {_mm512_set1_ps(setup.cRe),
                _mm512_set1_ps(setup.cIm),
                _mm512_set1_ps(4.0f),
                _mm512_set1_pd(setup.cReD),
                _mm512_set1_pd(setup.cImD),
                _mm512_set1_epi32(std::int32_t(MIDPOINT_MASK)),
                _mm512_set1_epi32(std::int32_t(MIDPOINT)),
                _mm512_set1_epi32(-1),
                _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30)};
    }

    static F set1(float v) { return _mm512_set1_ps(v); }
    using D = __m512d;
    static F load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, F v) { _mm512_storeu_ps(p, v); }
    static I zeroInt() { return _mm512_setzero_si512(); }
    static I loadInt(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    static I set1Int(std::int32_t v) { return _mm512_set1_epi32(v); }
    static I addInt(I a, I b) { return _mm512_add_epi32(a, b); }
    static M lessInt(I a, I b) { return _mm512_cmplt_epi32_mask(a, b); }
    static I minInt(I a, I b) { return _mm512_min_epi32(a, b); }
    static I selectInt(M where, I a, I b) { return _mm512_mask_blend_epi32(where, b, a); }
    // The lanes of `m` packed low, and the low lanes spread over the lanes of `m`, in registers.
    static I compressInt(M m, I v) { return _mm512_maskz_compress_epi32(m, v); }
    static I expandInt(M m, I v) { return _mm512_maskz_expand_epi32(m, v); }
    static F expand(M m, F v) { return _mm512_maskz_expand_ps(m, v); }
    static void storeCompressed(std::int32_t* out, M m, I v) { storeInt(out, _mm512_maskz_compress_epi32(m, v)); }
    // The load kept apart from the expand: an expand from memory is far slower than from a
    // register on AMD's processors.
    static F expandLoad(F src, M m, const float* p) {
        F loaded = load(p);
        asm("" : "+v"(loaded));
        return _mm512_mask_expand_ps(src, m, loaded);
    }
    static I spreadCount(I src, M m, std::int32_t first) {
        return _mm512_mask_expand_epi32(
            src, m,
            _mm512_add_epi32(_mm512_set1_epi32(first),
                             _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)));
    }
    static void storeInt(std::int32_t* p, I v) { _mm512_storeu_si512(p, v); }

    // Mask operations as mask-register instructions, so that masks stay in mask registers.
    static bool any(M m) { return !_kortestz_mask16_u8(m, m); }
    static std::int32_t laneBits(M m) { return std::int32_t(_cvtmask16_u32(m)); }
    static M fromLaneBits(std::int32_t bits) { return _cvtu32_mask16(std::uint32_t(bits)); }
    static M andMask(M a, M b) { return _kand_mask16(a, b); }
    static M orMask(M a, M b) { return _kor_mask16(a, b); }
    static M andNot(M a, M b) { return _kandn_mask16(b, a); }
    static M notMask(M m) { return _knot_mask16(m); }
    static F select(M where, F a, F b) { return _mm512_mask_blend_ps(where, b, a); }
    static I setWhere(M where, I count, std::int32_t value) {
        return _mm512_mask_blend_epi32(where, count, _mm512_set1_epi32(value));
    }
    static M sameBits(F x, F sx, F y, F sy) {
        return _mm512_mask_cmpeq_epi32_mask(_mm512_cmpeq_epi32_mask(_mm512_castps_si512(x), _mm512_castps_si512(sx)),
                                            _mm512_castps_si512(y), _mm512_castps_si512(sy));
    }
    static M withinSquare(F x, F y, F re, F im, F half) {
        const F dx = _mm512_abs_ps(_mm512_sub_ps(x, re)), dy = _mm512_abs_ps(_mm512_sub_ps(y, im));
        return _mm512_cmp_ps_mask(_mm512_max_ps(dx, dy), half, _CMP_LE_OQ);
    }

    static F add(F a, F b) { return _mm512_add_ps(a, b); }
    static Sums<Avx512> sumD(F a, D part) {
        return {_mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(a)), part),
                _mm512_add_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(a, 1)), part)};
    }
    // Zero in the lanes whose double sum is a tie: its low word, xor the tie's, masked.
    static __m512i ties(const Sums<Avx512>& sums, const Constants& k) {
        const __m512i words =
            _mm512_permutex2var_epi32(_mm512_castpd_si512(sums.low), k.lowWords, _mm512_castpd_si512(sums.high));
        return _mm512_ternarylogic_epi32(words, k.midpoint, k.midpointMask, 0x28);  // (A ^ B) & C
    }
    static __m512i either(__m512i a, __m512i b) { return _mm512_min_epu32(a, b); }
    // The sums rounded to float in the lanes of `on`, 0 elsewhere.
    static F toFloat(const Sums<Avx512>& sums, M on) {
        const __m256 lowF = _mm512_maskz_cvtpd_ps(__mmask8(on), sums.low);
        const __m256 highF = _mm512_maskz_cvtpd_ps(__mmask8(on >> 8), sums.high);
        return _mm512_insertf32x8(_mm512_castps256_ps512(lowF), highF, 1);
    }

    // One iteration: x*x, y*y, xx+yy, x*(y+y), (xx-yy)+cRe, p+cIm; a lane stays in `active`
    // while every xx+yy is below 4 (as (xx+yy)+(-4) is negative: the same test), and counts each.
    template <bool RE_D, bool IM_D>
    static inline __attribute__((always_inline)) void Step(F& x, F& y, M& active, I& count, const Constants& k,
                                                           Tiny& tiny) {
        const M on = active;
        const F xx = _mm512_mul_ps(x, x);
        const F yy = _mm512_mul_ps(y, y);
        const F magnitude = _mm512_add_ps(xx, yy);
        const F p = _mm512_mul_ps(x, _mm512_add_ps(y, y));
        AddC<Avx512, RE_D, IM_D>(_mm512_sub_ps(xx, yy), p, on, k, x, y, tiny);
        active = _mm512_mask_cmp_ps_mask(on, magnitude, k.four, _CMP_LT_OQ);
        count = _mm512_mask_sub_epi32(count, active, count, k.minusOne);
    }
};

}  // namespace

void EscapeCountsAvx512(const float* x0, std::int32_t width, const float* y0, std::int32_t rows,
                        const EscapeSetup& setup, EscapeLog& log) {
    EscapeCounts<Avx512, 4, 12, 16>(x0, width, y0, rows, setup, log);
}
