// The numbered export names: Frac0 to Frac9, then on in decimal, never repeating.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export/export_names.h"

namespace {

// Checks the pair of names held in bitmapName and logName, which change only between calls:
// AdvanceExportNames moves both to the next number and ResetExportNames takes both back to 0. They
// outlive a test, so each one starts with a reset.
class ExportNames : public testing::Test {
protected:
    void SetUp() override { ResetExportNames(); }
};

TEST_F(ExportNames, StartAtZeroAndCountInDecimal) {
    EXPECT_STREQ(bitmapName, "Frac0.bmp");
    EXPECT_STREQ(logName, "Frac0.txt");
    const struct {
        int exports;  // exports done before the names are read
        const char* bitmap;
        const char* log;
    } cases[] =
        {
            {1, "Frac1.bmp", "Frac1.txt"},          {9, "Frac9.bmp", "Frac9.txt"},
            {10, "Frac10.bmp", "Frac10.txt"},       {11, "Frac11.bmp", "Frac11.txt"},
            {208, "Frac208.bmp", "Frac208.txt"},  // where a character counter would have reached zero
            {1000, "Frac1000.bmp", "Frac1000.txt"},
        };
    int done = 0;
    // The count in done carries over, so the cases must be in rising order. The character '0' is
    // 48, and 48 + 208 = 256 wraps to zero in a byte.
    for (const auto& c : cases) {
        for (; done < c.exports; ++done) AdvanceExportNames();
        EXPECT_STREQ(bitmapName, c.bitmap);
        EXPECT_STREQ(logName, c.log);
    }
}

TEST_F(ExportNames, NeverRepeatAndStayValidFileNames) {
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        // Copied because the next advance changes the name.
        const std::string name = bitmapName;
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_EQ(name.find_first_of("\\/:*?\"<>|"), std::string::npos) << name;
        EXPECT_EQ(std::string(logName), name.substr(0, name.size() - 4) + ".txt");
        AdvanceExportNames();
    }
}

TEST_F(ExportNames, ResetStartsAgainAtZero) {
    // Twelve advances reach two digits, so a reset that left one behind would show.
    for (int i = 0; i < 12; ++i) AdvanceExportNames();
    ResetExportNames();
    EXPECT_STREQ(bitmapName, "Frac0.bmp");
    EXPECT_STREQ(logName, "Frac0.txt");
}

}  // namespace
