// bitmap_file.cpp — WriteSurfaceBmp: header, grey table for 8-bit files, rows bottom up through
// one reused row block. The temporary blocks come from the global allocator.
#include "surface/bitmap_file.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr std::int32_t kMaxSide = 8192;
constexpr std::uint32_t kHeaderBytes = 54;
constexpr std::uint32_t kGreyTableBytes = 1024;

void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

}  // namespace

std::int32_t WriteSurfaceBmp(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                             std::int32_t stride, std::int32_t width, std::int32_t height) {
    if (bits == nullptr || (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4)) return 0;
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide) return 0;
    if (stride < bytesPerPixel * width) return 0;

    const std::uint32_t outBytesPerPixel = bytesPerPixel == 1 ? 1 : 3;
    const std::uint32_t rowLength = (outBytesPerPixel * static_cast<std::uint32_t>(width) + 3) & ~3u;
    const std::uint32_t tableLength = bytesPerPixel == 1 ? kGreyTableBytes : 0;
    const std::uint32_t imageSize = rowLength * static_cast<std::uint32_t>(height);
    const std::uint32_t colours = bytesPerPixel == 1 ? 256 : 0;

    std::uint8_t header[kHeaderBytes] = {'B', 'M'};
    Put32(header + 2, kHeaderBytes + tableLength + imageSize);  // bfSize
    Put32(header + 10, kHeaderBytes + tableLength);             // bfOffBits
    Put32(header + 14, 40);                                     // biSize
    Put32(header + 18, static_cast<std::uint32_t>(width));
    Put32(header + 22, static_cast<std::uint32_t>(height));  // positive: bottom row first
    Put16(header + 26, 1);                                   // biPlanes
    Put16(header + 28, bytesPerPixel == 1 ? 8 : 24);         // biBitCount
    Put32(header + 34, imageSize);                           // biSizeImage
    Put32(header + 46, colours);                             // biClrUsed
    Put32(header + 50, colours);                             // biClrImportant

    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) return 0;
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;

    if (tableLength != 0) {
        auto* table = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, tableLength));
        if (table == nullptr) {
            std::fclose(file);
            return 0;
        }
        for (std::uint32_t i = 0; i < 256; ++i) Put32(table + 4 * i, i * 0x010101u);
        written = std::fwrite(table, 1, tableLength, file) == tableLength && written;
        platform::GlobalFree(table);
    }

    auto* row = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, rowLength));
    if (row == nullptr) {
        std::fclose(file);
        return 0;
    }
    const std::uint32_t pixelBytes = outBytesPerPixel * static_cast<std::uint32_t>(width);
    std::memset(row + pixelBytes, 0, rowLength - pixelBytes);
    for (std::int32_t r = height - 1; r >= 0; --r) {
        const std::uint8_t* source = bits + static_cast<std::ptrdiff_t>(r) * stride;
        for (std::int32_t x = 0; x < width; ++x)
            std::memcpy(row + x * outBytesPerPixel, source + x * bytesPerPixel, outBytesPerPixel);
        written = std::fwrite(row, 1, rowLength, file) == rowLength && written;
    }
    platform::GlobalFree(row);
    written = std::fclose(file) == 0 && written;
    return written ? -1 : 0;
}
