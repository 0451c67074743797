// escape_kernel_simd128.cpp — the escape-count loop on 4-lane WebAssembly SIMD128 vectors, the
// kernel of the browser build (compiled with -msimd128). WebAssembly's f32x4 arithmetic is IEEE
// single precision, rounded once per operation, with no fusing: the counts are the x86 kernels'.
#include <wasm_simd128.h>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_body.h"

namespace {

struct Simd128 {
    using F = v128_t;
    using I = v128_t;
    static constexpr int lanes = 4;
    static F set1(float v) { return wasm_f32x4_splat(v); }
    static F zero() { return wasm_f32x4_splat(0.0f); }
    static I zeroInt() { return wasm_i32x4_splat(0); }
    static void storeInt(std::int32_t* p, I v) { wasm_v128_store(p, v); }
    // count + 1 in the lanes whose sign bit is set in `active`.
    static I countIfSet(I count, F active) { return wasm_i32x4_sub(count, wasm_i32x4_shr(active, 31)); }
    // `value` in the lanes whose sign bit is set in `where`, `count` elsewhere.
    static I setWhere(F where, I count, std::int32_t value) {
        return wasm_v128_bitselect(wasm_i32x4_splat(value), count, wasm_i32x4_shr(where, 31));
    }
    static F load(const float* p) { return wasm_v128_load(p); }
    static F add(F a, F b) { return wasm_f32x4_add(a, b); }
    static F sub(F a, F b) { return wasm_f32x4_sub(a, b); }
    static F mul(F a, F b) { return wasm_f32x4_mul(a, b); }
    static F bitAnd(F a, F b) { return wasm_v128_and(a, b); }
    // ~a & b, as the x86 kernels' and-not.
    static F bitAndNot(F a, F b) { return wasm_v128_andnot(b, a); }
    static std::int32_t signBits(F a) { return std::int32_t(wasm_i32x4_bitmask(a)); }
    // All bits set in the lanes below `valid`.
    static F firstLanes(std::int32_t valid) { return wasm_i32x4_gt(wasm_i32x4_splat(valid), wasm_i32x4_make(0, 1, 2, 3)); }
    // All bits set in the lanes where both x and y equal their saved values bit for bit.
    static F sameBits(F x, F sx, F y, F sy) { return wasm_v128_and(wasm_i32x4_eq(x, sx), wasm_i32x4_eq(y, sy)); }
};

}  // namespace

void EscapeCountsSimd128(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                         std::int32_t* counts) {
    EscapeCountsBody<Simd128, 3>(x0, count, y0, cRe, cIm, limit, counts);
}
