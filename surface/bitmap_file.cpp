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

// The pixels to write: `height` rows of `width` pixels of `bytesPerPixel` bytes, `stride` bytes
// apart from the top row at `bits`.
struct Rows {
    const std::uint8_t* bits;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    std::int32_t width;
    std::int32_t height;
};

// The file's rows: `bytesPerPixel` bytes a pixel (1 or 3), each row `length` bytes with its padding.
struct FileRows {
    std::uint32_t bytesPerPixel;
    std::uint32_t length;
};

// Why the surface cannot be written in this form; null when it can.
const char* RefusalOf(const Rows& rows) {
    if (rows.bits == nullptr) return "no pixels";
    if (rows.bytesPerPixel == 2) return "a screen of 2 bytes per pixel has no bitmap form";
    if (rows.bytesPerPixel != 1 && rows.bytesPerPixel != 3 && rows.bytesPerPixel != 4) return "an unknown pixel size";
    if (rows.width < 1 || rows.width > MAX_SIDE || rows.height < 1 || rows.height > MAX_SIDE)
        return "a side outside 1 to 8192 pixels";
    if (rows.stride < rows.bytesPerPixel * rows.width) return "rows shorter than their pixels";
    return nullptr;
}

FileRows FileRowsOf(const Rows& rows) {
    const std::uint32_t bytesPerPixel = rows.bytesPerPixel == 1 ? 1 : 3;
    return {bytesPerPixel, (bytesPerPixel * static_cast<std::uint32_t>(rows.width) + 3) & ~3u};
}

// The grey table after the header; false when its block or the write fails, with
// platform::wholeFileFailure saying which.
bool WriteGreyTable(platform::WholeFile* file, const char* fileName) {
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
    return written;
}

// The rows, bottom up, through one reused row block; false as WriteGreyTable.
bool WriteRows(platform::WholeFile* file, const char* fileName, const Rows& rows, FileRows out) {
    auto* row = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, out.length));
    if (row == nullptr) {
        platform::SetWholeFileFailure(fileName, "no memory for a row");
        return false;
    }
    const std::uint32_t pixelBytes = out.bytesPerPixel * static_cast<std::uint32_t>(rows.width);
    std::memset(row + pixelBytes, 0, out.length - pixelBytes);
    bool written = true;
    for (std::int32_t r = rows.height - 1; written && r >= 0; --r) {
        const std::uint8_t* source = rows.bits + static_cast<std::ptrdiff_t>(r) * rows.stride;
        for (std::int32_t x = 0; x < rows.width; ++x)
            std::memcpy(row + x * out.bytesPerPixel, source + x * rows.bytesPerPixel, out.bytesPerPixel);
        written = platform::WriteWholeFile(file, row, out.length);
    }
    platform::GlobalFree(row);
    return written;
}

}  // namespace

std::int32_t WriteSurfaceBmp(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                             std::int32_t stride, std::int32_t width, std::int32_t height) {
    const Rows rows = {bits, bytesPerPixel, stride, width, height};
    if (const char* refusal = RefusalOf(rows)) {
        platform::SetWholeFileFailure(fileName, refusal);
        return 0;
    }
    const FileRows out = FileRowsOf(rows);
    const bool grey = bytesPerPixel == 1;
    std::uint8_t header[platform::BITMAP_HEADER_BYTES];
    platform::FillBitmapHeader(header, width, height, grey ? 8 : 24, out.length, grey ? GREY_TABLE_BYTES : 0);

    platform::WholeFile* file = platform::CreateWholeFile(fileName);
    if (file == nullptr) return 0;
    if (!platform::WriteWholeFile(file, header, sizeof header) || (grey && !WriteGreyTable(file, fileName)) ||
        !WriteRows(file, fileName, rows, out)) {
        platform::DiscardWholeFile(file);
        return 0;
    }
    return platform::FinishWholeFiles(&file, 1) ? -1 : 0;
}
