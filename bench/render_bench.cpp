// render_bench.cpp — the renderers against each other and against a naive loop.
//
// - Target/…: the 1600 x 900 frames the fast renderer's speed is judged on (c as floats and as
//   decimals, centred and off-centre views, limit 256): a naive single-threaded scalar loop in
//   float, pixel after pixel as the program was first designed, beside the reference and the
//   fast renderer on one thread and on every thread. Compare as ratios within one run.
// - Frame/…: the Explorer's view (limit 256, centre 0, half-extents 1.2) at 1920 x 1080 and
//   3840 x 2160, the reference against the fast renderer at each vector level and on all threads.
// - Kernel/…: each escape kernel alone on one thread, every row of a frame in items of whole rows,
//   no colours, no symmetry.
// - ExportRows/…: rows of the S export as the export asks for them, one row per call.
// - Clock: a chain of dependent additions, one cycle each, for the clock rate to turn rates into
//   lane-iterations per cycle.
//
// Every frame reports "iter/s": the iterations the reference performs for the same pixels
// (n + 1 for a point that escapes at n, the limit for one that never does) divided by the time,
// so the rates compare directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_options.h"
#include "engine/escape_kernel.h"
#include "engine/fast_render.h"
#include "engine/reference.h"
#include "engine/render.h"

