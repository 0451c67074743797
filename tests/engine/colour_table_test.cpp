// colour_table_test.cpp — BuildColourTable against hand-worked tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/colour_table.h"

namespace {

struct Rgb {
    int red, green, blue;
};

Rgb At(const ColourTable& table, int k) { return {table.entry[k][2], table.entry[k][1], table.entry[k][0]}; }

void ExpectEntry(const ColourTable& table, int k, Rgb expected) {
    const Rgb got = At(table, k);
    EXPECT_EQ(got.red, expected.red) << "red of entry " << k;
    EXPECT_EQ(got.green, expected.green) << "green of entry " << k;
    EXPECT_EQ(got.blue, expected.blue) << "blue of entry " << k;
    EXPECT_EQ(table.entry[k][3], 0) << "fourth byte of entry " << k;
}

ColourTable Build(std::int32_t amplitude, std::int32_t stepBits, std::int32_t bounceBits) {
    ColourTable table;
    for (auto& entry : table.entry)
        for (auto& byte : entry) byte = 0xA5;  // every byte must be written
    BuildColourTable(&table, amplitude, stepBits, bounceBits);
    return table;
}

TEST(BuildColourTable, StepWordZeroGivesBlack) {
    const ColourTable table = Build(6, 0, -1);
    for (int k = 0; k < 256; ++k) ExpectEntry(table, k, {0, 0, 0});
}

TEST(BuildColourTable, RampThatStopsAtTheEdge) {
    // Multipliers 1, 1, 0; all directions up; bounces take 00 and stop the channels.
    const ColourTable table = Build(4, 5, 0);
    for (int k = 0; k < 64; ++k) ExpectEntry(table, k, {4 * k, 4 * k, 0});
    for (int k = 64; k < 256; ++k) ExpectEntry(table, k, {255, 255, 0});
}

struct Case {
    const char* what;
    std::int32_t amplitude, stepBits, bounceBits;
    int k;
    Rgb expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Worked : public ::testing::TestWithParam<Case> {};

TEST_P(Worked, Entry) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    ExpectEntry(Build(c.amplitude, c.stepBits, c.bounceBits), c.k, c.expected);
}

// Negative words: all multipliers and directions read 3 and 1, so every channel starts at 255 and
// runs down by 3a, then bounces between the edges with 3a for ever.
constexpr std::int32_t kAllOnes = -1;
// 0x80000000: five all-zero draws are skipped; the sixth reads the sign bits ...1110: 2, 3, 3.
constexpr std::int32_t kSignBitOnly = INT32_MIN;
// Draw red 1, directions 000, then a second draw of green 1 used once red stops.
constexpr std::int32_t kRedThenGreen = 1 | (4 << 9);
// Draw red 1, directions 000, then red 1 again: a step up from 255.
constexpr std::int32_t kRedTwice = 1 | (1 << 9);
// An all-zero draw first (skipped), then red 1, then directions 000.
constexpr std::int32_t kZeroDrawFirst = 1 << 6;

INSTANTIATE_TEST_SUITE_P(
    BuildColourTable, Worked,
    ::testing::Values(Case{"negative words start high", 2, kAllOnes, kAllOnes, 0, {255, 255, 255}},
                      Case{"negative words run down", 2, kAllOnes, kAllOnes, 42, {3, 3, 3}},
                      Case{"undershoot is written as 0", 2, kAllOnes, kAllOnes, 43, {0, 0, 0}},
                      Case{"bounce from 0 with 3a", 2, kAllOnes, kAllOnes, 44, {6, 6, 6}},
                      Case{"up to the last value below 256", 2, kAllOnes, kAllOnes, 85, {252, 252, 252}},
                      Case{"overshoot is written as 255", 2, kAllOnes, kAllOnes, 86, {255, 255, 255}},
                      Case{"bounce from 255 with 3a", 2, kAllOnes, kAllOnes, 87, {249, 249, 249}},
                      Case{"sign bit alone: start", 4, kSignBitOnly, 0, 0, {255, 255, 255}},
                      Case{"sign bit alone: steps 2a, 3a, 3a down", 4, kSignBitOnly, 0, 1, {247, 243, 243}},
                      Case{"zero draw skipped", 4, kZeroDrawFirst, 0, 10, {40, 0, 0}},
                      Case{"bounce with 01 turns red down", 4, kZeroDrawFirst, 1, 65, {251, 0, 0}},
                      Case{"bounce word consumed red, green, blue", 4, kAllOnes, 0b1001, 22, {0, 0, 0}},
                      Case{"bounces take their own bits", 4, kAllOnes, 0b1001, 23, {4, 8, 0}},
                      Case{"redraw once red stops", 4, kRedThenGreen, 0, 64, {255, 0, 0}},
                      Case{"redrawn green runs up", 4, kRedThenGreen, 0, 127, {255, 252, 0}},
                      Case{"step word used up: last colour repeats", 4, kRedThenGreen, 0, 255, {255, 255, 0}},
                      Case{"step up from 255 is written as 255", 4, kRedTwice, 0, 65, {255, 0, 0}},
                      Case{"and stays", 4, kRedTwice, 0, 200, {255, 0, 0}}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
