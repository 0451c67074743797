// fast_render.cpp — frames and rows on every thread with the SIMD kernels.
//
// The grid is the reference's own (its functions, called here): one column step, the real start
// of every column (once per frame, kept while width, half-width and centre stay the same), and
// the imaginary start of each row. Work is handed to the pool in items of whole rows, several
// items a thread so that uneven rows balance; a render of few rows (an exported row) goes in
// items of one row by one strip of columns, so that it still spreads over every thread. A kernel
// leaves an item's counts in a log of (index, count), which the colour pass paints.
//
// Point symmetry: with the centre exactly 0, column W - j starts at -x0(j) and row H - i at
// -y0(i), since (2(W - j) - W) = -(2j - W), the row quotient likewise, and rounding to nearest
// is symmetric. z and -z have the same square, so their orbits meet after one step (up to the
// sign of a zero, which no later test sees): pixel (H - i, W - j) equals pixel (i, j). Row 0
// and column 0 have no partner and are computed.
#include "engine/fast_render.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/attracting_cycle.h"
#include "engine/engine_options.h"
#include "engine/escape_kernel.h"
#include "engine/reference.h"
#include "engine/worker_pool.h"

namespace {

constexpr std::int32_t ITEM_PIXELS = 4096;       // pixels of one work item at most: its log stays in the cache
constexpr std::int32_t STRIP_MAX = ITEM_PIXELS;  // columns of one work item at most
constexpr std::int32_t ITEM_ROWS_MAX = 64;       // rows of one work item at most
constexpr std::int32_t ITEMS_PER_THREAD = 8;     // items per thread of a frame at least, where rows allow
constexpr std::int32_t GRID_CACHE = 16384;       // widest row whose column starts are kept
constexpr std::int32_t COUNT_TABLE_MAX = 65536;  // highest limit whose counts' colours are tabled
static_assert(STRIP_MAX <= ESCAPE_COLUMNS_MAX);
constexpr std::int32_t ITEMS_PER_CALL = 1 << 20;
// The pool's tickets count the items of a call in 22 bits.
static_assert(ITEMS_PER_CALL <= 1 << 22);
// How many calls a frame goes in where its progress is followed.
constexpr std::int32_t PROGRESS_CALLS = 100;
constexpr std::int32_t NARROW_ROWS_PER_THREAD = 4;  // a render of fewer rows a thread is narrow
constexpr std::int32_t STRIPS_PER_THREAD = 8;       // items per thread of a narrow render
// Iterations that keep a thread busy for several microseconds, far longer than it takes to hand
// it work: a job of few rows takes no more threads than its work fills.
constexpr std::uint64_t ITERATIONS_PER_THREAD = 49152;

enum : std::int32_t { OUT_COLOURS, OUT_INDICES };

// What each kept table was made for; doubles compared bit for bit.
struct GridKey {
    std::int32_t width;
    double halfWidth, centreRe;
    bool operator==(const GridKey& o) const {
        return width == o.width &&
               std::bit_cast<std::uint64_t>(halfWidth) == std::bit_cast<std::uint64_t>(o.halfWidth) &&
               std::bit_cast<std::uint64_t>(centreRe) == std::bit_cast<std::uint64_t>(o.centreRe);
    }
};
struct ColourKey {
    std::int32_t limit;
    ColourTable table;
    bool operator==(const ColourKey& o) const {
        return limit == o.limit && std::memcmp(&table, &o.table, sizeof table) == 0;
    }
};
// A render of few rows (an export's row): the iterations a row made, at its width and limit.
struct NarrowKey {
    std::int32_t width, limit;
    bool operator==(const NarrowKey&) const = default;
};

struct FastRecord {
    std::mutex entry;  // one render at a time: the caches and the pool serve one caller
    float gridX[GRID_CACHE + ESCAPE_PAD];
    bool gridFloats = false;  // every cached column start is a float
    GridKey gridKey{0, 0.0, 0.0};
    std::uint8_t indexOf[COUNT_TABLE_MAX + 1];
    std::int32_t indexLimit = 0;
    // Each count's table entry as one word.
    std::uint32_t colourOf[COUNT_TABLE_MAX + 1];
    ColourKey colourKey{0, {}};
    std::uint64_t narrowRowIterations = 0;
    NarrowKey narrowKey{0, 0};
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
    std::int32_t firstRow, lastRow;             // the rows of the pool's current call
    std::int32_t itemRows, strips, stripWidth;  // each item's rows, and strips of columns
    std::uint64_t iterations;                   // the frame's sum of counts, once run
};

std::uint8_t IndexOf(const RenderJob& job, std::int32_t n) {
    if (job.indexOf != nullptr) return job.indexOf[n];
    return std::uint8_t(JuliaColourIndex(n, job.limit));
}

// The bytes a pixel of count n receives where no table holds them: its colour index, or its
// table entry.
std::uint32_t PixelWord(const RenderJob& job, std::int32_t n) {
    if (job.out == OUT_INDICES) return IndexOf(job, n);
    std::uint32_t word;
    std::memcpy(&word, job.table->entry[IndexOf(job, n)], 4);
    return word;
}

// Where a log's pixels go: pixel (r, j) of the log at row[r] + (first + j) * bytes, and where
// partner[r] is not null, its mirror image at partner[r] - (first + j) * bytes too (column 0
// aside, whose partner lies outside the row).
struct LogTarget {
    std::uint8_t* row[ITEM_ROWS_MAX];
    std::uint8_t* partner[ITEM_ROWS_MAX];
    std::int32_t first;
};

// What painting a log adds up: the never-escaped pixels and the sum of the counts.
struct LogSums {
    std::uint64_t never, counts;
};

// The log's never-escaped pixels and the sum of its counts, four at a time in 32-bit lanes where
// no lane can overflow (each adds a quarter of the log), one by one in 64 bits where one could.
LogSums SumLog(const EscapeLog& log, std::int32_t limit) {
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    LogSums sums{0, 0};
    std::int32_t e = 0;
    if (std::uint64_t(limit) * std::uint64_t(log.size / 4 + 1) <= UINT32_MAX) {
        Lanes counts{}, never{};
        const Lanes limits = Lanes{} + std::uint32_t(limit);
        for (; e + 4 <= log.size; e += 4) {
            Lanes n;
            std::memcpy(&n, log.count + e, sizeof n);
            counts += n;
            never -= Lanes(n == limits);  // -1 where n is the limit
        }
        for (int l = 0; l < 4; ++l) sums.counts += counts[l], sums.never += never[l];
    }
    for (; e < log.size; ++e) {
        sums.counts += std::uint32_t(log.count[e]);
        sums.never += log.count[e] == limit;
    }
    return sums;
}

// The colour pass: every pixel of the log, and where MIRROR its mirror image, in the order the
// kernel left them, each count's bytes from wordOf(n) (a colour word or an index). The loop
// does nothing else, so that it runs at the pace of its stores; SumLog adds up the counts. With
// MIRROR, returns the sums of the pixels painted twice, which count twice.
template <int BYTES, bool MIRROR, class WordOf>
LogSums PaintLog(WordOf wordOf, const LogTarget& where, const EscapeLog& log, std::int32_t limit) {
    // Copies that no pixel's store can alias, so that the loop reads them once.
    const LogTarget target = where;
    const std::int32_t* const index = log.index;
    const std::int32_t* const count = log.count;
    const std::int32_t size = log.size;
    LogSums twice{0, 0};
    for (std::int32_t e = 0; e < size; ++e) {
        const std::int32_t n = count[e], r = index[e] >> 16;
        const std::int32_t j = target.first + (index[e] & 0xFFFF);
        const std::uint32_t word = wordOf(n);
        std::memcpy(target.row[r] + std::int64_t(j) * BYTES, &word, BYTES);
        if (MIRROR && target.partner[r] != nullptr && j > 0) {
            std::memcpy(target.partner[r] - std::int64_t(j) * BYTES, &word, BYTES);
            twice.never += n == limit;
            twice.counts += std::uint32_t(n);
        }
    }
    return twice;
}

template <bool MIRROR, class WordOf>
LogSums PaintWith(const RenderJob& job, WordOf wordOf, const LogTarget& target, const EscapeLog& log) {
    switch (job.out == OUT_INDICES ? 1 : job.frame.bytesPerPixel) {
        case 1: return PaintLog<1, MIRROR>(wordOf, target, log, job.limit);
        case 2: return PaintLog<2, MIRROR>(wordOf, target, log, job.limit);
        case 3: return PaintLog<3, MIRROR>(wordOf, target, log, job.limit);
        default: return PaintLog<4, MIRROR>(wordOf, target, log, job.limit);
    }
}

// Each count's bytes from the kept tables where there are some, else PixelWord's.
template <bool MIRROR>
LogSums PaintMirrored(const RenderJob& job, const LogTarget& target, const EscapeLog& log) {
    if (job.out == OUT_INDICES && job.indexOf != nullptr)
        return PaintWith<MIRROR>(
            job, [table = job.indexOf](std::int32_t n) { return table[n]; }, target, log);
    if (job.out == OUT_COLOURS && job.colourOf != nullptr)
        return PaintWith<MIRROR>(
            job, [table = job.colourOf](std::int32_t n) { return table[n]; }, target, log);
    return PaintWith<MIRROR>(
        job, [&job](std::int32_t n) { return PixelWord(job, n); }, target, log);
}

// Paints the log and adds its sums, mirror images included, to `sums`.
void Paint(const RenderJob& job, const LogTarget& target, const EscapeLog& log, LogSums& sums) {
    const LogSums once = SumLog(log, job.limit);
    const LogSums twice = job.mirror ? PaintMirrored<true>(job, target, log) : PaintMirrored<false>(job, target, log);
    sums.never += once.never + twice.never;
    sums.counts += once.counts + twice.counts;
}

// The kernels take floats; a start that is not one (a view within 2^-126 of an axis) is counted
// by the reference instead, its row's imaginary part rowIm[r] as given.
void CountOffFloats(const RenderJob& job, std::int32_t first, const double* rowIm, const EscapeLog& log) {
    for (std::int32_t e = 0; e < log.size; ++e) {
        const double x = JuliaColumnRe(first + (log.index[e] & 0xFFFF), job.frame.width, job.step, job.view.centreRe);
        const double y = rowIm[log.index[e] >> 16];
        if (double(float(x)) != x || double(float(y)) != y)
            log.count[e] = JuliaEscapeCount(x, y, job.limit, {job.setup.cReD, job.setup.cImD});
    }
}

// An item's rows (from row, `rows` of them) of its strip of columns (`count` from first), with
// each row's start, exact and as a float.
struct Item {
    std::int32_t row, rows, first, count;
    double im[ITEM_ROWS_MAX];
    float imFloat[ITEM_ROWS_MAX];
    bool floats;  // every start of the item is a float
};

// Counts the item's pixels (or the pixels at column 0 of the rows listed) into `log`, then
// paints them to `target`.
void CountAndPaint(const RenderJob& job, const float* x0, Item& item, EscapeLog& log, const LogTarget& target,
                   LogSums& sums) {
    log.size = 0;
    job.kernel(x0, item.count, item.imFloat, item.rows, job.setup, log);
    if (!item.floats) CountOffFloats(job, item.first, item.im, log);
    Paint(job, target, log, sums);
}

// Per thread: an item's column starts where the grid is not kept, and its log.
struct ItemBuffers {
    float columns[STRIP_MAX + ESCAPE_PAD];
    std::int32_t index[ITEM_PIXELS + ESCAPE_PAD], count[ITEM_PIXELS + ESCAPE_PAD];
};
thread_local ItemBuffers buffers;

// Adds the item's never-escaped pixels, or its iterations, to the thread's partial total.
void RenderItem(void* context, std::int32_t number, std::int32_t thread) {
    RenderJob& job = *static_cast<RenderJob*>(context);
    Item item;
    item.row = job.firstRow + number / job.strips * job.itemRows;
    item.rows = job.lastRow - item.row < job.itemRows ? job.lastRow - item.row : job.itemRows;
    item.first = number % job.strips * job.stripWidth;
    item.count = job.frame.width - item.first < job.stripWidth ? job.frame.width - item.first : job.stripWidth;
    const float* x0 = job.gridX != nullptr ? job.gridX + item.first : buffers.columns;
    if (job.gridX == nullptr)
        for (std::int32_t k = 0; k < item.count; ++k)
            buffers.columns[k] = float(JuliaColumnRe(item.first + k, job.frame.width, job.step, job.view.centreRe));

    LogTarget target;
    target.first = item.first;
    // The partners of the rows that have one, for the pixels at column 0 the mirror leaves out.
    Item partners;
    LogTarget partnerTarget;
    partners.rows = 0;
    partners.first = partnerTarget.first = 0;
    partners.count = 1;
    item.floats = partners.floats = job.gridFloats;
    const std::int32_t bytes = job.out == OUT_INDICES ? 1 : job.frame.bytesPerPixel;
    for (std::int32_t r = 0; r < item.rows; ++r) {
        const std::int32_t row = item.row + r, partner = job.frame.height - row;
        item.im[r] = JuliaRowIm(row, job.frame.height, job.view.halfHeight, job.view.centreIm);
        item.imFloat[r] = float(item.im[r]);
        item.floats = item.floats && double(item.imFloat[r]) == item.im[r];
        target.row[r] = job.frame.bits + std::int64_t(row) * job.frame.stride;
        const bool mirrored = job.mirror && row > 0 && partner > row;
        target.partner[r] = nullptr;
        if (!mirrored) continue;
        target.partner[r] =
            job.frame.bits + std::int64_t(partner) * job.frame.stride + std::int64_t(job.frame.width) * bytes;
        if (item.first > 0) continue;
        const std::int32_t p = partners.rows++;
        partners.im[p] = JuliaRowIm(partner, job.frame.height, job.view.halfHeight, job.view.centreIm);
        partners.imFloat[p] = float(partners.im[p]);
        partners.floats = partners.floats && double(partners.imFloat[p]) == partners.im[p];
        partnerTarget.row[p] = job.frame.bits + std::int64_t(partner) * job.frame.stride;
        partnerTarget.partner[p] = nullptr;
    }
    // The colour pass stores in the order pixels finish, which no prefetcher follows: the rows are
    // fetched while the kernel runs.
    for (std::int32_t r = 0; r < item.rows; ++r)
        for (std::int32_t b = 0; b < item.count * bytes; b += 64) {
            __builtin_prefetch(target.row[r] + std::int64_t(item.first) * bytes + b, 1);
            if (target.partner[r] != nullptr)
                __builtin_prefetch(target.partner[r] - std::int64_t(item.first) * bytes - b, 1);
        }
    EscapeLog log{buffers.index, buffers.count, 0};
    LogSums sums{0, 0};
    CountAndPaint(job, x0, item, log, target, sums);
    if (partners.rows > 0) CountAndPaint(job, x0, partners, log, partnerTarget, sums);
    fast.partial[thread].total += job.out == OUT_INDICES ? std::uint32_t(sums.counts) : std::uint32_t(sums.never);
    fast.partial[thread].iterations += sums.counts;
}

// The column starts, kept while width, half-width and centre stay the same.
void RefreshGrid(RenderJob& job) {
    job.step = JuliaColumnStep(job.view.halfWidth, job.frame.width);
    job.gridX = nullptr;
    job.gridFloats = false;
    if (job.frame.width > GRID_CACHE) return;
    const GridKey key{job.frame.width, job.view.halfWidth, job.view.centreRe};
    if (!(fast.gridKey == key)) {
        fast.gridFloats = true;
        for (std::int32_t j = 0; j < job.frame.width; ++j) {
            const double x = JuliaColumnRe(j, job.frame.width, job.step, job.view.centreRe);
            fast.gridX[j] = float(x);
            fast.gridFloats = fast.gridFloats && double(fast.gridX[j]) == x;
        }
        fast.gridKey = key;
    }
    job.gridX = fast.gridX;
    job.gridFloats = fast.gridFloats;
}

// Each count's colour index and table entry, kept while the limit and table stay the same.
void RefreshCountTables(RenderJob& job) {
    job.indexOf = nullptr;
    job.colourOf = nullptr;
    if (job.limit > COUNT_TABLE_MAX) return;
    if (fast.indexLimit != job.limit) {
        for (std::int32_t n = 0; n <= job.limit; ++n) fast.indexOf[n] = std::uint8_t(JuliaColourIndex(n, job.limit));
        fast.indexLimit = job.limit;
    }
    job.indexOf = fast.indexOf;
    if (job.out != OUT_COLOURS) return;
    const ColourKey key{job.limit, *job.table};
    if (!(fast.colourKey == key)) {
        for (std::int32_t n = 0; n <= job.limit; ++n)
            std::memcpy(&fast.colourOf[n], job.table->entry[fast.indexOf[n]], 4);
        fast.colourKey = key;
    }
    job.colourOf = fast.colourOf;
}

// The rows in calls to the pool, each call's items of `callRows` rows at most; where someone
// follows the progress, about a hundred calls, each reported.
void RunCalls(RenderJob& job, std::int32_t rows, std::int32_t taskThreads) {
    const EngineProgress report = GetEngineProgress();
    std::int32_t callRows = ITEMS_PER_CALL / job.strips * job.itemRows;
    if (report && callRows > rows / PROGRESS_CALLS) callRows = rows / PROGRESS_CALLS > 0 ? rows / PROGRESS_CALLS : 1;
    for (job.firstRow = 0; job.firstRow < rows; job.firstRow = job.lastRow) {
        job.lastRow = rows - job.firstRow < callRows ? rows : job.firstRow + callRows;
        const std::int32_t groups = (job.lastRow - job.firstRow + job.itemRows - 1) / job.itemRows;
        RunPoolTask(RenderItem, &job, groups * job.strips, taskThreads);
        if (report) report(job.lastRow, rows);
    }
}

// The render's total over the threads' partials, and its iterations in job.iterations.
std::uint32_t SumPartials(RenderJob& job, std::int32_t threads) {
    std::uint32_t total = 0;
    job.iterations = 0;
    for (std::int32_t t = 0; t < threads; ++t) {
        total += fast.partial[t].total;
        job.iterations += fast.partial[t].iterations;
    }
    return total;
}

// Fills in the tables and the item layout, then runs the job on the pool.
std::uint32_t RenderOnPool(RenderJob& job) {
    RefreshGrid(job);
    RefreshCountTables(job);
    job.kernel = FindEngineVectorLevel(GetEngineSimd())->kernel;
    job.mirror = job.view.centreRe == 0.0 && job.view.centreIm == 0.0 && job.frame.height > 2;
    const std::int32_t rows = job.mirror ? job.frame.height / 2 + 1 : job.frame.height;
    const std::int32_t threads = GetEngineThreads();
    const NarrowKey narrow{job.frame.width, job.limit};
    const FastLayout layout = FastRenderLayout(job.frame.width, rows, threads,
                                               fast.narrowKey == narrow ? std::int64_t(fast.narrowRowIterations) : -1);
    job.stripWidth = layout.stripWidth;
    job.strips = layout.strips;
    job.itemRows = layout.itemRows;
    for (std::int32_t t = 0; t < threads; ++t) fast.partial[t].total = 0, fast.partial[t].iterations = 0;
    RunCalls(job, rows, layout.taskThreads);
    const std::uint32_t total = SumPartials(job, threads);
    if (rows < NARROW_ROWS_PER_THREAD * threads) {
        fast.narrowRowIterations = job.iterations / std::uint64_t(rows);
        fast.narrowKey = narrow;
    }
    return total;
}

}  // namespace

