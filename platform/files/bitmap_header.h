// bitmap_header.h — the 54 bytes that open an uncompressed Windows bitmap file.
//
// The file header (14 bytes) and the information header (40 bytes), little-endian, as the export
// job and the bitmap writer of the surface both lay them out: stored bottom-up (a positive
// height), uncompressed, one plane, the colour table (if any) right after the header and the
// pixel rows right after it. Sizes are 32-bit fields: a product past 2^32 wraps as the field would.
#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint32_t BITMAP_HEADER_BYTES = 54;

// `rowBytes` is one stored row with its padding; `tableBytes` the colour table's length (4 bytes
// an entry, 0 for none), which also gives biClrUsed and biClrImportant.
void FillBitmapHeader(std::uint8_t* header, std::int32_t width, std::int32_t height, std::uint16_t bitsPerPixel,
                      std::uint32_t rowBytes, std::uint32_t tableBytes);

}  // namespace platform
