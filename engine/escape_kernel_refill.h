// escape_kernel_refill.h — the escape-count loop of the AVX-512 and AVX2 kernels, which refills
// each lane as it finishes.
//
// Included by exactly the kernel files, each with its own vector traits V (lanes, masks, loads,
// arithmetic, compress and expand, the double-lane sums, one step of the iteration, and the
// detector of tiny results: V::Tiny, which each step updates, with clearTiny, tinyRaised and the
// fence that keeps the vectors' operations on their side of a look at it: the underflow flag on
// x86, a comparison of magnitudes in WebAssembly, both called the flag below), so each file
// compiles it for its own instruction set; everything here has internal linkage so the
// instantiations never meet at link time.
//
// No lane waits for its neighbours. The item's pixels form a queue; K packs (vectors of lanes)
// are in flight, every loop over them unrolled at compile time so that their state stays in
// registers. A round is ROUND iterations of every pack, with a look at each pack in it: all at
// its end, or where V::SPREAD_LOOKS, spread evenly over it. At a look a lane is done when it
// escaped, reached the limit or is proven never to escape; its (index, count) goes to the log by
// a compress, and the next pixels of the queue take its place by an expand. A lane runs on until
// its pack's next look after it escaped or reached the limit: its count stops growing with its
// escape, and a count past the limit is the limit. Lanes that hold no pixel are NaN, which
// raises no flag in any operation, and count -1: which lanes hold one is read off the counts, so
// that no mask of them is carried from look to look (masks beyond the processor's mask
// registers went to memory and back at every look).
//
// Exact cycle detection (Brent): at each look z is compared bit for bit with a saved iterate of
// the same pixel: its start, or its z at its pack's look in rounds 2, 4, 8, ... of the item, since
// it took the lane. The map depends only on z (c is fixed), so a lane whose z equals an earlier
// z, all of whose successors were tested and did not escape, repeats those tests for ever and
// gets the limit; the saves ever further apart find every period.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>

#include "engine/escape_kernel.h"
#include "engine/escape_kernel_sums.h"
#include "engine/reference.h"