FastLayout FastRenderLayout(std::int32_t width, std::int32_t rows, std::int32_t threads, std::int64_t rowIterations) {
    FastLayout layout{threads, STRIP_MAX, 0, 1};
    if (rows < NARROW_ROWS_PER_THREAD * threads) {
        // Few rows (the export's single row): as many threads as the last such render's work per
        // row keeps busy (neighbouring rows cost about the same), in narrower strips, several per
        // thread, whole cache lines of bytes each; an item a row.
        if (rowIterations >= 0) {
            const std::uint64_t fill = std::uint64_t(rowIterations) * std::uint64_t(rows) / ITERATIONS_PER_THREAD + 1;
            layout.taskThreads = fill < std::uint64_t(threads) ? std::int32_t(fill) : threads;
        }
        const std::int32_t strip = (width / (STRIPS_PER_THREAD * layout.taskThreads) + 63) / 64 * 64;
        layout.stripWidth = strip < 64 ? 64 : strip > STRIP_MAX ? STRIP_MAX : strip;
    } else {
        // Whole rows where they fit an item, as many as keep every thread given several items.
        const std::int32_t fit = ITEM_PIXELS / (width < STRIP_MAX ? width : STRIP_MAX);
        const std::int32_t balanced = rows / (ITEMS_PER_THREAD * threads);
        const std::int32_t itemRows = fit < balanced ? fit : balanced;
        layout.itemRows = itemRows < 1 ? 1 : itemRows > ITEM_ROWS_MAX ? ITEM_ROWS_MAX : itemRows;
    }
    layout.strips = (width + layout.stripWidth - 1) / layout.stripWidth;
    return layout;
}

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
    const std::int32_t never = std::int32_t(RenderOnPool(job));
    if (iterations != nullptr) *iterations = std::int64_t(job.iterations);
    return never;
}

std::int32_t FastJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                           const JuliaView& view, JuliaC c) {
    if (width < 1 || rows < 1) return width;
    std::lock_guard<std::mutex> hold(fast.entry);
    RenderJob job = Job(OUT_INDICES, FrameBuffer{pixels, width, width, rows, 1}, limit, view, c, nullptr);
    return std::int32_t(std::uint32_t(width) + RenderOnPool(job));
}
