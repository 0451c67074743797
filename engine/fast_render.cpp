// fast_render.cpp — frames and rows on every thread with the SIMD kernels.
//
// The grid is the reference's own (its functions, called here): one column step, the real start
// of every column (once per frame, kept while width, half-width and centre stay the same), and
// the imaginary start of each row. Work is handed to the pool in items of one row by one strip of
// columns, so uneven rows balance and a single exported row still spreads over every thread.
//
// Point symmetry: with the centre exactly 0, column W - j starts at -x0(j) and row H - i at
// -y0(i), since (2(W - j) - W) = -(2j - W), the row quotient likewise, and rounding to nearest
// is symmetric. z and -z have the same square, so their orbits meet after one step (up to the
// sign of a zero, which no later test sees): pixel (H - i, W - j) equals pixel (i, j). Row 0
// and column 0 have no partner and are computed.
#include "engine/fast_render.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/attracting_cycle.h"
#include "engine/engine_options.h"
#include "engine/escape_kernel.h"
#include "engine/reference.h"
#include "engine/worker_pool.h"

namespace {

constexpr std::int32_t STRIP_MAX = 512;     // columns of one work item at most
constexpr std::int32_t GRID_CACHE = 16384;  // widest row whose column starts are kept
constexpr std::int32_t INDEX_CACHE = 65536;
constexpr std::int32_t ITEMS_PER_CALL = 1 << 20;
// The pool's tickets count the items of a call in 22 bits.
static_assert(ITEMS_PER_CALL <= 1 << 22);
// How many calls a frame goes in where its progress is followed.
constexpr std::int32_t PROGRESS_CALLS = 100;
constexpr std::int32_t STRIPS_PER_THREAD = 8;  // items per thread of a row rendered alone
// Iterations that keep a thread busy for several microseconds, far longer than it takes to hand
// it work: a job of few rows takes no more threads than its work fills.
constexpr std::uint64_t ITERATIONS_PER_THREAD = 49152;

enum : std::int32_t { OUT_COLOURS, OUT_INDICES };

struct FastRecord {
    std::mutex entry;  // one render at a time: the caches and the pool serve one caller
    float gridX[GRID_CACHE];
    bool gridFloats = false;  // every cached column start is a float
    std::int32_t gridWidth = 0;
    double gridHalfWidth = 0.0, gridCentreRe = 0.0;
    std::uint8_t indexOf[INDEX_CACHE + 1];
    std::int32_t indexLimit = 0;
    // Each count's table entry as one word, for the limit and table they were made for.
    std::uint32_t colourOf[INDEX_CACHE + 1];
    std::int32_t colourLimit = 0;
    ColourTable colourTable;
    // The iterations a row of the last job of few rows made, for the width and limit it had.
    std::uint64_t fewIterations = 0;
    std::int32_t fewWidth = 0, fewLimit = 0;
    // Each thread's share of the render's totals, on its own cache line: no item waits on another.
    struct alignas(64) Partial {
        std::uint32_t total;
        std::uint64_t iterations;
    } partial[ENGINE_MAX_THREADS];
};

FastRecord fast;

struct RenderJob {
    std::int32_t out;
    FrameBuffer frame;  // indices: one byte a pixel, rows back to back
    std::int32_t limit;
    JuliaView view;
    double step;
    EscapeSetup setup;
    const ColourTable* table;
    const float* gridX;             // column starts, or null: computed per item
    bool gridFloats;                // every column start is a float
    const std::uint8_t* indexOf;    // colour index of each count, or null: divided per pixel
    const std::uint32_t* colourOf;  // table entry of each count, or null: looked up per pixel
    EscapeKernel kernel;
    bool mirror;
    std::int32_t firstRow, strips, stripWidth;
    std::uint64_t iterations;  // the frame's sum of counts, once run
};

std::uint8_t IndexOf(const RenderJob& job, std::int32_t n) {
    if (job.indexOf != nullptr) return job.indexOf[n];
    return std::uint8_t(JuliaColourIndex(n, job.limit));
}

// Stores the counts n[0..count) at columns first, first + 1, ... of `row`; returns the
// never-escaped pixels among them and adds the counts to *iterations.
template <int BYTES>
std::uint32_t StoreColours(const RenderJob& job, std::int32_t row, std::int32_t first, const std::int32_t* n,
                           std::int32_t count, std::uint64_t* iterations) {
    std::uint8_t* pixel = job.frame.bits + std::int64_t(row) * job.frame.stride + std::int64_t(first) * BYTES;
    std::uint32_t never = 0;
    std::uint64_t sum = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        never += n[k] == job.limit;
        sum += std::uint32_t(n[k]);
    }
    if (job.colourOf != nullptr)
        for (std::int32_t k = 0; k < count; ++k) std::memcpy(pixel + k * BYTES, &job.colourOf[n[k]], BYTES);
    else
        for (std::int32_t k = 0; k < count; ++k)
            std::memcpy(pixel + k * BYTES, job.table->entry[IndexOf(job, n[k])], BYTES);
    *iterations += sum;
    return never;
}

