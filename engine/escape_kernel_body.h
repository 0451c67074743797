// escape_kernel_body.h — the escape-count loop shared by the SSE2 and AVX2 kernels.
//
// Included by exactly the two kernel files, each with its own vector traits V (lane count,
// loads, arithmetic, masks), so each file compiles it for its own instruction set; everything
// here has internal linkage so the two instantiations never meet at link time.
//
// K slots of V::lanes pixels each are in flight at once so that the 3-cycle latencies of the
// chained products and sums overlap; they run up to 16 iterations at a time in registers,
// until one of them has no lane left. Each slot iterates its block until every lane has escaped, fallen into an exact cycle
// or reached the limit, then takes the next block of the row. Lanes that are done keep
// iterating harmless values: their `active` sign bit is clear for good and their count stands,
// so nothing is blended back.
//
// Exact cycle detection (Brent): every 8 to 24 iterations z is compared bit for bit with a saved
// iterate, saved afresh from iterations 16, 32, 64, ... on. The map depends only on z (c is
// fixed), so a lane whose z equals an earlier z, all of whose successors were tested and did not
// escape, repeats those tests for ever and gets the limit.
#pragma once

#include <cstdint>

namespace {

constexpr std::int32_t CHUNK = 16;      // iterations between looks at the slots at most
constexpr std::int32_t CHECK_EVERY = 8; // iterations between cycle checks at least

template <class V, int K>
struct Slots {
    typename V::F x[K], y[K], active[K], savedX[K], savedY[K];
    typename V::I count[K];    // iterations each lane completed without escaping
    std::int32_t done[K];      // iterations completed by the slot's block
    std::int32_t block[K];     // the block held, -1 when the slot is empty
    std::int32_t nextSave[K];  // iteration from which z is saved next
    std::int32_t nextCheck[K]; // iteration from which z is compared next
};

// Up to `iterations` iterations of every slot, in registers, stopping early once a slot that
// holds a block has no lane left iterating, so that it can take the next one. Returns the
// iterations made. The iteration in its own order: x*x, y*y, (xx+yy)+(-4), x*(y+y),
// (xx-yy)+cRe, p+cIm. A lane's sign bit in `active` survives only while every test was
// negative; its count grows by one for each such iteration.
template <class V, int K>
inline __attribute__((always_inline)) std::int32_t Iterate(Slots<V, K>& slots, typename V::F cr, typename V::F ci,
                                                           std::int32_t iterations) {
    using F = typename V::F;
    using I = typename V::I;
    const F minus4 = V::set1(-4.0f);
    F x[K], y[K], active[K];
    I count[K];
    bool held[K];
#pragma GCC unroll 8
    for (int s = 0; s < K; ++s) {
        x[s] = slots.x[s];
        y[s] = slots.y[s];
        active[s] = slots.active[s];
        count[s] = slots.count[s];
        held[s] = slots.block[s] >= 0;
    }
    std::int32_t it = 0;
    while (it < iterations) {
        bool emptied = false;
#pragma GCC unroll 8
        for (int s = 0; s < K; ++s) {
            const F xx = V::mul(x[s], x[s]);
            const F yy = V::mul(y[s], y[s]);
            const F test = V::add(V::add(xx, yy), minus4);
            const F p = V::mul(x[s], V::add(y[s], y[s]));
            x[s] = V::add(V::sub(xx, yy), cr);
            y[s] = V::add(p, ci);
            active[s] = V::bitAnd(active[s], test);
            count[s] = V::countIfSet(count[s], active[s]);
            emptied |= held[s] && V::signBits(active[s]) == 0;
        }
        ++it;
        if (emptied) break;
    }
#pragma GCC unroll 8
    for (int s = 0; s < K; ++s) {
        slots.x[s] = x[s];
        slots.y[s] = y[s];
        slots.active[s] = active[s];
        slots.count[s] = count[s];
    }
    return it;
}

template <class V, int K>
void EscapeCountsBody(const float* x0, std::int32_t count, float y0, float cRe, float cIm, std::int32_t limit,
                      std::int32_t* counts) {
    constexpr int L = V::lanes;
    const std::int32_t blocks = (count + L - 1) / L;
    const typename V::F cr = V::set1(cRe), ci = V::set1(cIm), row = V::set1(y0);
    Slots<V, K> slots;
    std::int32_t nextBlock = 0;
    std::int32_t live = 0;

    auto take = [&](int s) {
        if (nextBlock >= blocks) {
            slots.block[s] = -1;
            slots.active[s] = V::zero();
            return;
        }
        const std::int32_t b = nextBlock++;
        const std::int32_t valid = count - b * L < L ? count - b * L : L;
        if (valid == L) {
            slots.x[s] = V::load(x0 + b * L);
        } else {
            float tail[L] = {};
            for (std::int32_t l = 0; l < valid; ++l) tail[l] = x0[b * L + l];
            slots.x[s] = V::load(tail);
        }
        slots.y[s] = row;
        slots.savedX[s] = slots.x[s];
        slots.savedY[s] = slots.y[s];
        slots.active[s] = V::firstLanes(valid);
        slots.count[s] = V::zeroInt();
        slots.block[s] = b;
        slots.done[s] = 0;
        slots.nextSave[s] = 16;
        slots.nextCheck[s] = CHECK_EVERY;
        ++live;
    };

    for (int s = 0; s < K; ++s) take(s);
    while (live > 0) {
        std::int32_t iterations = CHUNK;
        for (int s = 0; s < K; ++s)
            if (slots.block[s] >= 0 && limit - slots.done[s] < iterations) iterations = limit - slots.done[s];
        iterations = Iterate<V, K>(slots, cr, ci, iterations);

        for (int s = 0; s < K; ++s) {
            if (slots.block[s] < 0) continue;
            slots.done[s] += iterations;
            if (slots.done[s] >= slots.nextCheck[s] && slots.done[s] < limit && V::signBits(slots.active[s]) != 0) {
                slots.nextCheck[s] = slots.done[s] + CHECK_EVERY;
                // z now is z(done); compare it with the saved z(t), t < done, bit for bit.
                const typename V::F cycled =
                    V::bitAnd(V::sameBits(slots.x[s], slots.savedX[s], slots.y[s], slots.savedY[s]), slots.active[s]);
                if (V::signBits(cycled) != 0) {
                    slots.count[s] = V::setWhere(cycled, slots.count[s], limit);
                    slots.active[s] = V::bitAndNot(cycled, slots.active[s]);
                }
                if (slots.done[s] >= slots.nextSave[s]) {
                    slots.savedX[s] = slots.x[s];
                    slots.savedY[s] = slots.y[s];
                    slots.nextSave[s] = slots.nextSave[s] <= INT32_MAX / 2 ? slots.nextSave[s] * 2 : INT32_MAX;
                }
            }
            if (V::signBits(slots.active[s]) == 0 || slots.done[s] == limit) {
                const std::int32_t first = slots.block[s] * L;
                if (count - first >= L) {
                    V::storeInt(counts + first, slots.count[s]);
                } else {
                    std::int32_t n[L];
                    V::storeInt(n, slots.count[s]);
                    for (std::int32_t l = 0; l < count - first; ++l) counts[first + l] = n[l];
                }
                --live;
                take(s);
            }
        }
    }
}

}  // namespace