namespace {

struct Frame {
    const char* name;
    double cRe, cIm;
    double centreRe = 0.0, centreIm = 0.0, halfWidth = 1.2, halfHeight = 1.2;
};

const Frame frames[] = {
    {"c=-0.796875,0.15625", -0.796875, 0.15625},
    {"c=0.28515625,0.0107421875", 0.28515625, 0.0107421875},
    {"c=-0.40625,0.59375", -0.40625, 0.59375},
    {"c=-0.5,0", -0.5, 0.0},
    {"c=-0.75,0.125", -0.75, 0.125},
    {"c=0,3", 0.0, 3.0},
};

// Floats and decimals (which are no floats), each centred and off-centre.
const Frame targets[] = {
    {"c=-0.796875,0.15625", -0.796875, 0.15625},
    {"c=-0.796875,0.15625/off", -0.796875, 0.15625, 0.3, 0.2, 0.6, 0.6},
    {"c=0.28515625,0.0107421875", 0.28515625, 0.0107421875},
    {"c=0.28515625,0.0107421875/off", 0.28515625, 0.0107421875, -0.4, 0.1, 0.5, 0.5},
    {"c=-0.5,0", -0.5, 0.0},
    {"c=-0.5,0/off", -0.5, 0.0, 0.5, 0.25, 0.8, 0.45},
    {"c=-0.8,0.156", -0.8, 0.156},
    {"c=-0.8,0.156/off", -0.8, 0.156, 0.3, 0.2, 0.6, 0.6},
    {"c=0.285,0.01", 0.285, 0.01},
    {"c=0.285,0.01/off", 0.285, 0.01, -0.4, 0.1, 0.5, 0.5},
    {"c=-0.123,0.745", -0.123, 0.745},
    {"c=-0.123,0.745/off", -0.123, 0.745, 0.1, 0.2, 0.5, 0.5},
};

const std::int32_t sizes[][2] = {{1920, 1080}, {3840, 2160}};
constexpr std::int32_t LIMIT = 256;

ColourTable BenchTable() {
    ColourTable table;
    for (int e = 0; e < 256; ++e)
        for (int b = 0; b < 4; ++b) table.entry[e][b] = std::uint8_t(e + b);
    return table;
}

// Runs `kernel` over the given rows of a view, at most ITEM_PIXELS pixels an item as the fast
// renderer hands them out; returns the reference's iterations for them, and where `counts` is
// given, each pixel's count at counts[r * width + j] for the r-th row run.
constexpr std::int32_t ITEM_PIXELS = 4096;

struct KernelRun {
    std::vector<float> x0, y0;
    EscapeSetup setup;
    std::vector<std::int32_t> index, count;
};

KernelRun KernelRunFor(const Frame& frame, std::int32_t width, std::int32_t height, std::int32_t rowStep,
                       std::int32_t limit) {
    KernelRun run;
    const double step = JuliaColumnStep(frame.halfWidth, width);
    run.x0.resize(std::size_t(width + ESCAPE_PAD));
    for (std::int32_t j = 0; j < width; ++j) run.x0[j] = float(JuliaColumnRe(j, width, step, frame.centreRe));
    for (std::int32_t i = 0; i < height; i += rowStep)
        run.y0.push_back(float(JuliaRowIm(i, height, frame.halfHeight, frame.centreIm)));
    run.setup = EscapeSetupFor({frame.cRe, frame.cIm}, limit);
    const std::int32_t rows = std::max(1, ITEM_PIXELS / width);
    run.index.resize(std::size_t(rows * width + ESCAPE_PAD));
    run.count.resize(run.index.size());
    return run;
}

double RunKernel(EscapeKernel kernel, KernelRun& run, std::int32_t* counts) {
    const std::int32_t width = std::int32_t(run.x0.size()) - ESCAPE_PAD, rows = std::int32_t(run.y0.size());
    const std::int32_t itemRows = std::max(1, ITEM_PIXELS / width);
    double iterations = 0;
    for (std::int32_t r = 0; r < rows; r += itemRows) {
        EscapeLog log{run.index.data(), run.count.data(), 0};
        kernel(run.x0.data(), width, run.y0.data() + r, std::min(itemRows, rows - r), run.setup, log);
        for (std::int32_t e = 0; e < log.size; ++e) {
            const std::int32_t n = log.count[e];
            iterations += n == run.setup.limit ? n : n + 1;
            if (counts != nullptr) counts[std::int64_t(r + (log.index[e] >> 16)) * width + (log.index[e] & 0xFFFF)] = n;
        }
    }
    return iterations;
}

// The reference's iterations over the given rows of a view.
double ReferenceIterations(const Frame& frame, std::int32_t width, std::int32_t height, std::int32_t rowStep,
                           std::int32_t limit) {
    KernelRun run = KernelRunFor(frame, width, height, rowStep, limit);
    return RunKernel(EscapeCountsSse2, run, nullptr);
}

void ReportRate(benchmark::State& state, double iterations) {
    state.counters["iter/s"] = benchmark::Counter(iterations * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The loop as the program was first designed: one thread, pixel after pixel, float arithmetic
// with c taken as floats, the colour looked up and stored pixel by pixel.
[[gnu::noinline]] std::int32_t NaiveFrame(std::uint8_t* bits, std::int32_t width, std::int32_t height,
                                          std::int32_t limit, const Frame& frame, const ColourTable& table) {
    const float step = float(frame.halfWidth / width), cRe = float(frame.cRe), cIm = float(frame.cIm);
    std::int32_t never = 0;
    for (std::int32_t i = 0; i < height; ++i) {
        const float y0 = float(2 * i - height) / float(height) * float(frame.halfHeight) + float(frame.centreIm);
        for (std::int32_t j = 0; j < width; ++j) {
            float x = float(2 * j - width) * step + float(frame.centreRe), y = y0;
            std::int32_t n = 0;
            for (; n < limit; ++n) {
                const float xx = x * x, yy = y * y;
                const float s = (xx + yy) + -4.0f;
                const float p = x * (y + y);
                const float nextX = (xx - yy) + cRe, nextY = p + cIm;
                if (!std::signbit(s)) break;
                x = nextX;
                y = nextY;
            }
            never += n == limit;
            std::memcpy(bits, table.entry[n == limit ? 0 : 255 * n / limit], 4);
            bits += 4;
        }
    }
    return never;
}

enum Mode { NAIVE, REFERENCE, FAST_ONE_THREAD, FAST_ALL_THREADS };

void FrameBench(benchmark::State& state, Frame frame, std::int32_t width, std::int32_t height, Mode mode,
                std::int32_t simd) {
    const ColourTable table = BenchTable();
    std::vector<std::uint8_t> bits(std::size_t(width) * height * 4);
    SetEngineRenderer(mode == REFERENCE ? ENGINE_RENDERER_REFERENCE : ENGINE_RENDERER_FAST);
    SetEngineThreads(mode == FAST_ALL_THREADS ? 0 : 1);
    if (SetEngineSimd(simd) != -1) {
        state.SkipWithError("this processor lacks the vector level");
        return;
    }
    for (auto _ : state) {
        if (mode == NAIVE)
            benchmark::DoNotOptimize(NaiveFrame(bits.data(), width, height, LIMIT, frame, table));
        else
            benchmark::DoNotOptimize(RenderJuliaFrame(bits.data(), width, height, 4, LIMIT, frame.centreRe,
                                                      frame.centreIm, frame.halfWidth, frame.halfHeight, frame.cRe,
                                                      frame.cIm, &table));
        benchmark::ClobberMemory();
    }
    ReportRate(state, ReferenceIterations(frame, width, height, 1, LIMIT));
    state.counters["threads"] = mode == FAST_ALL_THREADS ? GetEngineThreads() : 1;
    SetEngineRenderer(ENGINE_RENDERER_FAST);
    SetEngineSimd(ENGINE_SIMD_AUTO);
}

// The kernel alone, on items of whole rows.
void KernelBench(benchmark::State& state, Frame frame, std::int32_t width, std::int32_t height, EscapeKernel kernel) {
    KernelRun run = KernelRunFor(frame, width, height, 1, LIMIT);
    double useful = 0;
    for (auto _ : state) {
        useful = RunKernel(kernel, run, nullptr);
        benchmark::DoNotOptimize(run.count.data());
    }
    ReportRate(state, useful);
}

// Every 8th row of the S export (4096 x 3072, limit 512, half-width just below 1.6), one call
// per row with the row's own coordinate, as the export makes them.
void ExportRowsBench(benchmark::State& state, Frame frame, Mode mode) {
    const std::int32_t width = 4096, height = 3072, limit = 512, rowStep = 8;
    frame.halfWidth = 1.5999999999999999;
    std::vector<std::uint8_t> row(width);
    SetEngineRenderer(mode == REFERENCE ? ENGINE_RENDERER_REFERENCE : ENGINE_RENDERER_FAST);
    SetEngineThreads(mode == FAST_ALL_THREADS ? 0 : 1);
    for (auto _ : state)
        for (std::int32_t i = 0; i < height; i += rowStep) {
            const double y = JuliaRowIm(i, height, frame.halfHeight, 0.0);
            benchmark::DoNotOptimize(
                RenderJuliaRows(row.data(), width, 1, limit, 0.0, y, frame.halfWidth, 0.0, frame.cRe, frame.cIm));
        }
    ReportRate(state, ReferenceIterations(frame, width, height, rowStep, limit));
    state.counters["threads"] = GetEngineThreads();
    SetEngineRenderer(ENGINE_RENDERER_FAST);
}

// 1000 dependent additions per pass, one cycle each on every x86 processor of this century.
void ClockBench(benchmark::State& state) {
    std::uint64_t value = 1;
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) asm volatile("add $1, %0" : "+r"(value));
        benchmark::DoNotOptimize(value);
    }
    state.counters["cycles/s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Register(const std::string& name,
              void (*bench)(benchmark::State&, Frame, std::int32_t, std::int32_t, Mode, std::int32_t),
              const Frame& frame, std::int32_t w, std::int32_t h, Mode mode, std::int32_t simd) {
    benchmark::RegisterBenchmark(name.c_str(), bench, frame, w, h, mode, simd)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void RegisterAll() {
    benchmark::RegisterBenchmark("Clock/dependent-adds", ClockBench);
    for (const Frame& frame : targets) {
        Register(std::string("Target/reference/") + frame.name, FrameBench, frame, 1600, 900, REFERENCE,
                 ENGINE_SIMD_AUTO);
        Register(std::string("Target/naive/") + frame.name, FrameBench, frame, 1600, 900, NAIVE, ENGINE_SIMD_AUTO);
        Register(std::string("Target/fast-1thread/") + frame.name, FrameBench, frame, 1600, 900, FAST_ONE_THREAD,
                 ENGINE_SIMD_AUTO);
        Register(std::string("Target/fast-allthreads/") + frame.name, FrameBench, frame, 1600, 900, FAST_ALL_THREADS,
                 ENGINE_SIMD_AUTO);
    }
    for (const Frame& frame : frames) {
        for (const auto& size : sizes) {
            const std::string at =
                std::string(frame.name) + "/" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
            const std::int32_t w = size[0], h = size[1];
            Register("Frame/reference/" + at, FrameBench, frame, w, h, REFERENCE, ENGINE_SIMD_AUTO);
            for (const EngineVectorLevel* level = GetEngineVectorLevels();
                 level < GetEngineVectorLevels() + ENGINE_VECTOR_LEVELS; ++level)
                if (level->present())
                    Register(std::string("Frame/fast-") + level->name + "-1thread/" + at, FrameBench, frame, w, h,
                             FAST_ONE_THREAD, level->simd);
            Register("Frame/fast-allthreads/" + at, FrameBench, frame, w, h, FAST_ALL_THREADS, ENGINE_SIMD_AUTO);
            for (const EngineVectorLevel* level = GetEngineVectorLevels();
                 level < GetEngineVectorLevels() + ENGINE_VECTOR_LEVELS; ++level)
                if (level->present())
                    benchmark::RegisterBenchmark((std::string("Kernel/") + level->name + "/" + at).c_str(), KernelBench,
                                                 frame, w, h, level->kernel)
                        ->Unit(benchmark::kMillisecond);
        }
        for (Mode mode : {REFERENCE, FAST_ONE_THREAD, FAST_ALL_THREADS}) {
            const char* modeName = mode == REFERENCE         ? "reference"
                                   : mode == FAST_ONE_THREAD ? "fast-1thread"
                                                             : "fast-allthreads";
            benchmark::RegisterBenchmark((std::string("ExportRows/") + modeName + "/" + frame.name).c_str(),
                                         ExportRowsBench, frame, mode)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
