// The export job over a stand-in row renderer: every call is recorded, each row's bytes say which
// call made them, and the sums are chosen, so the job's own work shows exactly: header and
// colour table, row order, row coordinates, log lines, timing, pauses and failures.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/render.h"
#include "export/export_job.h"
#include "export/presets.h"
#include "platform/files/whole_file.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"
#include "tests/export/export_files.h"

using namespace platform;

namespace {

// Runs ExportJuliaImage against a RenderJuliaRows defined here, which appends its arguments to
// rowCalls, fills the row with RowByte and returns the next entry of rowSums. A test sets the sums
// or plans kernel behaviour first, exports, then compares the files on disk, rowCalls and the
// virtual kernel's call log. Those vectors and the kernel are state outside the fixture, so SetUp
// clears them before each test, and a test that exports several times must reset whatever it
// counts. Since a row takes one render call, an index into rowCalls or rowSums is also a row
// number.
struct RowCall {
    const std::uint8_t* pixels;
    std::int32_t width, rows, limit;
    double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
    std::size_t kernelCallsBefore;  // how many kernel calls had been made when the row was rendered
};

std::vector<RowCall> rowCalls;
std::vector<std::int32_t> rowSums;  // the sum of call k; `width` past the end

// The calls of the kernel's clock, counter and allocator, without its file calls.
std::vector<VirtualKernelCall> CallsBesidesFiles(std::size_t upTo = ~std::size_t{0}) {
    // Relies on the order of the call kinds: those numbered below KERNEL_CREATE_FILE are kept.
    // upTo counts entries of the unfiltered log, so a RowCall's kernelCallsBefore can be passed as
    // it is, and the result's size is then the number of kept calls before that render.
    std::vector<VirtualKernelCall> kept;
    const std::vector<VirtualKernelCall>& calls = VirtualKernelCalls();
    for (std::size_t k = 0; k < calls.size() && k < upTo; ++k)
        if (calls[k].kind < KERNEL_CREATE_FILE) kept.push_back(calls[k]);
    return kept;
}

// The byte wraps at 256. Call 2, column 3 gives 2 * 31 + 3 = 65, while the same column of call 1
// gives 34, so swapped or repeated rows show up in the file.
std::uint8_t RowByte(std::size_t call, std::int32_t column) {
    return static_cast<std::uint8_t>(call * 31 + static_cast<std::size_t>(column));
}

}  // namespace

// Stands outside the unnamed namespace because it needs external linkage for the export job's call
// to reach it.
std::int32_t RenderJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                             double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                             double cIm) {
    // Taken before the push, so the first call is number 0 and matches its own index in rowCalls
    // and rowSums.
    const std::size_t call = rowCalls.size();
    rowCalls.push_back(
        {pixels, width, rows, limit, centreRe, centreIm, halfWidth, halfHeight, cRe, cIm, VirtualKernelCalls().size()});
    for (std::int32_t j = 0; j < width * rows; ++j) pixels[j] = RowByte(call, j);
    // A test that leaves rowSums empty gets width as the sum of every row, which is never zero for
    // the widths used here, so the logged ratio has a nonzero divisor.
    return call < rowSums.size() ? rowSums[call] : width;
}

namespace {

class ExportJob : public ExportFiles {
protected:
    // The base SetUp must run too, since it makes the folder and the paths that Export uses. The
    // table's bytes differ by position, for example entry 1 is 1, 254, 0x5B, 0, so a swapped
    // channel or shifted entry breaks the comparison with the file.
    void SetUp() override {
        ExportFiles::SetUp();
        rowCalls.clear();
        rowSums.clear();
        for (int k = 0; k < 256; ++k) {
            table.entry[k][0] = static_cast<std::uint8_t>(k);
            table.entry[k][1] = static_cast<std::uint8_t>(255 - k);
            table.entry[k][2] = static_cast<std::uint8_t>(k ^ 0x5A);
            table.entry[k][3] = 0;
        }
    }

