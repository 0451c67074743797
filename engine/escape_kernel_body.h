// escape_kernel_body.h — the escape-count loop shared by the SSE2 and AVX2 kernels.
//
// Included by exactly the two kernel files, each with its own vector traits V (lane count,
// loads, arithmetic, masks), so each file compiles it for its own instruction set; everything
// here has internal linkage so the two instantiations never meet at link time.
//
// K slots of V::lanes pixels each are in flight at once so that the 3-cycle latencies of the
// chained products and sums overlap. Each slot iterates its block until every lane has escaped,
// fallen into an exact cycle or reached the limit, then takes the next block of the row. Lanes
// that are done keep iterating harmless values: their `active` sign bit is clear for good, so
// nothing is blended back.
//
// Exact cycle detection (Brent): every 8 iterations z is compared bit for bit with a saved
// iterate, saved afresh at iterations 16, 32, 64, ... The map depends only on z (c is fixed),
// so a lane whose z equals an earlier z, all of whose successors were tested and did not escape,
// repeats those tests for ever and gets the limit.
#pragma once

#include <cstdint>

namespace {

template <class V, int K>
void EscapeCountsBody(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                      std::int32_t* counts) {
    using F = typename V::F;
    constexpr int L = V::lanes;
    const std::int32_t blocks = (count + L - 1) / L;
    const F cr = V::set1(cRe), ci = V::set1(cIm), minus4 = V::set1(-4.0f), row = V::set1(y0);

    F x[K], y[K], active[K], savedX[K], savedY[K];
    std::int32_t done[K];       // iterations completed by the slot's block
    std::int32_t mask[K];       // lanes still iterating, one bit each
    std::int32_t block[K];      // the block held, -1 when the slot is empty
    std::int32_t nextSave[K];   // iteration at which z is saved next
    std::int32_t n[K][L];       // escape counts so far (the limit until a lane escapes)
    std::int32_t nextBlock = 0;
    std::int32_t live = 0;

    auto take = [&](int s) {
        if (nextBlock >= blocks) {
            block[s] = -1;
            mask[s] = 0;
            active[s] = V::zero();
            return;
        }
        const std::int32_t b = nextBlock++;
        const std::int32_t valid = count - b * L < L ? count - b * L : L;
        if (valid == L) {
            x[s] = V::load(x0 + b * L);
        } else {
            float tail[L] = {};
            for (std::int32_t l = 0; l < valid; ++l) tail[l] = x0[b * L + l];
            x[s] = V::load(tail);
        }
        y[s] = row;
        savedX[s] = x[s];
        savedY[s] = y[s];
        active[s] = V::firstLanes(valid);
        mask[s] = (1 << valid) - 1;
        block[s] = b;
        done[s] = 0;
        nextSave[s] = 16;
        for (int l = 0; l < L; ++l) n[s][l] = limit;
        ++live;
    };
    auto finish = [&](int s) {
        const std::int32_t first = block[s] * L;
        const std::int32_t valid = count - first < L ? count - first : L;
        for (std::int32_t l = 0; l < valid; ++l) counts[first + l] = n[s][l];
        --live;
        take(s);
    };

    for (int s = 0; s < K; ++s) take(s);
    while (live > 0) {
        for (int s = 0; s < K; ++s) {
            // The iteration, in its own order: x*x, y*y, (xx+yy)+(-4), x*(y+y), (xx-yy)+cRe, p+cIm.
            const F xx = V::mul(x[s], x[s]);
            const F yy = V::mul(y[s], y[s]);
            const F test = V::add(V::add(xx, yy), minus4);
            const F p = V::mul(x[s], V::add(y[s], y[s]));
            x[s] = V::add(V::sub(xx, yy), cr);
            y[s] = V::add(p, ci);
            active[s] = V::bitAnd(active[s], test);  // the sign bit survives while the test is negative
        }
        for (int s = 0; s < K; ++s) {
            if (block[s] < 0) continue;
            const std::int32_t m = V::signBits(active[s]);
            if (m != mask[s]) {
                for (std::int32_t gone = mask[s] & ~m; gone != 0; gone &= gone - 1) n[s][__builtin_ctz(gone)] = done[s];
                mask[s] = m;
            }
            ++done[s];
            if (mask[s] != 0 && done[s] < limit && (done[s] & 7) == 0) {
                const F same = V::sameBits(x[s], savedX[s], y[s], savedY[s]);
                const std::int32_t cycled = V::signBits(same) & mask[s];
                if (cycled != 0) {
                    active[s] = V::bitAndNot(same, active[s]);
                    mask[s] &= ~cycled;
                }
                if (done[s] == nextSave[s]) {
                    savedX[s] = x[s];
                    savedY[s] = y[s];
                    nextSave[s] = nextSave[s] <= INT32_MAX / 2 ? nextSave[s] * 2 : INT32_MAX;
                }
            }
            if (mask[s] == 0 || done[s] == limit) finish(s);
        }
    }
}

}  // namespace