namespace {

constexpr std::int32_t READ_EVERY = 32;  // rounds between reads of the underflow flag on the fast way

// For the levels without compress and expand instructions: for each mask of N lanes, the lanes in
// it in order (a compress takes lane order[m][k] to lane k), and each lane's rank among them (an
// expand takes lane rank[m][l] to lane l).
template <int N>
struct LaneTables {
    std::uint8_t order[1 << N][N], rank[1 << N][N];
    constexpr LaneTables() : order{}, rank{} {
        for (int m = 0; m < 1 << N; ++m)
            for (int l = 0, k = 0; l < N; ++l) {
                rank[m][l] = std::uint8_t(k);
                if (m >> l & 1) order[m][k++] = std::uint8_t(l);
            }
    }
};

// Calls body(s) for s = 0 .. K - 1, each s a constant, so that arrays indexed by it stay in
// registers.
template <int K, class Body>
inline __attribute__((always_inline)) void EachPack(Body&& body) {
    [&]<int... S>(std::integer_sequence<int, S...>) __attribute__((always_inline)) {
        (body(std::integral_constant<int, S>{}), ...);
    }
    (std::make_integer_sequence<int, K>{});
}

// The state of the K packs in flight, lane by lane.
template <class V, int K>
struct Packs {
    typename V::F x[K], y[K], savedX[K], savedY[K];
    typename V::I count[K];   // iterations completed without escaping; -1 in a lane that holds no pixel
    typename V::I index[K];   // the pixel's r << 16 | column
    typename V::M active[K];  // lanes still iterating
};

// The item's pixels not yet taken, row by row.
struct Queue {
    const float* x0;
    const float* y0;
    std::int32_t width, rows;
    std::int32_t row, column;  // the next pixel
};

// What every look uses, in vectors.
template <class V>
struct LookConstants {
    typename V::I iota, width, limit, minusOne;
    typename V::M none;
};

template <class V>
LookConstants<V> LookConstantsFor(std::int32_t width, std::int32_t limit) {
    alignas(64) std::int32_t iota[V::lanes];
    for (int l = 0; l < V::lanes; ++l) iota[l] = l;
    return {V::loadInt(iota), V::set1Int(width), V::set1Int(limit), V::set1Int(-1), V::fromLaneBits(0)};
}

// Compress and expand from the traits' compressInt and expandInt (whose other lanes are
// undefined), for the levels that have no better way: v's lanes of m stored at out on, in order;
// src with the floats from p on, or the numbers from `first` on, spread over the lanes of m.
template <class V>
void StoreCompressedBy(std::int32_t* out, typename V::M m, typename V::I v) {
    V::storeInt(out, V::compressInt(m, v));
}
template <class V>
typename V::F ExpandLoadBy(typename V::F src, typename V::M m, const float* p) {
    return V::select(m, V::expand(m, V::load(p)), src);
}
template <class V>
typename V::I SpreadCountBy(typename V::I src, typename V::M m, std::int32_t first) {
    alignas(64) std::int32_t iota[V::lanes];
    for (int l = 0; l < V::lanes; ++l) iota[l] = first + l;
    return V::selectInt(m, V::expandInt(m, V::loadInt(iota)), src);
}

template <class V>
std::int32_t LaneCount(typename V::M m) {
    return std::popcount(std::uint32_t(V::laneBits(m)));
}

// ROUND iterations of every pack.
template <class V, int K, int ROUND, bool RE_D, bool IM_D>
inline __attribute__((always_inline)) void IterateRound(Packs<V, K>& p, const typename V::Constants& k,
                                                        typename V::Tiny& tiny) {
    for (int it = 0; it < ROUND; ++it)
        EachPack<K>([&](auto s) __attribute__((always_inline)) {
            V::template Step<RE_D, IM_D>(p.x[s], p.y[s], p.active[s], p.count[s], k, tiny);
        });
}

// The lanes of pack s that are done leave for the log: escaped, at the limit (their counts past
// it made the limit), inside a square, or back on their saved z. On a round of saves every lane
// keeps its z as the one to come back to.
template <class V, int K>
inline __attribute__((always_inline)) void Retire(Packs<V, K>& p, int s, const LookConstants<V>& look,
                                                  const InteriorDisks& disks, bool saves, EscapeLog& log) {
    using M = typename V::M;
    const M below = V::lessInt(p.count[s], look.limit);
    const M live = V::andMask(p.active[s], below);
    M proven = V::sameBits(p.x[s], p.savedX[s], p.y[s], p.savedY[s]);
    if (disks.count > 0) proven = V::orMask(proven, Certified<V>(p.x[s], p.y[s], disks));
    proven = V::andMask(proven, live);
    const M going = V::andNot(live, proven);
    const M held = V::lessInt(look.minusOne, p.count[s]);
    const M done = V::andNot(held, going);
    p.active[s] = going;
    if (saves) {
        p.savedX[s] = p.x[s];
        p.savedY[s] = p.y[s];
    }
    if (V::SKIP_IDLE_LOOKS && !V::any(done)) return;
    p.count[s] = V::selectInt(proven, look.limit, V::minInt(p.count[s], look.limit));
    V::storeCompressed(log.index + log.size, done, p.index[s]);
    V::storeCompressed(log.count + log.size, done, p.count[s]);
    log.size += LaneCount<V>(done);
}

// A pack's pixels: its lanes' starts and indices, and the lanes that hold one.
template <class V>
struct Taken {
    typename V::F x, y;
    typename V::I index;
    typename V::M taken;
    Queue q;
};

// The free lanes take the pixels left on the row and on the rows after it; a lane left without
// one becomes NaN. Values in and out, so that the packs' state stays in registers.
template <class V>
[[gnu::noinline]] Taken<V> FillAcrossRows(Taken<V> t, typename V::M free, const LookConstants<V>& look) {
    using M = typename V::M;
    Queue& q = t.q;
    while (V::any(free) && q.row < q.rows) {
        const typename V::I columns = V::expandInt(free, V::addInt(look.iota, V::set1Int(q.column)));
        const M take = V::andMask(free, V::lessInt(columns, look.width));
        t.x = V::select(take, V::expand(free, V::load(q.x0 + q.column)), t.x);
        t.y = V::select(take, V::set1(q.y0[q.row]), t.y);
        t.index = V::selectInt(take, V::addInt(columns, V::set1Int(q.row << 16)), t.index);
        t.taken = V::orMask(t.taken, take);
        free = V::andNot(free, take);
        q.column += LaneCount<V>(take);
        if (q.column == q.width) ++q.row, q.column = 0;
    }
    t.x = NaNWhere<V>(free, t.x);
    t.y = NaNWhere<V>(free, t.y);
    return t;
}

// The free lanes of pack s take the next pixels of the queue. A start inside a square gets the
// limit before its first iteration (near a tiny fixed point its orbit would reach the
// subnormals within a round) and leaves at the next look.
template <class V, int K>
inline __attribute__((always_inline)) void Fill(Packs<V, K>& p, int s, Queue& q, const LookConstants<V>& look,
                                                const InteriorDisks& disks) {
    using M = typename V::M;
    // After the look, the lanes that hold a pixel are the active ones.
    const M free = V::notMask(p.active[s]);
    const std::int32_t wanted = LaneCount<V>(free);
    if (V::SKIP_IDLE_LOOKS && wanted == 0) return;
    M taken = free;
    if (q.row == q.rows) {
        // The queue is empty: the lanes go idle.
        p.x[s] = NaNWhere<V>(free, p.x[s]);
        p.y[s] = NaNWhere<V>(free, p.y[s]);
        p.count[s] = V::selectInt(free, look.minusOne, p.count[s]);
        return;
    }
    if (__builtin_expect(wanted < q.width - q.column, 1)) {
        // The common case: the row has pixels for every free lane, and more.
        p.index[s] = V::spreadCount(p.index[s], free, q.row << 16 | q.column);
        p.x[s] = V::expandLoad(p.x[s], free, q.x0 + q.column);
        p.y[s] = V::select(free, V::set1(q.y0[q.row]), p.y[s]);
        q.column += wanted;
    } else {
        const Taken<V> t = FillAcrossRows<V>({p.x[s], p.y[s], p.index[s], look.none, q}, free, look);
        p.x[s] = t.x;
        p.y[s] = t.y;
        p.index[s] = t.index;
        taken = t.taken;
        q = t.q;
        p.count[s] = V::selectInt(V::andNot(free, taken), look.minusOne, p.count[s]);
    }
    p.active[s] = V::orMask(p.active[s], taken);
    p.count[s] = V::setWhere(taken, p.count[s], 0);
    if (disks.count > 0) {
        const M inside = V::andMask(Certified<V>(p.x[s], p.y[s], disks), taken);
        p.count[s] = V::selectInt(inside, look.limit, p.count[s]);
        p.active[s] = V::andNot(p.active[s], inside);
        p.x[s] = NaNWhere<V>(inside, p.x[s]);
        p.y[s] = NaNWhere<V>(inside, p.y[s]);
    }
    p.savedX[s] = V::select(taken, p.x[s], p.savedX[s]);
    p.savedY[s] = V::select(taken, p.y[s], p.savedY[s]);
}

// After a careful round that raised the flag: every lane that was iterating at the round's start
// is finished by the exact path from there, and becomes NaN.
template <class V, int K>
[[gnu::noinline]] void FinishRaised(Packs<V, K>& p, const Packs<V, K>& before, const EscapeSetup& setup) {
    constexpr int L = V::lanes;
    for (int s = 0; s < K; ++s) {
        const std::int32_t raised = V::laneBits(before.active[s]);
        if (raised == 0) continue;
        alignas(64) float x[L], y[L];
        alignas(64) std::int32_t start[L], n[L];
        V::store(x, before.x[s]);
        V::store(y, before.y[s]);
        V::storeInt(start, before.count[s]);
        V::storeInt(n, p.count[s]);
        for (int l = 0; l < L; ++l)
            if (raised >> l & 1) n[l] = JuliaEscapeFrom(x[l], y[l], start[l], setup.limit, {setup.cReD, setup.cImD});
        const typename V::M exact = V::fromLaneBits(raised);
        p.count[s] = V::loadInt(n);
        p.active[s] = V::andNot(p.active[s], exact);
        p.x[s] = NaNWhere<V>(exact, p.x[s]);
        p.y[s] = NaNWhere<V>(exact, p.y[s]);
    }
}

// The item's counts into the log, round after round until no pack holds a pixel. The fast way
// (ROUND iterations a round) reads the flag every READ_EVERY rounds and at the end, and gives up
// (false) as soon as it finds it raised; the careful way goes one iteration a round, so that an
// orbit is certified as soon as it enters a square, and reads the flag after every round. Each
// call clears the flag as it starts (nothing else reads it), and keeps what it carries in
// registers.
template <class V, int K, int ROUND, bool RE_D, bool IM_D, bool CAREFUL>
bool CountItem(Queue q, const EscapeSetup& setup, EscapeLog& out) {
    static_assert(CAREFUL || !V::SPREAD_LOOKS || ROUND % K == 0, "a look after every ROUND / K iterations");
    typename V::Tiny tiny;
    V::clearTiny(tiny);
    // Copies of the log's record, so that its size stays in a register beside the stores, and of
    // the squares, which no store of the log can then change.
    EscapeLog log = out;
    const InteriorDisks disks = setup.disks;
    const typename V::Constants k = V::constants(setup);
    const LookConstants<V> look = LookConstantsFor<V>(q.width, setup.limit);
    Packs<V, K> p;
    EachPack<K>([&](auto s) __attribute__((always_inline)) {
        p.active[s] = look.none;
        p.count[s] = look.minusOne;
        p.index[s] = V::zeroInt();
        p.x[s] = p.y[s] = p.savedX[s] = p.savedY[s] = V::set1(QUIET_NAN);
        Fill<V, K>(p, s, q, look, disks);
    });
    for (std::int32_t round = 1;; ++round) {
        const bool saves = (round & (round - 1)) == 0 && round > 1;
        const auto lookAt = [&](auto s) __attribute__((always_inline)) {
            Retire<V, K>(p, s, look, disks, saves, log);
            Fill<V, K>(p, s, q, look, disks);
        };
        if constexpr (CAREFUL) {
            const Packs<V, K> before = p;
            EachPack<K>([&](auto s) __attribute__((always_inline)) {
                V::fence(p.x[s]);
                V::fence(p.y[s]);
            });
            IterateRound<V, K, ROUND, RE_D, IM_D>(p, k, tiny);
            EachPack<K>([&](auto s) __attribute__((always_inline)) {
                V::fence(p.x[s]);
                V::fence(p.y[s]);
            });
            if (V::tinyRaised(tiny)) {
                FinishRaised<V, K>(p, before, setup);
                V::clearTiny(tiny);
            }
            EachPack<K>(lookAt);
        } else {
            if (round % READ_EVERY == 0 && V::tinyRaised(tiny)) return false;  // the log's size left as it was
            if constexpr (V::SPREAD_LOOKS) {
                // Each pack's look after ROUND / K iterations of every pack: its chain of masks,
                // counts and loads then runs beside the other packs' iterations instead of holding
                // up the start of the next round.
                EachPack<K>([&](auto s) __attribute__((always_inline)) {
                    IterateRound<V, K, ROUND / K, RE_D, IM_D>(p, k, tiny);
                    lookAt(s);
                });
            } else {
                IterateRound<V, K, ROUND, RE_D, IM_D>(p, k, tiny);
                EachPack<K>(lookAt);
            }
        }
        bool left = false;
        EachPack<K>([&](auto s) __attribute__((always_inline)) {
            left = left || V::any(V::lessInt(look.minusOne, p.count[s]));
        });
        if (!left) {
            out.size = log.size;
            return CAREFUL || !V::tinyRaised(tiny);
        }
    }
}

// Reading the flag waits for every operation in flight, so the common case reads it seldom: an
// item that never underflows is counted at full speed; one that does is counted again the careful
// way.
template <class V, int K, int ROUND, bool RE_D, bool IM_D>
void CountsFor(const Queue& q, const EscapeSetup& setup, EscapeLog& log) {
    const std::int32_t start = log.size;
    if (!CountItem<V, K, ROUND, RE_D, IM_D, false>(q, setup, log)) {
        log.size = start;
        CountItem<V, K, 1, RE_D, IM_D, true>(q, setup, log);
    }
}

// The kernel for c's kind: each part a float, or a double added in double lanes, each kind with
// the length of round that measured best for it.
template <class V, int K, int ROUND_FLOAT, int ROUND_DOUBLE>
void EscapeCounts(const float* x0, std::int32_t width, const float* y0, std::int32_t rows, const EscapeSetup& setup,
                  EscapeLog& log) {
    const Queue q{x0, y0, width, rows, 0, 0};
    if (!setup.reDouble && !setup.imDouble)
        CountsFor<V, K, ROUND_FLOAT, false, false>(q, setup, log);
    else if (!setup.imDouble)
        CountsFor<V, K, ROUND_DOUBLE, true, false>(q, setup, log);
    else if (!setup.reDouble)
        CountsFor<V, K, ROUND_DOUBLE, false, true>(q, setup, log);
    else
        CountsFor<V, K, ROUND_DOUBLE, true, true>(q, setup, log);
}

}  // namespace