    // Fixes the limit at 512 and the real centre at 0 and passes on the job's result, which the
    // tests below expect to be -1 after success and 0 after failure.
    std::int32_t Export(std::int32_t width, std::int32_t height, double cRe = -0.75, double cIm = 0.125,
                        double centreIm = 0.0) {
        return ExportJuliaImage(bitmapPath.c_str(), logPath.c_str(), width, height, 512, 0.0, centreIm,
                                EXPORT_HALF_WIDTH, EXPORT_HALF_HEIGHT, cRe, cIm, &table);
    }

    // Drops the three head lines, so element k belongs to row k. A log shorter than three lines
    // gives an empty vector instead of an iterator past the end.
    std::vector<std::string> LogRows() {
        std::vector<std::string> lines = SplitLines(ReadWholeFile(logPath));
        return std::vector<std::string>(lines.begin() + (lines.size() < 3 ? lines.size() : 3), lines.end());
    }

    ColourTable table{};
};

TEST_F(ExportJob, WritesTheHeaderTheTableAndTheRowsBottomFirst) {
    Export(8, 6);
    const std::string file = ReadWholeFile(bitmapPath);
    // The pixels start at 1078, which is the 54 bytes before the colour table plus its 256 entries
    // of 4 bytes. A width of 8 is a multiple of four, so bitmap rows need no padding and the file
    // is 48 + 1078 = 1126 bytes.
    ASSERT_EQ(file.size(), 8u * 6u + 1078u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    const struct {
        std::size_t offset, size;
        std::uint32_t value;
    } fields[] = {
        {2, 4, 8 * 6 + 1078}, {6, 2, 0},  {8, 2, 0},  {10, 4, 1078}, {14, 4, 40},
        {18, 4, 8},           {22, 4, 6}, {26, 2, 1}, {28, 2, 8},    {30, 4, 0},
        {34, 4, 48},          {38, 4, 0}, {42, 4, 0}, {46, 4, 256},  {50, 4, 256},
    };
    // The size column picks the reader, so a two-byte field is not mixed with its neighbour:
    // offsets 26 and 28 hold 1 and 8 and would read as one larger number with Little32.
    for (const auto& f : fields)
        EXPECT_EQ(f.size == 4 ? Little32(file, f.offset) : Little16(file, f.offset), f.value) << "offset " << f.offset;
    EXPECT_EQ(file.compare(54, 1024, std::string(reinterpret_cast<const char*>(&table), 1024)), 0);

    // The file's k-th row is the k-th row rendered, and row 0 is the lowest imaginary part.
    ASSERT_EQ(rowCalls.size(), 6u);
    // Row 2, column 3 is expected at 1078 + 2 * 8 + 3 = 1097 with the value 65. The rising
    // centreIm then ties file order to the picture, as the bytes alone only prove call order.
    for (std::size_t row = 0; row < 6; ++row) {
        for (std::int32_t j = 0; j < 8; ++j)
            EXPECT_EQ(static_cast<std::uint8_t>(file[1078 + row * 8 + static_cast<std::size_t>(j)]), RowByte(row, j));
        if (row > 0) {
            EXPECT_LT(rowCalls[row - 1].centreIm, rowCalls[row].centreIm);
        }
    }
    EXPECT_EQ(SplitLines(ReadWholeFile(logPath)).size(), 6u + 3u);
}

TEST_F(ExportJob, RendersEachRowAloneAtItsSinglePrecisionCoordinate) {
    // The step between rows is 2.4 / 3072 = 0.00078125, so row 1700 lies 164 steps above the
    // middle row 1536, at about 0.128125. The exact decimal expansions are those of the nearest
    // floats reached by the job's arithmetic, which is why they are compared with EXPECT_EQ and no
    // tolerance.
    const struct {
        double centreIm;
        std::int32_t row;
        double y;
    } cases[] = {
        {0.0, 0, -1.2000000476837158203125},  // not -1.2
        // Rows where rounding each operation differs from rounding the double result once.
        {0.0, 2, -1.19843757152557373046875},
        {0.0, 10, -1.19218742847442626953125},
        {0.1, 7, -1.09453117847442626953125},
        {0.1, 10, -1.092187404632568359375},
        {0.0, 1535, -0.0007812500116415321826934814453125},
        {0.0, 1536, 0.0},
        {0.0, 1700, 0.12812499701976776123046875},  // not 0.128125
        {0.0, 3071, 1.19921875},                    // 1.2 - 2 * 1.2 / 3072
        {0.1, 0, -1.10000002384185791015625},
        {0.1, 3071, 1.29921877384185791015625},
    };
    for (double centreIm : {0.0, 0.1}) {
        // Without this the second export's rows would be appended after the first 3072, and
        // indexing by row would read the earlier centre's calls.
        rowCalls.clear();
        Export(4, 3072, -0.75, 0.125, centreIm);
        ASSERT_EQ(rowCalls.size(), 3072u);
        for (const auto& c : cases)
            if (c.centreIm == centreIm) {
                EXPECT_EQ(rowCalls[c.row].centreIm, c.y) << "row " << c.row;
            }
        for (const RowCall& call : rowCalls) {
            // A double that survives the trip through float unchanged holds a single-precision
            // value, which extends the check from the sampled rows to all 3072.
            EXPECT_EQ(static_cast<double>(static_cast<float>(call.centreIm)), call.centreIm);
            EXPECT_EQ(call.rows, 1);
            EXPECT_EQ(call.halfHeight, 0.0);
            EXPECT_EQ(call.width, 4);
            EXPECT_EQ(call.limit, 512);
            EXPECT_EQ(call.centreRe, 0.0);
            EXPECT_EQ(call.halfWidth, EXPORT_HALF_WIDTH);
            EXPECT_EQ(call.cRe, -0.75);
            EXPECT_EQ(call.cIm, 0.125);
        }
    }
}

TEST_F(ExportJob, HeadLinesAreWindows1252WithLineFeeds) {
    Export(4, 1, -0.8, -0.156);
    const std::string log = ReadWholeFile(logPath);
    // The search for "Iterations" is case-sensitive, so it stops at the first row line and not at
    // "it\xE9ration" in the head. The accented letter must be the single byte E9; in UTF-8 it
    // would take two.
    EXPECT_EQ(log.substr(0, log.find("Iterations")),
              "Parametres Re=-0.800000 Im=-0.156000\n"
              "Total par it\xE9ration:\n"
              " Instructions 21 Multiplications 3 Additions 6\n");
    EXPECT_EQ(log.find('\r'), std::string::npos);
    rowCalls.clear();
    // Six decimals are printed, so 0.0000004 rounds down to 0.000000 and is not written with an
    // exponent.
    Export(4, 1, 1.5, 0.0000004);
    EXPECT_EQ(SplitLines(ReadWholeFile(logPath))[0], "Parametres Re=1.500000 Im=0.000000");
}

TEST_F(ExportJob, LogsTicksAsTheWrappedSignedDifferenceAndTheRatioInSinglePrecision) {
    // The ratio is ticks / (21 * sum). In the first case the counter wraps, 0x100 - 0xFFFFFF00 is
    // 512, and 512 / 84 gives 6.095238. In the third, floats near 25 million are 2 apart, so
    // -25565281.9 is logged as -25565282.
    const struct {
        DWORD first, second;
        std::int32_t sum;
        const char* line;
    } cases[] = {
        {0xFFFFFF00u, 0x00000100u, 4, "Iterations 4 Tops 512 Tops par instruction 6.095238"},  // wraps
        {1000, 400, 4, "Iterations 4 Tops -600 Tops par instruction -7.142857"},
        {0, 0x80000000u, 4, "Iterations 4 Tops -2147483648 Tops par instruction -25565282.000000"},
        {7, 7, 4, "Iterations 4 Tops 0 Tops par instruction 0.000000"},
        // 1180239608 / 537600147 lies so near a midpoint between two floats that the double
        // quotient lands on the midpoint, and rounding that to float would give 2.195385.
        {10, 10 + 1180239608u, 25600007, "Iterations 25600007 Tops 1180239608 Tops par instruction 2.195386"},
        // 21 * 102261127 wraps to -2147483629 as a signed 32-bit product.
        {0, 1000000, 102261127, "Iterations 102261127 Tops 1000000 Tops par instruction -0.000466"},
    };
    // The job reads the counter twice a row, so the readings are laid out as first, second, first,
    // second. With one row per case, row i consumes pair i and sum i.
    std::vector<DWORD> readings;
    for (const auto& c : cases) {
        readings.push_back(c.first);
        readings.push_back(c.second);
        rowSums.push_back(c.sum);
    }
    VirtualKernelScriptCounter(readings.data(), readings.size());
    Export(4, static_cast<std::int32_t>(std::size(cases)));
    const std::vector<std::string> rows = LogRows();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], cases[i].line);
}

