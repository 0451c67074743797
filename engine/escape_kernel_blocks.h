// escape_kernel_blocks.h — the escape-count loop of the 4-lane kernels, SSE2 and SIMD128, block by
// block. With 4 lanes a block waits little for its slowest lane, and these levels have no compress
// or expand: the refilling loop of escape_kernel_refill.h measured slower here.
//
// Included by exactly the kernel files, each with its own vector traits V (lanes, masks, loads,
// arithmetic, the double-lane sums, one step of the iteration, and the detector of tiny results:
// V::Tiny, which each step updates, with clearTiny, tinyRaised and the fence that keeps the
// vectors' operations on their side of a look at it: the underflow flag on x86, a comparison of
// magnitudes in WebAssembly, both called the flag below), so each file compiles it for its own
// instruction set; everything here has internal linkage so the instantiations never meet at link
// time.
//
// K slots of V::lanes pixels each are in flight at once so that the latencies of the chained
// products and sums overlap; they run up to CHUNK iterations at a time in registers, until one
// of them has no lane left. Each slot iterates its block until every lane has escaped, been
// certified, fallen into an exact cycle or reached the limit, then takes the next block of the
// row. Lanes that are done stop counting; their values are left to run, or masked where the
// instructions can, and turned into NaN (which raises no flag) once they could raise one.
//
// Exact cycle detection (Brent): every 8 to 40 iterations z is compared bit for bit with a saved
// iterate, saved afresh from iterations 16, 32, 64, ... on. The map depends only on z (c is
// fixed), so a lane whose z equals an earlier z, all of whose successors were tested and did not
// escape, repeats those tests for ever and gets the limit.
#pragma once

#include <cstdint>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_sums.h"
#include "engine/reference.h"

