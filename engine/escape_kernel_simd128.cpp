// escape_kernel_simd128.cpp — the escape-count loop on 4-lane WebAssembly SIMD128 vectors, the
// kernel of the browser build (compiled with -msimd128). WebAssembly's f32x4 and f64x2 arithmetic
// is IEEE single and double precision, rounded once per operation, with no fusing: the counts are
// the x86 kernels'.
//
// WebAssembly has no floating-point flags, so each step compares magnitudes instead. A product of
// two floats can be tiny (below 2^-126, or rounded to it or to 0) only where a factor lies in
// (0, 2^-63]: the step watches every lane whose x or y does, before it multiplies them; a zero
// factor makes an exact zero. The sums of floats are exact when tiny; a sum in double lanes is
// never 0 (a float plus a part that is no float), so its float is tiny only where it lies in
// [0, 2^-126]; it is watched from 0 to below 2^-63 (where a nonzero float is watched again as a
// factor of the next step). Flagging exact tiny results too only sends a few more lanes to the
// exact path.
#include <wasm_simd128.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_blocks.h"

namespace {

struct Simd128 {
    using F = v128_t;
    using I = v128_t;
    using M = v128_t;  // all bits set in the lanes of the mask
    using D = v128_t;  // two doubles
    static constexpr int lanes = 4;

    // The least key of each lane since the last clearTiny (a minimum costs one operation a step
    // less than a comparison and a mark); a key up to TINY_KEY raises the flag.
    struct Tiny {
        v128_t least;
    };
    static constexpr std::int32_t TINY_KEY = 0x3FFFFFFE;
    static void clearTiny(Tiny& tiny) { tiny.least = wasm_i32x4_splat(-1); }
    static bool tinyRaised(const Tiny& tiny) {
        return wasm_v128_any_true(wasm_u32x4_le(tiny.least, wasm_i32x4_splat(TINY_KEY)));
    }
    // The flag is data, carried by the vectors themselves: nothing to keep in order.
    template <class T>
    static void fence(T&) {}

    struct Constants {
        F re, im, four;
        D reD, imD;
        I midpointMask, midpoint;
    };
    static Constants constants(const EscapeSetup& setup) {
        return {wasm_f32x4_splat(setup.cRe),
                wasm_f32x4_splat(setup.cIm),
                wasm_f32x4_splat(4.0f),
                wasm_f64x2_splat(setup.cReD),
                wasm_f64x2_splat(setup.cImD),
                wasm_i64x2_splat(std::int64_t(MIDPOINT_MASK)),
                wasm_i64x2_splat(std::int64_t(MIDPOINT))};
    }

    static F set1(float v) { return wasm_f32x4_splat(v); }
    static F load(const float* p) { return wasm_v128_load(p); }
    static void store(float* p, F v) { wasm_v128_store(p, v); }
    static I zeroInt() { return wasm_i32x4_splat(0); }
    static I loadInt(const std::int32_t* p) { return wasm_v128_load(p); }
    static I set1Int(std::int32_t v) { return wasm_i32x4_splat(v); }
    static I addInt(I a, I b) { return wasm_i32x4_add(a, b); }
    static void storeInt(std::int32_t* p, I v) { wasm_v128_store(p, v); }

    static bool any(M m) { return wasm_v128_any_true(m); }
    static std::int32_t laneBits(M m) { return std::int32_t(wasm_i32x4_bitmask(m)); }
    static M fromLaneBits(std::int32_t bits) {
        const v128_t lane = wasm_i32x4_make(1, 2, 4, 8);
        return wasm_i32x4_eq(wasm_v128_and(wasm_i32x4_splat(bits), lane), lane);
    }
    static M andMask(M a, M b) { return wasm_v128_and(a, b); }
    static M orMask(M a, M b) { return wasm_v128_or(a, b); }
    static M andNot(M a, M b) { return wasm_v128_andnot(a, b); }
    static F select(M where, F a, F b) { return wasm_v128_bitselect(a, b, where); }
    static I setWhere(M where, I count, std::int32_t value) {
        return wasm_v128_bitselect(wasm_i32x4_splat(value), count, where);
    }
    static M sameBits(F x, F sx, F y, F sy) { return wasm_v128_and(wasm_i32x4_eq(x, sx), wasm_i32x4_eq(y, sy)); }
    static M withinSquare(F x, F y, F re, F im, F half) {
        const F dx = wasm_f32x4_abs(wasm_f32x4_sub(x, re)), dy = wasm_f32x4_abs(wasm_f32x4_sub(y, im));
        return wasm_f32x4_le(wasm_f32x4_max(dx, dy), half);
    }

    // A factor's key: twice its magnitude bits, less 2. 0 goes round to the top, (0, 2^-63] to
    // TINY_KEY at most, NaN far above it.
    static I factorKey(F v) { return wasm_i32x4_sub(wasm_i32x4_shl(v, 1), wasm_i32x4_splat(2)); }

    // a + part rounded once to float: a float part in float, a double one in double lanes (whose
    // floats are watched in `tiny`, keyed by twice their magnitude bits: [0, 2^-126] far below
    // TINY_KEY). A double sum on a tie between two floats counts as a tiny result (key 0): its
    // lanes then go the exact way, and the step has no branch.
    template <bool DOUBLE>
    static F addPart(F a, F part, D partD, const Constants& k, Tiny& tiny) {
        if (!DOUBLE) return wasm_f32x4_add(a, part);
        const D low = wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(a), partD);
        const D high = wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(a, a, 2, 3, 2, 3)), partD);
        const v128_t tie = wasm_v128_or(wasm_i64x2_eq(wasm_v128_and(low, k.midpointMask), k.midpoint),
                                        wasm_i64x2_eq(wasm_v128_and(high, k.midpointMask), k.midpoint));
        const F sum =
            wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(low), wasm_f32x4_demote_f64x2_zero(high), 0, 1, 4, 5);
        tiny.least = wasm_u32x4_min(tiny.least, wasm_v128_andnot(wasm_i32x4_shl(sum, 1), tie));
        return sum;
    }

    // One iteration: x*x, y*y, xx+yy, x*(y+y), (xx-yy)+cRe, p+cIm. A lane stays in `active`
    // while every xx+yy is below 4 (as (xx+yy)+(-4) is negative: the same test); its count grows
    // by one each time.
    template <bool RE_D, bool IM_D>
    static inline __attribute__((always_inline)) void Step(F& x, F& y, M& active, I& count, const Constants& k,
                                                           Tiny& tiny) {
        tiny.least = wasm_u32x4_min(tiny.least, wasm_u32x4_min(factorKey(x), factorKey(y)));
        const F xx = wasm_f32x4_mul(x, x);
        const F yy = wasm_f32x4_mul(y, y);
        const F magnitude = wasm_f32x4_add(xx, yy);
        const F p = wasm_f32x4_mul(x, wasm_f32x4_add(y, y));
        x = addPart<RE_D>(wasm_f32x4_sub(xx, yy), k.re, k.reD, k, tiny);
        y = addPart<IM_D>(p, k.im, k.imD, k, tiny);
        active = wasm_v128_and(active, wasm_f32x4_lt(magnitude, k.four));
        count = wasm_i32x4_sub(count, active);
    }
};

}  // namespace

void EscapeCountsSimd128(const float* x0, std::int32_t width, const float* y0, std::int32_t rows,
                         const EscapeSetup& setup, EscapeLog& log) {
    EscapeCountsInBlocks<Simd128, 3>(x0, width, y0, rows, setup, log);
}