TEST_F(ExportJob, TimesOnlyTheCoordinateAndTheRenderWithOneRowOfMemory) {
    Export(8, 3);
    const std::vector<VirtualKernelCall> calls = CallsBesidesFiles();
    // For three rows the order is alloc, two readings, pause, four readings, free: nine calls,
    // with the pause at index 3 and the free at index 8.
    ASSERT_EQ(calls.size(), 1u + 3u * 2u + 1u + 1u);  // alloc, two readings a row, one pause, free
    EXPECT_EQ(calls[0].kind, KERNEL_GLOBAL_ALLOC);
    EXPECT_EQ(calls[0].bytes, 8u);
    EXPECT_EQ(calls[0].flags, GMEM_FIXED);
    std::size_t at = 1;
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(calls[at].kind, KERNEL_READ_TIME_STAMP_COUNTER);
        // For row 0 the allocation and the first reading come before the render, so two calls are
        // expected with at equal to 1. A render placed before the first reading or after the
        // second would change that count.
        EXPECT_EQ(CallsBesidesFiles(rowCalls[row].kernelCallsBefore).size(), at + 1)
            << "the render follows the first reading";
        // Each row is rendered into the block from the single allocation, so a row has to be
        // written out before the next one overwrites it.
        EXPECT_EQ(rowCalls[row].pixels, calls[0].block);
        EXPECT_EQ(calls[at + 1].kind, KERNEL_READ_TIME_STAMP_COUNTER);
        at += 2;
        if (row == 0) {
            EXPECT_EQ(calls[at++].kind, KERNEL_SLEEP);
        }
    }
    EXPECT_EQ(calls[at].kind, KERNEL_GLOBAL_FREE);
    EXPECT_EQ(calls[at].block, calls[0].block);
}

