// render_bench.cpp — the reference against the fast renderers, on the Explorer's view (limit 256,
// centre 0, half-extents 1.2) at 1920 x 1080 and 3840 x 2160 for six values of c, and on rows of
// the S export as the export asks for them, one row per call.
//
// Every benchmark reports "iter/s": the iterations the reference performs for the same pixels
// (n + 1 for a point that escapes at n, the limit for one that never does) divided by the time,
// so the rates compare directly. Run with --benchmark_filter to pick frames; compare as ratios
// within one run.
#include <benchmark/benchmark.h>

#include <cstdint>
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
};

const Frame frames[] = {
    {"c=-0.796875,0.15625", -0.796875, 0.15625}, {"c=0.28515625,0.0107421875", 0.28515625, 0.0107421875},
    {"c=-0.40625,0.59375", -0.40625, 0.59375},   {"c=-0.5,0", -0.5, 0.0},
    {"c=-0.75,0.125", -0.75, 0.125},             {"c=0,3", 0.0, 3.0},
};

const std::int32_t sizes[][2] = {{1920, 1080}, {3840, 2160}};
constexpr std::int32_t LIMIT = 256;
constexpr double HALF = 1.2;

// The reference's iterations over the given rows of a view.
double ReferenceIterations(std::int32_t width, std::int32_t height, std::int32_t firstRow, std::int32_t rowStep,
                           std::int32_t limit, double halfWidth, double halfHeight, double cRe, double cIm) {
    const double step = JuliaColumnStep(halfWidth, width);
    std::vector<float> x0(width);
    for (std::int32_t j = 0; j < width; ++j) x0[j] = JuliaColumnRe(j, width, step, 0.0);
    std::vector<std::int32_t> n(width);
    double iterations = 0;
    for (std::int32_t i = firstRow; i < height; i += rowStep) {
        EscapeCountsSse2(x0.data(), width, JuliaRowIm(i, height, halfHeight, 0.0), EscapeSetupFor(cRe, cIm, limit),
                         n.data());
        for (std::int32_t v : n) iterations += v == limit ? limit : v + 1;
    }
    return iterations;
}

void ReportRate(benchmark::State& state, double iterations) {
    state.counters["iter/s"] = benchmark::Counter(iterations * double(state.iterations()), benchmark::Counter::kIsRate);
}

enum Mode { REFERENCE, FAST_ONE_THREAD, FAST_ALL_THREADS };

void FrameBench(benchmark::State& state, Frame frame, std::int32_t width, std::int32_t height, Mode mode,
                std::int32_t simd) {
    ColourTable table;
    for (int e = 0; e < 256; ++e)
        for (int b = 0; b < 4; ++b) table.entry[e][b] = std::uint8_t(e + b);
    std::vector<std::uint8_t> bits(std::size_t(width) * height * 4);
    SetEngineKernel(mode == REFERENCE ? ENGINE_KERNEL_REFERENCE : ENGINE_KERNEL_FAST);
    SetEngineThreads(mode == FAST_ALL_THREADS ? 0 : 1);
    if (SetEngineSimd(simd) != -1) {
        state.SkipWithError("this processor lacks the vector level");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(RenderJuliaFrame(bits.data(), width, height, 4, LIMIT, 0.0, 0.0, HALF, HALF,
                                                  frame.cRe, frame.cIm, &table));
        benchmark::ClobberMemory();
    }
    ReportRate(state, ReferenceIterations(width, height, 0, 1, LIMIT, HALF, HALF, frame.cRe, frame.cIm));
    state.counters["threads"] = GetEngineThreads();
    SetEngineKernel(ENGINE_KERNEL_FAST);
    SetEngineSimd(ENGINE_SIMD_AUTO);
}

