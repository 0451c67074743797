// export_job.cpp — the export job: bitmap header, colour table, rows and the benchmark log.
#include "export/export_job.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "engine/exact.h"
#include "engine/reference.h"
#include "engine/render.h"
#include "platform/files/bitmap_header.h"
#include "platform/files/whole_file.h"
#include "platform/platform.h"

namespace {

constexpr std::int32_t INSTRUCTIONS_PER_PASS = 21;
constexpr std::int32_t MULTIPLICATIONS_PER_PASS = 3;
constexpr std::int32_t ADDITIONS_PER_PASS = 6;
constexpr std::int32_t ROWS_PER_PAUSE = 16;
constexpr platform::DWORD PAUSE_MILLISECONDS = 10;

// The log is Windows-1252: the é of "itération" is the single byte 0xE9.
constexpr char LOG_HEAD[] =
    "Parametres Re=%f Im=%f\nTotal par it\xE9"
    "ration:\n Instructions %" PRId32 " Multiplications %" PRId32 " Additions %" PRId32 "\n";
constexpr char LOG_ROW[] = "Iterations %" PRId32 " Tops %" PRId32 " Tops par instruction %f\n";

// Formats one line of the log and appends it; false once the log has failed. The line has room
// for the head with both parts of c at their widest (%f of the largest double).
bool WriteLogLine(platform::WholeFile* log, const char* format, ...) {
    char line[1024];
    std::va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    return platform::WriteWholeFile(log, line, static_cast<std::size_t>(length));
}

}  // namespace

std::int32_t ExportJuliaImage(const char* bitmapName, const char* logName, std::int32_t width, std::int32_t height,
                              std::int32_t limit, double centreRe, double centreIm, double halfWidth, double halfHeight,
                              double cRe, double cIm, const ColourTable* table) {
    auto* row =
        static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, static_cast<std::size_t>(width)));
    if (row == nullptr) {
        platform::SetWholeFileFailure(bitmapName, "no memory for a row");
        return 0;
    }

    std::uint8_t header[platform::BITMAP_HEADER_BYTES];
    platform::FillBitmapHeader(header, width, height, 8, static_cast<std::uint32_t>(width), sizeof(ColourTable));

    platform::WholeFile* files[2] = {platform::CreateWholeFile(bitmapName), nullptr};
    if (files[0] != nullptr) files[1] = platform::CreateWholeFile(logName);
    if (files[1] == nullptr) {
        if (files[0] != nullptr) platform::DiscardWholeFile(files[0]);
        platform::GlobalFree(row);
        return 0;
    }
    platform::WholeFile* const bitmap = files[0];
    platform::WholeFile* const log = files[1];

    // A failed write ends the export at once: its files will not be kept.
    bool written =
        WriteLogLine(log, LOG_HEAD, cRe, cIm, INSTRUCTIONS_PER_PASS, MULTIPLICATIONS_PER_PASS, ADDITIONS_PER_PASS) &&
        platform::WriteWholeFile(bitmap, header, sizeof header) &&
        platform::WriteWholeFile(bitmap, table, sizeof(ColourTable));

    for (std::int32_t i = 0; written && i < height; ++i) {
        // Only the coordinate and the render are timed; formatting and writing are not.
        const platform::DWORD start = platform::ReadTimeStampCounter();
        const double y = JuliaRowIm(i, height, halfHeight, centreIm);
        const std::int32_t sum = RenderJuliaRows(row, width, 1, limit, centreRe, y, halfWidth, 0.0, cRe, cIm);
        const platform::DWORD end = platform::ReadTimeStampCounter();

        const auto ticks = static_cast<std::int32_t>(end - start);
        const auto instructions = static_cast<std::int32_t>(static_cast<std::uint32_t>(INSTRUCTIONS_PER_PASS) *
                                                            static_cast<std::uint32_t>(sum));
        const double ratio = DivideExact(ticks, instructions);
        written = WriteLogLine(log, LOG_ROW, sum, ticks, ratio) &&
                  platform::WriteWholeFile(bitmap, row, static_cast<std::size_t>(width));

        if (i % ROWS_PER_PAUSE == 0) platform::Sleep(PAUSE_MILLISECONDS);
    }

    const bool finished = platform::FinishWholeFiles(files, 2);
    platform::GlobalFree(row);
    return finished ? -1 : 0;
}
