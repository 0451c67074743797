// bitmap_file_test.cpp — WriteSurfaceBmp, byte for byte, its refusals and its failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/files/whole_file.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"
#include "surface/bitmap_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test works in a directory of its own, named after the process number and the test, so that
// tests running side by side do not share files. The virtual kernel is reset before each test and
// asked for live blocks after it, so the allocation counts the tests check belong to that test
// alone, and a block leaked on any path a test takes fails that test.
class WriteSurfaceBmpTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("bitmap_file_test_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same number would upset the tests that
        // check for absent files or count directory entries.
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        platform::VirtualKernelReset();
    }
    void TearDown() override {
        EXPECT_EQ(platform::VirtualKernelLiveBlocks(), 0u) << "a temporary block was not freed";
        fs::remove_all(directory_);
    }
    std::string Path(const char* name) const { return (directory_ / name).string(); }
    // A file that cannot be opened reads as an empty vector, so a missing file shows up as a
    // failed comparison.
    static Bytes Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path directory_;
};

// Lowest byte first: 1094, which is 0x446, becomes 46 04 00 00 in hexadecimal.
void Append32(Bytes* bytes, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes->push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// The 54-byte header as the published layout gives it, field by field.
Bytes Header(std::uint32_t fileSize, std::uint32_t offset, std::int32_t width, std::int32_t height,
             std::uint16_t bitCount, std::uint32_t imageSize, std::uint32_t colours) {
    Bytes h = {'B', 'M'};
    Append32(&h, fileSize);
    Append32(&h, 0);  // two reserved words
    Append32(&h, offset);
    // The info header's own size; with the 14 bytes before it, this makes the 54.
    Append32(&h, 40);
    Append32(&h, static_cast<std::uint32_t>(width));
    Append32(&h, static_cast<std::uint32_t>(height));
    h.push_back(1), h.push_back(0);  // planes
    // Only the low byte of bitCount is kept, which is enough for the 8 and 24 used here.
    h.push_back(static_cast<std::uint8_t>(bitCount)), h.push_back(0);
    Append32(&h, 0);  // BI_RGB
    Append32(&h, imageSize);
    Append32(&h, 0);
    Append32(&h, 0);
    Append32(&h, colours);
    Append32(&h, colours);
    return h;
}

TEST_F(WriteSurfaceBmpTest, EightBitFileByteForByte) {
    // Two rows of five one-byte pixels, 7 bytes apart.
    const Bytes surface = {1, 2, 3, 4, 5, 0xEE, 0xEE, 10, 20, 30, 40, 50, 0xEE, 0xEE};
    const std::string path = Path("grey.bmp");
    // -1 is the success result; refusals and failures give 0.
    EXPECT_EQ(WriteSurfaceBmp(path.c_str(), surface.data(), 1, 7, 5, 2), -1);

    // Five pixel bytes are padded to 8, so two rows take 16. The pixels start at 54 + 4 × 256 =
    // 1078, and the file ends at 1078 + 16 = 1094.
    Bytes expected = Header(1094, 1078, 5, 2, 8, 16, 256);
    // Grey entry i is the bytes i, i, i, 0.
    for (std::uint32_t i = 0; i < 256; ++i) Append32(&expected, i | i << 8 | i << 16);
    expected.insert(expected.end(), {10, 20, 30, 40, 50, 0, 0, 0});  // bottom row first
    expected.insert(expected.end(), {1, 2, 3, 4, 5, 0, 0, 0});
    const Bytes file = Read(path);
    // This has to stop the test on a wrong size, because the iterators on the last table entry
    // below would otherwise run past the end of a short file.
    ASSERT_EQ(file.size(), 1094u);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Bytes(file.begin() + 54 + 4 * 255, file.begin() + 54 + 4 * 256), (Bytes{255, 255, 255, 0}));
}

TEST_F(WriteSurfaceBmpTest, TwentyFourBitFileByteForByte) {
    Bytes surface;
    for (int k = 0; k < 30; ++k) surface.push_back(static_cast<std::uint8_t>(k + 1));
    const std::string path = Path("colour.bmp");
    EXPECT_EQ(WriteSurfaceBmp(path.c_str(), surface.data(), 3, 15, 5, 2), -1);

    // Fifteen pixel bytes pad to 16 per row, so the image is 32 bytes and the file 54 + 32 = 86.
    // There is no colour table, hence the colour count of 0.
    Bytes expected = Header(86, 54, 5, 2, 24, 32, 0);
    expected.insert(expected.end(), surface.begin() + 15, surface.end());
    expected.push_back(0);
    expected.insert(expected.end(), surface.begin(), surface.begin() + 15);
    expected.push_back(0);
    EXPECT_EQ(Read(path), expected);
}

TEST_F(WriteSurfaceBmpTest, FourBytePixelsLoseTheirFourthByte) {
    // Four pixels per row (no padding in the file), rows 20 bytes apart; 3 rows.
    Bytes surface(60);
    // The other values stay below 60, so an 0xFF among the pixels written can only be a fourth
    // byte that was not dropped.
    for (std::size_t k = 0; k < surface.size(); ++k) surface[k] = static_cast<std::uint8_t>(k % 4 == 3 ? 0xFF : k);
    const std::string path = Path("four.bmp");
    EXPECT_EQ(WriteSurfaceBmp(path.c_str(), surface.data(), 4, 20, 4, 3), -1);

    Bytes expected = Header(54 + 36, 54, 4, 3, 24, 36, 0);
    for (int r = 2; r >= 0; --r)
        for (int x = 0; x < 4; ++x)
            for (int b = 0; b < 3; ++b) expected.push_back(surface[r * 20 + x * 4 + b]);
    EXPECT_EQ(Read(path), expected);
}