// The kernel alone: every row of the frame on one thread, no colours, no symmetry.
void KernelBench(benchmark::State& state, Frame frame, std::int32_t width, std::int32_t height, EscapeKernel kernel) {
    const double step = JuliaColumnStep(HALF, width);
    std::vector<float> x0(width), y0(height);
    for (std::int32_t j = 0; j < width; ++j) x0[j] = JuliaColumnRe(j, width, step, 0.0);
    for (std::int32_t i = 0; i < height; ++i) y0[i] = JuliaRowIm(i, height, HALF, 0.0);
    std::vector<std::int32_t> n(width);
    const EscapeSetup setup = EscapeSetupFor(frame.cRe, frame.cIm, LIMIT);
    for (auto _ : state)
        for (std::int32_t i = 0; i < height; ++i) {
            kernel(x0.data(), width, y0[i], setup, n.data());
            benchmark::DoNotOptimize(n.data());
        }
    ReportRate(state, ReferenceIterations(width, height, 0, 1, LIMIT, HALF, HALF, frame.cRe, frame.cIm));
}

// Every 8th row of the S export (4096 x 3072, limit 512, half-width just below 1.6), one call
// per row with the row's own coordinate, as the export makes them.
void ExportRowsBench(benchmark::State& state, Frame frame, Mode mode) {
    const std::int32_t width = 4096, height = 3072, limit = 512, rowStep = 8;
    const double halfWidth = 1.5999999999999999;
    std::vector<std::uint8_t> row(width);
    SetEngineKernel(mode == REFERENCE ? ENGINE_KERNEL_REFERENCE : ENGINE_KERNEL_FAST);
    SetEngineThreads(mode == FAST_ALL_THREADS ? 0 : 1);
    for (auto _ : state)
        for (std::int32_t i = 0; i < height; i += rowStep) {
            const double y = JuliaRowIm(i, height, HALF, 0.0);
            benchmark::DoNotOptimize(
                RenderJuliaRows(row.data(), width, 1, limit, 0.0, y, halfWidth, 0.0, frame.cRe, frame.cIm));
        }
    ReportRate(state, ReferenceIterations(width, height, 0, rowStep, limit, halfWidth, HALF, frame.cRe, frame.cIm));
    state.counters["threads"] = GetEngineThreads();
    SetEngineKernel(ENGINE_KERNEL_FAST);
}

void RegisterAll() {
    for (const Frame& frame : frames) {
        for (const auto& size : sizes) {
            const std::string at = std::string(frame.name) + "/" + std::to_string(size[0]) + "x" + std::to_string(size[1]);
            const std::int32_t w = size[0], h = size[1];
            benchmark::RegisterBenchmark(("Frame/reference/" + at).c_str(), FrameBench, frame, w, h, REFERENCE,
                                         ENGINE_SIMD_AUTO)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("Frame/fast-sse2-1thread/" + at).c_str(), FrameBench, frame, w, h,
                                         FAST_ONE_THREAD, ENGINE_SIMD_SSE2)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("Frame/fast-avx2-1thread/" + at).c_str(), FrameBench, frame, w, h,
                                         FAST_ONE_THREAD, ENGINE_SIMD_AVX2)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("Frame/fast-allthreads/" + at).c_str(), FrameBench, frame, w, h,
                                         FAST_ALL_THREADS, ENGINE_SIMD_AUTO)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("Kernel/sse2/" + at).c_str(), KernelBench, frame, w, h, EscapeCountsSse2)
                ->Unit(benchmark::kMillisecond);
            if (CpuHasAvx2())
                benchmark::RegisterBenchmark(("Kernel/avx2/" + at).c_str(), KernelBench, frame, w, h,
                                             EscapeCountsAvx2)
                    ->Unit(benchmark::kMillisecond);
            if (CpuHasAvx512())
                benchmark::RegisterBenchmark(("Kernel/avx512/" + at).c_str(), KernelBench, frame, w, h,
                                             EscapeCountsAvx512)
                    ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((std::string("ExportRows/reference/") + frame.name).c_str(), ExportRowsBench,
                                     frame, REFERENCE)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("ExportRows/fast-1thread/") + frame.name).c_str(), ExportRowsBench,
                                     frame, FAST_ONE_THREAD)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("ExportRows/fast-allthreads/") + frame.name).c_str(),
                                     ExportRowsBench, frame, FAST_ALL_THREADS)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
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