namespace {

constexpr std::int32_t CHUNK = 32;       // iterations between looks at the slots at most
constexpr std::int32_t CHECK_EVERY = 8;  // iterations between cycle checks at least
constexpr std::int32_t READ_EVERY = 32;  // rounds between reads of the underflow flag, but for
                                         // rows that raised it

template <class V, int K>
struct Slots {
    typename V::F x[K], y[K], savedX[K], savedY[K];
    typename V::M active[K];    // lanes still iterating
    typename V::I count[K];     // iterations each lane completed without escaping
    std::int32_t done[K];       // iterations completed by the slot's block
    std::int32_t block[K];      // the block held, -1 when the slot is empty
    std::int32_t nextSave[K];   // iteration from which z is saved next
    std::int32_t nextCheck[K];  // iteration from which z is compared next
};

// Up to `iterations` iterations of every slot, in registers, stopping early once a slot that
// holds a block has no lane left iterating, so that it can take the next one. Returns the
// iterations made, and the lanes' state in `slots`; or, when CAREFUL and the block raised the
// underflow flag, in `raised`, leaving `slots` as it was.
template <class V, int K, bool RE_D, bool IM_D, bool CAREFUL>
inline __attribute__((always_inline)) std::int32_t Iterate(Slots<V, K>& slots, Slots<V, K>& raised,
                                                           const typename V::Constants& k, std::int32_t iterations,
                                                           typename V::Tiny& tiny, bool* flagged) {
    using F = typename V::F;
    using I = typename V::I;
    using M = typename V::M;
    F x[K], y[K];
    M active[K];
    I count[K];
    bool held[K];
#pragma GCC unroll 8
    for (int s = 0; s < K; ++s) {
        x[s] = slots.x[s];
        y[s] = slots.y[s];
        if (CAREFUL) {
            V::fence(x[s]);
            V::fence(y[s]);
        }
        active[s] = slots.active[s];
        count[s] = slots.count[s];
        held[s] = slots.block[s] >= 0;
    }
    std::int32_t it = 0;
    while (it < iterations) {
        bool emptied = false;
#pragma GCC unroll 8
        for (int s = 0; s < K; ++s) {
            V::template Step<RE_D, IM_D>(x[s], y[s], active[s], count[s], k, tiny);
            emptied |= held[s] && !V::any(active[s]);
        }
        ++it;
        if (emptied) break;
    }
    if (CAREFUL)
#pragma GCC unroll 8
        for (int s = 0; s < K; ++s) {
            V::fence(x[s]);
            V::fence(y[s]);
        }
    *flagged = CAREFUL && V::tinyRaised(tiny);
    Slots<V, K>& out = *flagged ? raised : slots;
#pragma GCC unroll 8
    for (int s = 0; s < K; ++s) {
        out.x[s] = x[s];
        out.y[s] = y[s];
        out.active[s] = active[s];
        out.count[s] = count[s];
    }
    return it;
}

// After a block that raised the underflow flag: each lane that was iterating is run again alone
// from the block's start (the others NaN), and if it raises the flag again it is finished by
// the exact path from there. `slots` holds the state at the block's start, `raised` at its end;
// `slots` takes the end state with those lanes finished, and every lane that no longer iterates
// becomes NaN, so that it raises nothing later.
template <class V, int K, bool RE_D, bool IM_D>
[[gnu::noinline]] void FinishRaised(Slots<V, K>& slots, Slots<V, K>& raised, const typename V::Constants& k,
                                    std::int32_t iterations, const EscapeSetup& setup) {
    constexpr int L = V::lanes;
    typename V::Tiny tiny;
    for (int s = 0; s < K; ++s) {
        if (slots.block[s] < 0) continue;
        const std::int32_t was = V::laneBits(slots.active[s]);
        float x[L], y[L];
        std::int32_t n[L];
        V::store(x, slots.x[s]);
        V::store(y, slots.y[s]);
        V::storeInt(n, raised.count[s]);
        std::int32_t exact = 0;
        for (int l = 0; l < L; ++l) {
            if ((was >> l & 1) == 0) continue;
            Slots<V, K> alone = slots, ignored;
            for (int t = 0; t < K; ++t) {
                alone.block[t] = -1;
                alone.active[t] = V::fromLaneBits(0);
                alone.x[t] = alone.y[t] = V::set1(QUIET_NAN);
            }
            const typename V::M lane = V::fromLaneBits(1 << l);
            alone.block[s] = slots.block[s];
            alone.x[s] = V::select(lane, slots.x[s], alone.x[s]);
            alone.y[s] = V::select(lane, slots.y[s], alone.y[s]);
            alone.active[s] = lane;
            V::clearTiny(tiny);
            bool again = false;
            Iterate<V, K, RE_D, IM_D, true>(alone, ignored, k, iterations, tiny, &again);
            if (!again) continue;
            // The lane's count at the block's start is the iterations it had completed.
            std::int32_t start[L];
            V::storeInt(start, slots.count[s]);
            n[l] = JuliaEscapeFrom(x[l], y[l], start[l], setup.limit, {setup.cReD, setup.cImD});
            exact |= 1 << l;
        }
        slots.x[s] = raised.x[s];
        slots.y[s] = raised.y[s];
        slots.active[s] = V::andNot(raised.active[s], V::fromLaneBits(exact));
        slots.count[s] = V::loadInt(n);
        const typename V::M idle = V::fromLaneBits(~V::laneBits(slots.active[s]));
        slots.x[s] = NaNWhere<V>(idle, slots.x[s]);
        slots.y[s] = NaNWhere<V>(idle, slots.y[s]);
    }
}

// The row being counted: its points, its counts, and the blocks handed out.
struct BlockRow {
    const float* x0;
    std::int32_t count;
    float y0;
    std::int32_t* counts;
    std::int32_t blocks, nextBlock, live;
};

// Slot s takes the row's next block, or is left empty (block -1, NaN) when there is none.
template <class V, int K>
inline __attribute__((always_inline)) void TakeBlock(Slots<V, K>& slots, int s, BlockRow& row,
                                                     const EscapeSetup& setup) {
    constexpr int L = V::lanes;
    using M = typename V::M;
    if (row.nextBlock >= row.blocks) {
        slots.block[s] = -1;
        slots.active[s] = V::fromLaneBits(0);
        slots.x[s] = slots.y[s] = V::set1(QUIET_NAN);
        return;
    }
    const std::int32_t b = row.nextBlock++;
    const std::int32_t valid = row.count - b * L < L ? row.count - b * L : L;
    if (valid == L) {
        slots.x[s] = V::load(row.x0 + b * L);
        slots.y[s] = V::set1(row.y0);
        slots.active[s] = V::fromLaneBits((1 << L) - 1);
    } else {
        float tail[L];
        for (std::int32_t l = 0; l < L; ++l) tail[l] = l < valid ? row.x0[b * L + l] : QUIET_NAN;
        slots.x[s] = V::load(tail);
        slots.active[s] = V::fromLaneBits((1 << valid) - 1);
        slots.y[s] = NaNWhere<V>(V::fromLaneBits(~((1 << valid) - 1)), V::set1(row.y0));
    }
    slots.count[s] = V::zeroInt();
    // A start inside the squares is certified before its first iteration: near a tiny fixed
    // point (c near 0) its orbit would reach the subnormals within a block.
    if (setup.disks.count > 0) {
        const M inside = V::andMask(Certified<V>(slots.x[s], slots.y[s], setup.disks), slots.active[s]);
        if (V::any(inside)) {
            slots.count[s] = V::setWhere(inside, slots.count[s], setup.limit);
            slots.active[s] = V::andNot(slots.active[s], inside);
            slots.x[s] = NaNWhere<V>(inside, slots.x[s]);
            slots.y[s] = NaNWhere<V>(inside, slots.y[s]);
        }
    }
    slots.savedX[s] = slots.x[s];
    slots.savedY[s] = slots.y[s];
    slots.block[s] = b;
    slots.done[s] = 0;
    slots.nextSave[s] = 16;
    slots.nextCheck[s] = CHECK_EVERY;
    ++row.live;
}

// After `iterations` more of slot s's block: its lanes inside a square or back on the saved z
// get the limit and stop. Returns whether the block is done (no lane left, or the limit).
template <class V, int K>
inline __attribute__((always_inline)) bool LookAtBlock(Slots<V, K>& slots, int s, std::int32_t iterations,
                                                       const EscapeSetup& setup) {
    using M = typename V::M;
    slots.done[s] += iterations;
    if (slots.done[s] < setup.limit && V::any(slots.active[s])) {
        M finished = V::andMask(Certified<V>(slots.x[s], slots.y[s], setup.disks), slots.active[s]);
        if (slots.done[s] >= slots.nextCheck[s]) {
            slots.nextCheck[s] = slots.done[s] + CHECK_EVERY;
            // z now is z(done); compare it with the saved z(t), t < done, bit for bit.
            finished = V::orMask(
                finished,
                V::andMask(V::sameBits(slots.x[s], slots.savedX[s], slots.y[s], slots.savedY[s]), slots.active[s]));
            if (slots.done[s] >= slots.nextSave[s]) {
                slots.savedX[s] = slots.x[s];
                slots.savedY[s] = slots.y[s];
                slots.nextSave[s] = slots.nextSave[s] <= INT32_MAX / 2 ? slots.nextSave[s] * 2 : INT32_MAX;
            }
        }
        if (V::any(finished)) {
            slots.count[s] = V::setWhere(finished, slots.count[s], setup.limit);
            slots.active[s] = V::andNot(slots.active[s], finished);
            slots.x[s] = NaNWhere<V>(finished, slots.x[s]);
            slots.y[s] = NaNWhere<V>(finished, slots.y[s]);
        }
    }
    return !V::any(slots.active[s]) || slots.done[s] == setup.limit;
}

// Slot s's counts to the row's.
template <class V, int K>
void StoreBlock(const Slots<V, K>& slots, int s, BlockRow& row) {
    constexpr int L = V::lanes;
    const std::int32_t first = slots.block[s] * L;
    if (row.count - first >= L) {
        V::storeInt(row.counts + first, slots.count[s]);
    } else {
        std::int32_t n[L];
        V::storeInt(n, slots.count[s]);
        for (std::int32_t l = 0; l < row.count - first; ++l) row.counts[first + l] = n[l];
    }
    --row.live;
}

// The counts of the row's points. Unless CAREFUL, the underflow flag is read only every
// READ_EVERY rounds and at the end, and the call gives up (false) as soon as it finds it raised.
// Each call clears the flag as it starts (nothing else reads it), and keeps what it carries in
// registers.
template <class V, int K, bool RE_D, bool IM_D, bool CAREFUL>
bool EscapeCountsBody(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts) {
    typename V::Tiny tiny;
    V::clearTiny(tiny);
    BlockRow row{x0, count, y0, counts, (count + V::lanes - 1) / V::lanes, 0, 0};
    const typename V::Constants k = V::constants(setup);
    Slots<V, K> slots, raised;
    for (int s = 0; s < K; ++s) TakeBlock<V, K>(slots, s, row, setup);
    for (std::int32_t round = 1; row.live > 0; ++round) {
        // A row that raised the flag goes one iteration at a time, so that an orbit is certified
        // as soon as it enters a square, before it can reach the subnormals and the exact path.
        std::int32_t iterations = CAREFUL ? 1 : CHUNK;
        for (int s = 0; s < K; ++s)
            if (slots.block[s] >= 0 && setup.limit - slots.done[s] < iterations)
                iterations = setup.limit - slots.done[s];
        bool flagged = false;
        iterations = Iterate<V, K, RE_D, IM_D, CAREFUL>(slots, raised, k, iterations, tiny, &flagged);
        if (flagged) {
            FinishRaised<V, K, RE_D, IM_D>(slots, raised, k, iterations, setup);
            V::clearTiny(tiny);
        }
        if (!CAREFUL && round % READ_EVERY == 0 && V::tinyRaised(tiny)) return false;
        for (int s = 0; s < K; ++s) {
            if (slots.block[s] < 0 || !LookAtBlock<V, K>(slots, s, iterations, setup)) continue;
            StoreBlock<V, K>(slots, s, row);
            TakeBlock<V, K>(slots, s, row, setup);
        }
    }
    return CAREFUL || !V::tinyRaised(tiny);
}

// Reading the flag waits for every operation in flight, so the common case reads it seldom: a
// row that never underflows is counted at full speed; one that does is counted again, reading
// the flag after every block and finishing the lanes that raised it on the exact path.
template <class V, int K, bool RE_D, bool IM_D>
void EscapeCountsFor(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts) {
    if (!EscapeCountsBody<V, K, RE_D, IM_D, false>(x0, count, y0, setup, counts))
        EscapeCountsBody<V, K, RE_D, IM_D, true>(x0, count, y0, setup, counts);
}

// The counts of one row's points, for c's kind: each part a float, or a double added in double
// lanes.
template <class V, int K>
void RowCounts(const float* x0, std::int32_t count, float y0, const EscapeSetup& setup, std::int32_t* counts) {
    if (!setup.reDouble && !setup.imDouble)
        EscapeCountsFor<V, K, false, false>(x0, count, y0, setup, counts);
    else if (!setup.imDouble)
        EscapeCountsFor<V, K, true, false>(x0, count, y0, setup, counts);
    else if (!setup.reDouble)
        EscapeCountsFor<V, K, false, true>(x0, count, y0, setup, counts);
    else
        EscapeCountsFor<V, K, true, true>(x0, count, y0, setup, counts);
}

// The item row by row, each row's counts to the log in column order (the indices a vector at a
// time, into the log's slack past the end).
template <class V, int K>
void EscapeCountsInBlocks(const float* x0, std::int32_t width, const float* y0, std::int32_t rows,
                          const EscapeSetup& setup, EscapeLog& log) {
    alignas(64) std::int32_t lane[V::lanes];
    for (int l = 0; l < V::lanes; ++l) lane[l] = l;
    const typename V::I iota = V::loadInt(lane);
    for (std::int32_t r = 0; r < rows; ++r) {
        RowCounts<V, K>(x0, width, y0[r], setup, log.count + log.size);
        for (std::int32_t j = 0; j < width; j += V::lanes)
            V::storeInt(log.index + log.size + j, V::addInt(iota, V::set1Int(r << 16 | j)));
        log.size += width;
    }
}

}  // namespace