TEST_F(WriteSurfaceBmpTest, LargestSidesAreWritten) {
    // One buffer serves both shapes: the wide one reads 8192 bytes, the tall one 8192 rows of 3
    // bytes.
    const Bytes surface(8192 * 3, 7);
    const std::string wide = Path("wide.bmp"), tall = Path("tall.bmp");
    EXPECT_EQ(WriteSurfaceBmp(wide.c_str(), surface.data(), 1, 8192, 8192, 1), -1);
    EXPECT_EQ(fs::file_size(wide), 1078u + 8192u);
    EXPECT_EQ(WriteSurfaceBmp(tall.c_str(), surface.data(), 3, 3, 1, 8192), -1);
    // Each one-pixel row is 3 bytes padded to 4.
    EXPECT_EQ(fs::file_size(tall), 54u + 4u * 8192u);
}

TEST_F(WriteSurfaceBmpTest, RefusesWhatItCannotWriteAndCreatesNoFile) {
    const Bytes surface(8193 * 4 * 2, 1);
    struct Case {
        const char* what;
        const std::uint8_t* bits;
        std::int32_t bytesPerPixel, stride, width, height;
    } cases[] = {
        {"null bits", nullptr, 1, 8, 8, 1},
        {"2 bytes per pixel", surface.data(), 2, 16, 8, 1},
        {"0 bytes per pixel", surface.data(), 0, 16, 8, 1},
        {"5 bytes per pixel", surface.data(), 5, 40, 8, 1},
        {"width 8193", surface.data(), 1, 8193, 8193, 1},
        {"height 8193", surface.data(), 1, 1, 1, 8193},
        {"width 0", surface.data(), 1, 8, 0, 1},
        {"height 0", surface.data(), 1, 8, 8, 0},
        {"negative width", surface.data(), 1, 8, -8, 1},
        {"stride shorter than a row", surface.data(), 3, 23, 8, 2},
        {"negative stride", surface.data(), 1, -8, 8, 2},
    };
    // The stride of 23 is one byte short of 8 pixels × 3 bytes. Each case has its own file name,
    // so a file made by one cannot hide behind another.
    for (const Case& c : cases) {
        const std::string path = Path(c.what);
        EXPECT_EQ(WriteSurfaceBmp(path.c_str(), c.bits, c.bytesPerPixel, c.stride, c.width, c.height), 0) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what;
    }
    // The count covers all the cases together: a refusal comes before any block is asked for.
    EXPECT_EQ(platform::VirtualKernelCallCount(platform::KERNEL_GLOBAL_ALLOC), 0u);
}

TEST_F(WriteSurfaceBmpTest, ReplacesAnExistingFile) {
    const std::string path = Path("again.bmp");
    // The old file is longer than the new one's 1082 bytes, so a tail left over from it would show
    // in the size.
    std::ofstream(path) << std::string(5000, 'x');
    const Bytes surface(4, 9);
    EXPECT_EQ(WriteSurfaceBmp(path.c_str(), surface.data(), 1, 4, 4, 1), -1);
    EXPECT_EQ(fs::file_size(path), 1078u + 4u);
}

TEST_F(WriteSurfaceBmpTest, FileThatCannotBeCreated) {
    const Bytes surface(4, 9);
    EXPECT_EQ(WriteSurfaceBmp(Path("missing/x.bmp").c_str(), surface.data(), 1, 4, 4, 1), 0);
    // The failure to create the file has to come before the first allocation.
    EXPECT_EQ(platform::VirtualKernelCallCount(platform::KERNEL_GLOBAL_ALLOC), 0u);
}

TEST_F(WriteSurfaceBmpTest, BlockThatCannotBeHadLeavesTheOldFile) {
    const Bytes surface(16, 9);
    struct Case {
        const char* what;
        std::int32_t bytesPerPixel;
        // An 8-bit write allocates the grey table and then a row; a 24-bit write needs the row
        // only, so its first allocation is already the row.
        unsigned refused;  // which allocation of the write is refused, 1 for the first
    } cases[] = {
        {"grey table", 1, 1},
        {"row of an 8-bit file", 1, 2},
        {"row of a 24-bit file", 3, 1},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.what);
        std::ofstream(path, std::ios::binary) << "precious";
        // Refusing the second allocation lets the grey table be had first, so the live block check
        // below also proves that the table is freed when the row fails.
        platform::VirtualKernelFailAllocationNumber(c.refused);
        EXPECT_EQ(WriteSurfaceBmp(path.c_str(), surface.data(), c.bytesPerPixel, 4, 1, 4), 0) << c.what;
        EXPECT_EQ(Read(path), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'})) << c.what;
        EXPECT_STREQ(platform::wholeFileFailure.path, path.c_str());
        // Position 0 means that the reason begins with these words; whatever follows them is left
        // open.
        EXPECT_EQ(std::string(platform::wholeFileFailure.reason).find("no memory"), 0u) << c.what;
        EXPECT_EQ(platform::VirtualKernelLiveBlocks(), 0u) << c.what;
        EXPECT_EQ(platform::VirtualKernelOpenFiles(), 0u) << c.what;
    }
    // The three cases leave one old file each, so a fourth entry would be a stray.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 3)
        << "a temporary file was left behind";
}

TEST_F(WriteSurfaceBmpTest, FailedWriteIsNotSuccess) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no device that is always full";
    const Bytes surface(64 * 64 * 3, 9);
    // The device exists and can be opened, but writing to it fails for lack of space, so the
    // failure comes from the write and not from the arguments.
    EXPECT_EQ(WriteSurfaceBmp("/dev/full", surface.data(), 3, 64 * 3, 64, 64), 0);
}

}  // namespace
