// bitmap_file.cpp — WriteSurfaceBmp: header, grey table for 8-bit files, rows bottom up through
// one reused row block, all into a whole file. The temporary blocks come from the global allocator.
#include "surface/bitmap_file.h"

#include <cstddef>
#include <cstring>

#include "platform/files/bitmap_header.h"
#include "platform/files/whole_file.h"
#include "platform/platform.h"

namespace {

constexpr std::int32_t MAX_SIDE = 8192;
constexpr std::uint32_t GREY_TABLE_BYTES = 1024;

// Why the surface cannot be written in this form; null when it can.
const char* RefusalOf(const std::uint8_t* bits, std::int32_t bytesPerPixel, std::int32_t stride, std::int32_t width,
                      std::int32_t height) {
    if (bits == nullptr) return "no pixels";
    if (bytesPerPixel == 2) return "a screen of 2 bytes per pixel has no bitmap form";
    if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return "an unknown pixel size";
    if (width < 1 || width > MAX_SIDE || height < 1 || height > MAX_SIDE) return "a side outside 1 to 8192 pixels";
    if (stride < bytesPerPixel * width) return "rows shorter than their pixels";
    return nullptr;
}

// The grey table and the rows after the header; false when a block or a write fails, with
// platform::wholeFileFailure saying which.
bool WriteBody(platform::WholeFile* file, const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
               std::int32_t stride, std::int32_t width, std::int32_t height, std::uint32_t outBytesPerPixel,
               std::uint32_t rowLength) {
    if (bytesPerPixel == 1) {
        auto* table = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, GREY_TABLE_BYTES));
        if (table == nullptr) {
            platform::SetWholeFileFailure(fileName, "no memory for the colour table");
            return false;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            table[4 * i] = table[4 * i + 1] = table[4 * i + 2] = static_cast<std::uint8_t>(i);
            table[4 * i + 3] = 0;
        }
        const bool written = platform::WriteWholeFile(file, table, GREY_TABLE_BYTES);
        platform::GlobalFree(table);
        if (!written) return false;
    }

    auto* row = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, rowLength));
    if (row == nullptr) {
        platform::SetWholeFileFailure(fileName, "no memory for a row");
        return false;
    }
    const std::uint32_t pixelBytes = outBytesPerPixel * static_cast<std::uint32_t>(width);
    std::memset(row + pixelBytes, 0, rowLength - pixelBytes);
    bool written = true;
    for (std::int32_t r = height - 1; written && r >= 0; --r) {
        const std::uint8_t* source = bits + static_cast<std::ptrdiff_t>(r) * stride;
        for (std::int32_t x = 0; x < width; ++x)
            std::memcpy(row + x * outBytesPerPixel, source + x * bytesPerPixel, outBytesPerPixel);
        written = platform::WriteWholeFile(file, row, rowLength);
    }
    platform::GlobalFree(row);
    return written;
}

}  // namespace

std::int32_t WriteSurfaceBmp(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                             std::int32_t stride, std::int32_t width, std::int32_t height) {
    if (const char* refusal = RefusalOf(bits, bytesPerPixel, stride, width, height)) {
        platform::SetWholeFileFailure(fileName, refusal);
        return 0;
    }
    const std::uint32_t outBytesPerPixel = bytesPerPixel == 1 ? 1 : 3;
    const std::uint32_t rowLength = (outBytesPerPixel * static_cast<std::uint32_t>(width) + 3) & ~3u;
    std::uint8_t header[platform::BITMAP_HEADER_BYTES];
    platform::FillBitmapHeader(header, width, height, bytesPerPixel == 1 ? 8 : 24, rowLength,
                               bytesPerPixel == 1 ? GREY_TABLE_BYTES : 0);

    platform::WholeFile* file = platform::CreateWholeFile(fileName);
    if (file == nullptr) return 0;
    if (!platform::WriteWholeFile(file, header, sizeof header) ||
        !WriteBody(file, fileName, bits, bytesPerPixel, stride, width, height, outBytesPerPixel, rowLength)) {
        platform::DiscardWholeFile(file);
        return 0;
    }
    return platform::FinishWholeFiles(&file, 1) ? -1 : 0;
}
