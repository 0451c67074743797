// bitmap_header.cpp — FillBitmapHeader: every field at its offset, every other byte 0.
#include "platform/files/bitmap_header.h"

#include <cstring>

namespace platform {

namespace {

// Shifts store the low byte first whatever the machine's own byte order, and `at` needs no
// alignment. Higher bits are dropped, which Put32 relies on.
void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

}  // namespace

void FillBitmapHeader(std::uint8_t* header, std::int32_t width, std::int32_t height, std::uint16_t bitsPerPixel,
                      std::uint32_t rowBytes, std::uint32_t tableBytes) {
    // Multiplied as unsigned, so a large product wraps instead of overflowing a signed type.
    const std::uint32_t imageSize = rowBytes * static_cast<std::uint32_t>(height);
    // Fields not written below rely on this, among them biCompression, where 0 means uncompressed.
    std::memset(header, 0, BITMAP_HEADER_BYTES);
    header[0] = 'B';
    header[1] = 'M';
    // Two rows of 8 bytes without a table give a file size of 54 + 0 + 16 = 70, with the pixels at
    // 54.
    Put32(header + 2, BITMAP_HEADER_BYTES + tableBytes + imageSize);  // bfSize
    Put32(header + 10, BITMAP_HEADER_BYTES + tableBytes);             // bfOffBits
    Put32(header + 14, 40);                                           // biSize
    Put32(header + 18, static_cast<std::uint32_t>(width));
    Put32(header + 22, static_cast<std::uint32_t>(height));  // positive: bottom row first
    Put16(header + 26, 1);                                   // biPlanes
    Put16(header + 28, bitsPerPixel);
    Put32(header + 34, imageSize);       // biSizeImage
    // A table of 1024 bytes gives 256 entries.
    Put32(header + 46, tableBytes / 4);  // biClrUsed
    Put32(header + 50, tableBytes / 4);  // biClrImportant
}

}  // namespace platform
