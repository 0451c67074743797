// The export job through the real engine: the sizes of both presets, and the exported pixels and
// iteration sums against the engine's reference renderer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/reference.h"
#include "export/export_job.h"
#include "export/presets.h"
#include "platform/virtual/virtual_kernel.h"
#include "tests/export/export_files.h"

using namespace platform;

namespace {

class ExportRender : public ExportFiles {
protected:
    ColourTable table{};
};

// The Iterations figure of a row line.
std::int32_t LoggedSum(const std::string& line) {
    return static_cast<std::int32_t>(std::strtol(line.c_str() + std::string("Iterations ").size(), nullptr, 10));
}

TEST_F(ExportRender, SPresetSizesAndSampledRows) {
    // A c far outside the set keeps the run short: almost every point escapes within two passes.
    const double cRe = 2.0, cIm = 2.0;
    const ExportPreset& s = EXPORT_PRESET_S;
    ExportJuliaImage(bitmapPath.c_str(), logPath.c_str(), s.width, s.height, s.limit, s.centreRe, s.centreIm,
                     s.halfWidth, s.halfHeight, cRe, cIm, &table);

    const std::string file = ReadWholeFile(bitmapPath);
    ASSERT_EQ(file.size(), 12583990u);
    EXPECT_EQ(Little32(file, 18), 4096u);
    EXPECT_EQ(Little32(file, 22), 3072u);
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(logPath));
    ASSERT_EQ(lines.size(), 3075u);
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_SLEEP), 192u);
    EXPECT_EQ(VirtualKernelClock(), 1920u);

    const struct {
        std::size_t row;
        double y;
    } samples[] = {{0, -1.2000000476837158203125}, {1700, 0.12812499701976776123046875}, {3071, 1.19921875}};
    std::vector<std::uint8_t> expected(4096);
    for (const auto& sample : samples) {
        const std::int32_t sum =
            ReferenceJuliaRows(expected.data(), 4096, 1, 512, {0.0, sample.y, s.halfWidth, 0.0}, {cRe, cIm});
        EXPECT_EQ(file.compare(1078 + sample.row * 4096, 4096,
                               std::string(reinterpret_cast<const char*>(expected.data()), 4096)),
                  0)
            << "row " << sample.row;
        EXPECT_EQ(LoggedSum(lines[3 + sample.row]), sum) << "row " << sample.row;
    }
}

TEST_F(ExportRender, GPresetSizes) {
    const ExportPreset& g = EXPORT_PRESET_G;
    ExportJuliaImage(bitmapPath.c_str(), logPath.c_str(), g.width, g.height, g.limit, g.centreRe, g.centreIm,
                     g.halfWidth, g.halfHeight, 2.0, 2.0, &table);
    EXPECT_EQ(std::filesystem::file_size(bitmapPath), 50332726u);
    EXPECT_EQ(SplitLines(ReadWholeFile(logPath)).size(), 6147u);
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_SLEEP), 384u);
    // One row of memory, whatever the size.
    ASSERT_EQ(VirtualKernelCallCount(KERNEL_GLOBAL_ALLOC), 1u);
    EXPECT_EQ(VirtualKernelCalls()[0].bytes, 8192u);
}

// Row by row, the export equals the reference renderer's picture of the whole view at once.
TEST_F(ExportRender, PixelsAndSumsMatchTheReferenceRendering) {
    const std::int32_t width = 320, height = 240, limit = 512;
    const double cRe = -0.75, cIm = 0.125;
    ExportJuliaImage(bitmapPath.c_str(), logPath.c_str(), width, height, limit, 0.0, 0.0, EXPORT_HALF_WIDTH,
                     EXPORT_HALF_HEIGHT, cRe, cIm, &table);

    std::vector<std::uint8_t> expected(static_cast<std::size_t>(width * height));
    const std::int32_t total = ReferenceJuliaRows(expected.data(), width, height, limit,
                                                  {0.0, 0.0, EXPORT_HALF_WIDTH, EXPORT_HALF_HEIGHT}, {cRe, cIm});
    const std::string file = ReadWholeFile(bitmapPath);
    ASSERT_EQ(file.size(), expected.size() + 1078u);
    const std::string pixels = file.substr(1078);
    EXPECT_EQ(pixels, std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));
    EXPECT_GT(std::set<char>(pixels.begin(), pixels.end()).size(), 50u) << "a picture with detail";

    // Each row's sum counts its width once; the whole view's counts it once in all.
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(logPath));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(height) + 3u);
    std::int64_t escapes = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) escapes += LoggedSum(lines[i]) - width;
    EXPECT_EQ(escapes, total - width);
}

}  // namespace
