// export_job.cpp — the export job: bitmap header, colour table, rows and the benchmark log.
#include "export/export_job.h"

#include <cinttypes>
#include <cstdio>

#include "engine/exact.h"
#include "engine/reference.h"
#include "engine/render.h"
#include "platform/platform.h"

namespace {

constexpr int BITMAP_HEADER_SIZE = 54;
constexpr std::uint32_t BITMAP_PIXELS_OFFSET = BITMAP_HEADER_SIZE + sizeof(ColourTable);  // 1078
constexpr std::int32_t INSTRUCTIONS_PER_PASS = 21;
constexpr std::int32_t MULTIPLICATIONS_PER_PASS = 3;
constexpr std::int32_t ADDITIONS_PER_PASS = 6;
constexpr std::int32_t ROWS_PER_PAUSE = 16;
constexpr platform::DWORD PAUSE_MILLISECONDS = 10;

// The log is Windows-1252: the é of "itération" is the single byte 0xE9.
constexpr char LOG_HEAD[] = "Parametres Re=%f Im=%f\nTotal par it\xE9" "ration:\n Instructions %" PRId32
                            " Multiplications %" PRId32 " Additions %" PRId32 "\n";
constexpr char LOG_ROW[] = "Iterations %" PRId32 " Tops %" PRId32 " Tops par instruction %f\n";

void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

// The file header and the information header; every byte not set here stays 0.
void FillBitmapHeader(std::uint8_t* header, std::int32_t width, std::int32_t height) {
    // Sizes are 32-bit fields; a product past 2^32 wraps as the field would.
    const std::uint32_t imageSize = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, imageSize + BITMAP_PIXELS_OFFSET);
    Put32(header + 10, BITMAP_PIXELS_OFFSET);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<std::uint32_t>(width));
    Put32(header + 22, static_cast<std::uint32_t>(height));  // positive: bottom row first
    Put16(header + 26, 1);
    Put16(header + 28, 8);
    Put32(header + 34, imageSize);
    Put32(header + 46, 256);
    Put32(header + 50, 256);
}

}  // namespace

void ExportJuliaImage(const char* bitmapName, const char* logName, std::int32_t width, std::int32_t height,
                      std::int32_t limit, double centreRe, double centreIm, double halfWidth, double halfHeight,
                      double cRe, double cIm, const ColourTable* table) {
    auto* row = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, static_cast<std::size_t>(width)));
    if (row == nullptr) return;

    std::uint8_t header[BITMAP_HEADER_SIZE] = {};
    FillBitmapHeader(header, width, height);

    std::FILE* bitmap = std::fopen(bitmapName, "wb");
    std::FILE* log = std::fopen(logName, "wb");
    if (bitmap == nullptr || log == nullptr) {
        if (bitmap != nullptr) std::fclose(bitmap);
        if (log != nullptr) std::fclose(log);
        platform::GlobalFree(row);
        return;
    }

    std::fprintf(log, LOG_HEAD, cRe, cIm, INSTRUCTIONS_PER_PASS, MULTIPLICATIONS_PER_PASS, ADDITIONS_PER_PASS);
    std::fwrite(header, 1, sizeof header, bitmap);
    std::fwrite(table, 1, sizeof(ColourTable), bitmap);

    for (std::int32_t i = 0; i < height; ++i) {
        // Only the coordinate and the render are timed; formatting and writing are not.
        const platform::DWORD start = platform::ReadTimeStampCounter();
        const double y = JuliaRowIm(i, height, halfHeight, centreIm);
        const std::int32_t sum = RenderJuliaRows(row, width, 1, limit, centreRe, y, halfWidth, 0.0, cRe, cIm);
        const platform::DWORD end = platform::ReadTimeStampCounter();

        const auto ticks = static_cast<std::int32_t>(end - start);
        const auto instructions = static_cast<std::int32_t>(static_cast<std::uint32_t>(INSTRUCTIONS_PER_PASS) *
                                                            static_cast<std::uint32_t>(sum));
        const double ratio = DivideExact(ticks, instructions);
        std::fprintf(log, LOG_ROW, sum, ticks, ratio);
        std::fwrite(row, 1, static_cast<std::size_t>(width), bitmap);

        if (i % ROWS_PER_PAUSE == 0) platform::Sleep(PAUSE_MILLISECONDS);
    }

    std::fclose(bitmap);
    std::fclose(log);
    platform::GlobalFree(row);
}