TEST_F(ExportJob, PausesTenMillisecondsAfterRowsZeroSixteenThirtyTwo) {
    // A pause follows each row whose number is a multiple of 16, so the count is the height
    // divided by 16 and rounded up: 17 rows pause after rows 0 and 16, and 3072 rows pause 192
    // times.
    const struct {
        std::int32_t height;
        std::size_t pauses;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {33, 3}, {3072, 192}};
    for (const auto& c : cases) {
        // The call counts and the clock would otherwise add up over the cases.
        VirtualKernelReset();
        Export(4, c.height);
        EXPECT_EQ(VirtualKernelCallCount(KERNEL_SLEEP), c.pauses) << c.height << " rows";
        EXPECT_EQ(VirtualKernelClock(), 10u * c.pauses);
        // Row 16's pause comes after its two readings: 1 alloc + 17 rows of two + 1 earlier pause.
        if (c.height > 16) {
            EXPECT_EQ(CallsBesidesFiles()[1 + 17 * 2 + 1].kind, KERNEL_SLEEP);
        }
    }
}

TEST_F(ExportJob, WritesNoFileWithoutItsRowBuffer) {
    // The row buffer is as many bytes as the image is wide, so failing size 8 hits it at width 8.
    // The count at the end includes file calls, which proves that the buffer is obtained before
    // any file is created.
    VirtualKernelFailAllocationsOfSize(8);
    Export(8, 2);
    EXPECT_FALSE(std::filesystem::exists(bitmapPath));
    EXPECT_FALSE(std::filesystem::exists(logPath));
    EXPECT_TRUE(rowCalls.empty());
    EXPECT_EQ(VirtualKernelCalls().size(), 1u);  // the failed allocation, nothing after it
}