// The same for colour indices, one byte each; returns the sum of the counts.
std::uint32_t StoreIndices(const RenderJob& job, std::int32_t row, std::int32_t first, const std::int32_t* n,
                           std::int32_t count) {
    std::uint8_t* pixel = job.frame.bits + std::int64_t(row) * job.frame.stride + first;
    std::uint32_t sum = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        sum += std::uint32_t(n[k]);
        pixel[k] = IndexOf(job, n[k]);
    }
    return sum;
}

std::uint32_t Store(const RenderJob& job, std::int32_t row, std::int32_t first, const std::int32_t* n,
                    std::int32_t count, std::uint64_t* iterations) {
    if (job.out == OUT_INDICES) return StoreIndices(job, row, first, n, count);
    switch (job.frame.bytesPerPixel) {
        case 1: return StoreColours<1>(job, row, first, n, count, iterations);
        case 2: return StoreColours<2>(job, row, first, n, count, iterations);
        case 3: return StoreColours<3>(job, row, first, n, count, iterations);
        default: return StoreColours<4>(job, row, first, n, count, iterations);
    }
}

// Copies the pixels of columns from to end - 1 of `row` to columns W - from down to W - end + 1 of
// `partner`: the mirrored half takes its colours from the half just stored, not from the table.
template <int BYTES>
void MirrorPixels(const RenderJob& job, std::int32_t row, std::int32_t partner, std::int32_t from, std::int32_t end) {
    const std::uint8_t* source = job.frame.bits + std::int64_t(row) * job.frame.stride + std::int64_t(from) * BYTES;
    std::uint8_t* target =
        job.frame.bits + std::int64_t(partner) * job.frame.stride + std::int64_t(job.frame.width - from) * BYTES;
    for (std::int32_t k = 0; k < end - from; ++k) std::memcpy(target - k * BYTES, source + k * BYTES, BYTES);
}

void Mirror(const RenderJob& job, std::int32_t row, std::int32_t partner, std::int32_t from, std::int32_t end) {
    switch (job.out == OUT_INDICES ? 1 : job.frame.bytesPerPixel) {
        case 1: return MirrorPixels<1>(job, row, partner, from, end);
        case 2: return MirrorPixels<2>(job, row, partner, from, end);
        case 3: return MirrorPixels<3>(job, row, partner, from, end);
        default: return MirrorPixels<4>(job, row, partner, from, end);
    }
}

// The counts of `count` columns from `first` on one row. The kernels take floats; a start that
// is not one (a view within 2^-126 of an axis) is counted by the reference instead.
void EscapeCounts(const RenderJob& job, const float* x0, std::int32_t first, std::int32_t count, std::int32_t row,
                  std::int32_t* n) {
    const double y0 = JuliaRowIm(row, job.frame.height, job.view.halfHeight, job.view.centreIm);
    const bool rowFloat = double(float(y0)) == y0;
    if (rowFloat) job.kernel(x0, count, float(y0), job.setup, n);
    if (rowFloat && job.gridFloats) return;
    for (std::int32_t k = 0; k < count; ++k) {
        const double x = JuliaColumnRe(first + k, job.frame.width, job.step, job.view.centreRe);
        if (double(float(x)) != x || !rowFloat)
            n[k] = JuliaEscapeCount(x, y0, job.setup.cReD, job.setup.cImD, job.limit);
    }
}

