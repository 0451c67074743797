// export_files.h — what the export tests share: a scratch folder per test, and readers of the
// bitmap header and the log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/virtual/virtual_kernel.h"

// Each test gets a fresh folder and a fresh virtual kernel; a test that leaves a block behind
// fails.
class ExportFiles : public testing::Test {
protected:
    void SetUp() override {
        platform::VirtualKernelReset();
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(testing::TempDir()) / ("raridize-" + std::string(test->test_suite_name()) + "-" +
                                                              test->name() + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        bitmapPath = (folder / "Frac0.bmp").string();
        logPath = (folder / "Frac0.txt").string();
    }
    void TearDown() override {
        EXPECT_EQ(platform::VirtualKernelLiveBlocks(), 0u) << "a block was not freed";
        platform::VirtualKernelReset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::string bitmapPath;
    std::string logPath;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::uint32_t Little32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

inline std::uint32_t Little16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// The log's lines without their line feeds; a last line without one is kept as it is.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}