TEST_F(ExportJob, StopsWhenAFileCannotBeCreated) {
    // The folder in this path is never made, so creating a file there fails.
    const std::string nowhere = (folder / "missing-folder" / "Frac0.x").string();
    for (bool bitmapFails : {true, false}) {
        VirtualKernelReset();
        EXPECT_EQ(ExportJuliaImage(bitmapFails ? nowhere.c_str() : bitmapPath.c_str(),
                                   bitmapFails ? logPath.c_str() : nowhere.c_str(), 8, 2, 512, 0.0, 0.0,
                                   EXPORT_HALF_WIDTH, EXPORT_HALF_HEIGHT, -0.75, 0.125, &table),
                  0);
        EXPECT_STREQ(wholeFileFailure.path, nowhere.c_str());
        // When the log is the one that fails, the bitmap's file has already been created and must
        // be removed again; the folder is empty in both passes only if that happens.
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no file, temporary or final";
        EXPECT_TRUE(rowCalls.empty());
        EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
        EXPECT_EQ(VirtualKernelOpenFiles(), 0u);
        EXPECT_EQ(VirtualKernelCallCount(KERNEL_READ_TIME_STAMP_COUNTER), 0u);
    }
}

// Whatever call fails, and whether or not files stood under the names, the export fails as one:
// neither name changes, nothing is left beside them, and the failure names the file.
TEST_F(ExportJob, AnyFailedFileCallLeavesBothNamesAsTheyWere) {
    // The numbers count calls of one kind within an 8 by 5 export. Writes 1 and 2 are the log's
    // head and the bitmap's header, then each row writes its pixels and its log line, so write 9
    // is row 3's pixels and write 12 is row 4's line. A change in the order or number of the job's
    // writes or moves means renumbering this table.
    const struct {
        VirtualKernelCallKind kind;
        unsigned number;
        bool bitmapNamed;  // the failure names the bitmap, else the log
    } cases[] = {
        {KERNEL_CREATE_FILE, 1, true},  {KERNEL_CREATE_FILE, 2, false},
        {KERNEL_WRITE_FILE, 1, false},   // the log's head
        {KERNEL_WRITE_FILE, 2, true},    // the bitmap's header
        {KERNEL_WRITE_FILE, 9, true},    // a row of the bitmap
        {KERNEL_WRITE_FILE, 12, false},  // the log's last line
        {KERNEL_CLOSE_HANDLE, 1, true}, {KERNEL_CLOSE_HANDLE, 2, false},
        {KERNEL_MOVE_FILE, 1, true},   // the old bitmap aside, or the new one in place
        {KERNEL_MOVE_FILE, 2, true},   // the new bitmap in place, or the log
        {KERNEL_MOVE_FILE, 3, false},  // the log in place, after the bitmap
    };
    for (bool oldFiles : {true, false}) {
        for (const auto& c : cases) {
            const std::string label = std::to_string(c.kind) + " #" + std::to_string(c.number) +
                                      (oldFiles ? " over old files" : " over no files");
            // The files are on the real disk, which a kernel reset does not clear, so leftovers of
            // the previous case would spoil the count of entries.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            if (oldFiles) {
                std::ofstream(bitmapPath, std::ios::binary) << "old bitmap";
                std::ofstream(logPath, std::ios::binary) << "old log";
            }
            VirtualKernelReset();
            rowCalls.clear();
            VirtualKernelFailCall(c.kind, c.number);
            ExportJuliaImage(bitmapPath.c_str(), logPath.c_str(), 8, 5, 512, 0.0, 0.0, EXPORT_HALF_WIDTH,
                             EXPORT_HALF_HEIGHT, -0.75, 0.125, &table);
            // With no old bitmap to set aside there are just two moves, so the planned third
            // failure never happens. The export succeeds and leaves a bitmap of 40 + 1078 = 1118
            // bytes.
            const bool planned = !oldFiles && c.kind == KERNEL_MOVE_FILE && c.number == 3;  // only two moves
            if (planned) {
                EXPECT_EQ(ReadWholeFile(bitmapPath).size(), 8u * 5u + 1078u) << label;
                continue;
            }
            // Without old files, a failed second move comes when the new bitmap already has its
            // final name, so zero entries means that it was taken away again.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                      oldFiles ? 2 : 0)
                << label;
            if (oldFiles) {
                // The hardest case is the third move: the new bitmap is already in place when the
                // log fails, so the old one has to be brought back.
                EXPECT_EQ(ReadWholeFile(bitmapPath), "old bitmap") << label;
                EXPECT_EQ(ReadWholeFile(logPath), "old log") << label;
            }
            // Without old files the moves shift down by one, so move 1 places the bitmap and move
            // 2 the log, and the table's column does not apply to them.
            const bool bitmapNamed = !oldFiles && c.kind == KERNEL_MOVE_FILE ? c.number == 1 : c.bitmapNamed;
            EXPECT_STREQ(wholeFileFailure.path, (bitmapNamed ? bitmapPath : logPath).c_str()) << label;
            EXPECT_STREQ(wholeFileFailure.reason, "a failure the test planned") << label;
            EXPECT_EQ(VirtualKernelOpenFiles(), 0u) << label;
        }
    }
}