// Adds the item's never-escaped pixels, or its iterations, to the thread's partial total.
void RenderItem(void* context, std::int32_t item, std::int32_t thread) {
    RenderJob& job = *static_cast<RenderJob*>(context);
    const std::int32_t row = job.firstRow + item / job.strips;
    const std::int32_t first = item % job.strips * job.stripWidth;
    const std::int32_t count = job.frame.width - first < job.stripWidth ? job.frame.width - first : job.stripWidth;

    float columns[STRIP_MAX];
    const float* x0 = job.gridX != nullptr ? job.gridX + first : columns;
    if (job.gridX == nullptr)
        for (std::int32_t k = 0; k < count; ++k)
            columns[k] = float(JuliaColumnRe(first + k, job.frame.width, job.step, job.view.centreRe));

    std::int32_t n[STRIP_MAX];
    EscapeCounts(job, x0, first, count, row, n);
    std::uint64_t iterations = 0;
    std::uint32_t total = Store(job, row, first, n, count, &iterations);

    const std::int32_t partner = job.frame.height - row;
    if (job.mirror && row > 0 && partner > row) {
        // The partner's pixels are the row's, column 0 left out (its partner lies outside the
        // row): so are their totals.
        std::uint32_t mirroredTotal = total;
        std::uint64_t mirroredIterations = iterations;
        if (first == 0) {
            mirroredTotal -= job.out == OUT_INDICES ? std::uint32_t(n[0]) : std::uint32_t(n[0] == job.limit);
            mirroredIterations -= job.out == OUT_INDICES ? 0 : std::uint32_t(n[0]);
            std::int32_t n0;
            EscapeCounts(job, x0, 0, 1, partner, &n0);
            total += Store(job, partner, 0, &n0, 1, &iterations);
        }
        Mirror(job, row, partner, first > 0 ? first : 1, first + count);
        total += mirroredTotal;
        iterations += mirroredIterations;
    }
    fast.partial[thread].total += total;
    fast.partial[thread].iterations += iterations;
}

// Fills in the grid, the index table and the item layout, then runs the job on the pool.
std::uint32_t Run(RenderJob& job) {
    const double halfWidth = job.view.halfWidth;
    job.step = JuliaColumnStep(halfWidth, job.frame.width);
    job.gridX = nullptr;
    job.gridFloats = false;
    if (job.frame.width <= GRID_CACHE) {
        if (fast.gridWidth != job.frame.width || std::memcmp(&fast.gridHalfWidth, &halfWidth, sizeof halfWidth) != 0 ||
            std::memcmp(&fast.gridCentreRe, &job.view.centreRe, sizeof job.view.centreRe) != 0) {
            fast.gridFloats = true;
            for (std::int32_t j = 0; j < job.frame.width; ++j) {
                const double x = JuliaColumnRe(j, job.frame.width, job.step, job.view.centreRe);
                fast.gridX[j] = float(x);
                fast.gridFloats = fast.gridFloats && double(fast.gridX[j]) == x;
            }
            fast.gridWidth = job.frame.width;
            fast.gridHalfWidth = halfWidth;
            fast.gridCentreRe = job.view.centreRe;
        }
        job.gridX = fast.gridX;
        job.gridFloats = fast.gridFloats;
    }
    job.indexOf = nullptr;
    if (job.limit <= INDEX_CACHE) {
        if (fast.indexLimit != job.limit) {
            for (std::int32_t n = 0; n <= job.limit; ++n)
                fast.indexOf[n] = std::uint8_t(JuliaColourIndex(n, job.limit));
            fast.indexLimit = job.limit;
        }
        job.indexOf = fast.indexOf;
    }
    job.colourOf = nullptr;
    if (job.out == OUT_COLOURS && job.limit <= INDEX_CACHE) {
        if (fast.colourLimit != job.limit || std::memcmp(&fast.colourTable, job.table, sizeof fast.colourTable) != 0) {
            for (std::int32_t n = 0; n <= job.limit; ++n)
                std::memcpy(&fast.colourOf[n], job.table->entry[fast.indexOf[n]], 4);
            fast.colourLimit = job.limit;
            fast.colourTable = *job.table;
        }
        job.colourOf = fast.colourOf;
    }
#if defined(__wasm__)
    job.kernel = EscapeCountsSimd128;
#else
    const std::int32_t simd = GetEngineSimd();
    job.kernel = simd == ENGINE_SIMD_AVX512 ? EscapeCountsAvx512
                 : simd == ENGINE_SIMD_AVX2 ? EscapeCountsAvx2
                                            : EscapeCountsSse2;
#endif
    job.mirror = job.view.centreRe == 0.0 && job.view.centreIm == 0.0 && job.frame.height > 2;

    const std::int32_t rows = job.mirror ? job.frame.height / 2 + 1 : job.frame.height;
    const std::int32_t threads = GetEngineThreads();
    const bool few = rows < 4 * threads;
    std::int32_t taskThreads = threads;
    std::int32_t stripWidth = STRIP_MAX;
    if (few) {
        // Few rows (the export's single row): as many threads as the last such job's work per row
        // keeps busy (neighbouring rows cost about the same), in narrower strips, several per
        // thread, whole cache lines of bytes each.
        if (fast.fewWidth == job.frame.width && fast.fewLimit == job.limit) {
            const std::uint64_t fill = fast.fewIterations * std::uint64_t(rows) / ITERATIONS_PER_THREAD + 1;
            taskThreads = fill < std::uint64_t(threads) ? std::int32_t(fill) : threads;
        }
        stripWidth = (job.frame.width / (STRIPS_PER_THREAD * taskThreads) + 63) / 64 * 64;
        stripWidth = stripWidth < 64 ? 64 : stripWidth > STRIP_MAX ? STRIP_MAX : stripWidth;
    }
    job.stripWidth = stripWidth;
    job.strips = (job.frame.width + stripWidth - 1) / stripWidth;
    for (std::int32_t t = 0; t < threads; ++t) fast.partial[t].total = 0, fast.partial[t].iterations = 0;
    // Where someone follows the progress, the frame goes in about a hundred calls, each reported.
    const EngineProgress report = GetEngineProgress();
    std::int32_t rowsPerCall = ITEMS_PER_CALL / job.strips;
    if (report && rowsPerCall > rows / PROGRESS_CALLS)
        rowsPerCall = rows / PROGRESS_CALLS > 0 ? rows / PROGRESS_CALLS : 1;
    for (job.firstRow = 0; job.firstRow < rows; job.firstRow += rowsPerCall) {
        const std::int32_t callRows = rows - job.firstRow < rowsPerCall ? rows - job.firstRow : rowsPerCall;
        RunPoolTask(RenderItem, &job, callRows * job.strips, taskThreads);
        if (report) report(job.firstRow + callRows, rows);
    }
    std::uint32_t total = 0;
    job.iterations = 0;
    for (std::int32_t t = 0; t < threads; ++t) {
        total += fast.partial[t].total;
        job.iterations += fast.partial[t].iterations;
    }
    if (few) {
        // Rows of indices count their iterations in the total.
        fast.fewIterations = (job.out == OUT_INDICES ? total : job.iterations) / std::uint64_t(rows);
        fast.fewWidth = job.frame.width;
        fast.fewLimit = job.limit;
    }
    return total;
}

}  // namespace

