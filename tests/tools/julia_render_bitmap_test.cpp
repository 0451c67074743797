// julia_render_bitmap_test.cpp — bitmaps and PNG files from julia-render read back by PIL, pixel
// for pixel against frames rendered here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/colour_table.h"
#include "engine/render.h"
#include "tests/tools/command.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    std::int32_t bytesPerPixel;
    bool grey;
    const char* table;
    const char* format;  // as PIL names it; the file's extension in lower case
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.format << ", " << c.bytesPerPixel << " bytes per pixel, table " << c.table;
}

class JuliaRenderBitmap : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { folder_ = MakeScratch(); }
    void TearDown() override { RemoveScratch(folder_); }
    fs::path folder_;
};

TEST_P(JuliaRenderBitmap, ReadsBackAsTheFrame) {
    const Case& c = GetParam();
    // An odd width, so that 8-bit and 24-bit rows are padded.
    const std::int32_t width = 37, height = 23, limit = 300;
    std::string extension = c.format;
    for (char& letter : extension) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const std::string bitmap = (folder_ / ("frame." + extension)).string();
    const CommandResult run =
        RunCommand(JULIA_RENDER,
                   {"--size", "37x23", "--limit", "300", "--c", "-0.75,0.125", "--view", "0.1,-0.05,1.5,1.1", "--table",
                    c.table, "--bpp", std::to_string(c.bytesPerPixel), "--out", bitmap},
                   folder_);
    ASSERT_EQ(run.status, 0) << run.err;

    const fs::path dump = folder_ / "dump";
    const CommandResult read = RunCommand(PYTHON, {READ_BITMAP, bitmap, dump.string()}, folder_);
    ASSERT_EQ(read.status, 0) << read.err;
    const std::string dumped = ReadFile(dump);
    const std::size_t newline = dumped.find('\n');
    ASSERT_NE(newline, std::string::npos);
    std::istringstream head(dumped.substr(0, newline));
    int readWidth = 0, readHeight = 0;
    std::string mode, format;
    head >> readWidth >> readHeight >> mode >> format;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(readWidth, width);
    EXPECT_EQ(readHeight, height);
    const std::string pixels = dumped.substr(newline + 1);

    ColourTable table;
    if (c.grey) {
        for (int i = 0; i < 256; ++i) {
            table.entry[i][0] = table.entry[i][1] = table.entry[i][2] = static_cast<std::uint8_t>(i);
            table.entry[i][3] = 0;
        }
    } else {
        BuildColourTable(&table, 5, 0x12345678, -7);
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * c.bytesPerPixel);
    RenderJuliaFrame(frame.data(), width, height, c.bytesPerPixel, limit, 0.1, -0.05, 1.5, 1.1, -0.75, 0.125, &table);

    // Row 0 of the frame is the first row in memory and the top row of the picture.
    if (c.bytesPerPixel == 1) {
        // 8 bits with the grey ramp: PIL sees grey levels (L), or indices into a grey palette (P);
        // a PNG is plain grey.
        ASSERT_TRUE(mode == "L" || (mode == "P" && format == "BMP")) << mode;
        ASSERT_GE(pixels.size(), frame.size());
        for (std::size_t p = 0; p < frame.size(); ++p)
            ASSERT_EQ(static_cast<std::uint8_t>(pixels[p]), frame[p]) << "pixel " << p;
        if (mode == "P") {
            for (std::size_t k = 0; k < 768; ++k)
                ASSERT_EQ(static_cast<std::uint8_t>(pixels[frame.size() + k]), k / 3) << "palette byte " << k;
        }
    } else {
        ASSERT_EQ(mode, "RGB");
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * height * 3);
        for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p)
            for (int b = 0; b < 3; ++b)
                ASSERT_EQ(static_cast<std::uint8_t>(pixels[p * 3 + b]), frame[p * c.bytesPerPixel + 2 - b])
                    << "pixel " << p << " channel " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, JuliaRenderBitmap,
                         ::testing::Values(Case{1, true, "grey", "BMP"}, Case{3, false, "5,0x12345678,-7", "BMP"},
                                           Case{4, false, "5,0x12345678,-7", "BMP"}, Case{1, true, "grey", "PNG"},
                                           Case{3, false, "5,0x12345678,-7", "PNG"},
                                           Case{4, false, "5,0x12345678,-7", "PNG"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.format) + "_bpp" + std::to_string(info.param.bytesPerPixel);
                         });

// A PNG whose rows take several of the deflate's pieces: it reads back as the bitmap of the same
// frame does, and its bytes are the same whatever the number of threads that deflated it.
TEST(JuliaRenderPng, OfManyPiecesReadsBackAsTheBitmapWhateverTheThreads) {
    const fs::path folder = MakeScratch();
    const std::vector<std::string> frame = {"--size", "1201x901", "--bpp", "3", "--table", "5,0x12345678,-7"};
    std::string dumps[2];
    const char* kinds[2] = {"bmp", "png"};
    for (int k = 0; k < 2; ++k) {
        const std::string name = (folder / (std::string("frame.") + kinds[k])).string();
        std::vector<std::string> arguments = frame;
        arguments.insert(arguments.end(), {"--out", name});
        ASSERT_EQ(RunCommand(JULIA_RENDER, arguments, folder).status, 0) << kinds[k];
        const CommandResult read = RunCommand(PYTHON, {READ_BITMAP, name, (folder / "dump").string()}, folder);
        ASSERT_EQ(read.status, 0) << read.err;
        dumps[k] = ReadFile(folder / "dump");
        dumps[k].erase(0, dumps[k].find('\n'));  // the pixels, after the line that names the format
    }
    EXPECT_TRUE(dumps[0] == dumps[1]) << "the PNG reads back otherwise than the bitmap";
    std::vector<std::string> oneThread = frame;
    oneThread.insert(oneThread.end(), {"--threads", "1", "--out", (folder / "one.png").string()});
    ASSERT_EQ(RunCommand(JULIA_RENDER, oneThread, folder).status, 0);
    EXPECT_TRUE(ReadFile(folder / "one.png") == ReadFile(folder / "frame.png")) << "the bytes follow the threads";
    RemoveScratch(folder);
}

}  // namespace