TEST_F(ExportJob, RefusesOneFileUnderTwoNames) {
    std::ofstream(bitmapPath, std::ios::binary) << "precious";
    // The three spellings differ as text but lead to one file, so a plain comparison of the
    // strings would catch only the first.
    const std::string sameNames[] = {bitmapPath, (folder / "." / "Frac0.bmp").string(),
                                     (folder / ".." / folder.filename() / "Frac0.bmp").string()};
    for (const std::string& other : sameNames) {
        EXPECT_EQ(ExportJuliaImage(bitmapPath.c_str(), other.c_str(), 8, 2, 512, 0.0, 0.0, EXPORT_HALF_WIDTH,
                                   EXPORT_HALF_HEIGHT, -0.75, 0.125, &table),
                  0)
            << other;
        EXPECT_NE(std::string(wholeFileFailure.reason).find("the same file as"), std::string::npos) << other;
        // The refusal has to come before anything is written, moved or left beside the existing
        // file.
        EXPECT_EQ(ReadWholeFile(bitmapPath), "precious");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    }
    EXPECT_TRUE(rowCalls.empty());
}

// Ended from outside while it writes: the handler the files added removes what is not whole, and
// the old files stay. The virtual kernel goes on after the event; the export then fails.
TEST_F(ExportJob, AnEndFromOutsideRemovesTheTemporaryFiles) {
    std::ofstream(bitmapPath, std::ios::binary) << "old bitmap";
    std::size_t filesSeen = 0;
    VirtualKernelSetSleepScript([&](DWORD) {
        // Forty rows pause three times, after rows 0, 16 and 32, and the count equals 2 at just
        // one of them, so the event is sent once while rows are still being written.
        if (VirtualKernelCallCount(KERNEL_SLEEP) != 2) return;
        // Counted before the event is sent, because the handler removes the temporary files. If
        // the script never ran, filesSeen would stay 0 and fail the check below.
        filesSeen = static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
        EXPECT_EQ(VirtualKernelSendCtrlEvent(CTRL_C_EVENT), FALSE) << "the process is to end";
    });
    EXPECT_EQ(Export(4, 40), 0);
    EXPECT_EQ(filesSeen, 3u) << "the old bitmap and two temporary files while it ran";
    EXPECT_EQ(ReadWholeFile(bitmapPath), "old bitmap");
    EXPECT_FALSE(std::filesystem::exists(logPath));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST_F(ExportJob, ReplacesFilesOfTheSameNames) {
    // The old contents are far longer than the new files, so writing over them without replacing
    // them would leave a tail and a wrong size. The second export is smaller than the first for
    // the same reason: 1086 bytes after 1110.
    std::ofstream(bitmapPath, std::ios::binary) << std::string(100000, 'x');
    std::ofstream(logPath, std::ios::binary) << std::string(100000, 'x');
    EXPECT_EQ(Export(8, 4, 0.25, 0.5), -1);
    EXPECT_EQ(Export(4, 2, -0.5, 0.0), -1);
    EXPECT_EQ(std::filesystem::file_size(bitmapPath), 4u * 2u + 1078u);
    const std::vector<std::string> lines = SplitLines(ReadWholeFile(logPath));
    ASSERT_EQ(lines.size(), 2u + 3u);
    EXPECT_EQ(lines[0], "Parametres Re=-0.500000 Im=0.000000");
}

}  // namespace