bool FastRenderApplies(std::int32_t bytesPerPixel, std::int32_t limit, double cRe, double cIm) {
    return bytesPerPixel >= 1 && bytesPerPixel <= 4 && limit >= 1 && std::isfinite(cRe) && std::isfinite(cIm);
}

EscapeSetup EscapeSetupFor(JuliaC c, std::int32_t limit) {
    EscapeSetup setup;
    setup.cRe = float(c.re);
    setup.cIm = float(c.im);
    setup.cReD = c.re;
    setup.cImD = c.im;
    setup.reDouble = double(setup.cRe) != c.re;
    setup.imDouble = double(setup.cIm) != c.im;
    setup.limit = limit;
    setup.disks = FindInteriorDisks(c.re, c.im);
    return setup;
}

namespace {

// The job both entry points describe: rows of colours or of indices, `stride` bytes apart.
RenderJob Job(std::int32_t out, const FrameBuffer& frame, std::int32_t limit, const JuliaView& view, JuliaC c,
              const ColourTable* table) {
    RenderJob job{};
    job.out = out;
    job.frame = frame;
    job.limit = limit;
    job.view = view;
    job.setup = EscapeSetupFor(c, limit);
    job.table = table;
    return job;
}

}  // namespace

std::int32_t FastJuliaFrame(const FrameBuffer& frame, std::int32_t limit, const JuliaView& view, JuliaC c,
                            const ColourTable* table, std::int64_t* iterations) {
    if (iterations != nullptr) *iterations = 0;
    if (frame.width < 1 || frame.height < 1) return 0;
    std::lock_guard<std::mutex> hold(fast.entry);
    RenderJob job = Job(OUT_COLOURS, frame, limit, view, c, table);
    const std::int32_t never = std::int32_t(Run(job));
    if (iterations != nullptr) *iterations = std::int64_t(job.iterations);
    return never;
}

std::int32_t FastJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                           const JuliaView& view, JuliaC c) {
    if (width < 1 || rows < 1) return width;
    std::lock_guard<std::mutex> hold(fast.entry);
    RenderJob job = Job(OUT_INDICES, FrameBuffer{pixels, width, width, rows, 1}, limit, view, c, nullptr);
    return std::int32_t(std::uint32_t(width) + Run(job));
}
