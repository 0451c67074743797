// png_file.h — a frame written as a PNG file through libpng.
//
// 1 byte per pixel gives an 8-bit grey image (the byte is the grey level, as in the 8-bit
// bitmaps); 3 or 4 bytes per pixel (blue, green, red, then an unused byte) give 8-bit RGB.
#pragma once

#include <cstdint>

// Writes `height` rows of `width` pixels, top row first and tightly packed, to `fileName`,
// replacing any file of that name. Returns -1 when the whole file was written, 0 when it could
// not be created or written.
std::int32_t WriteFramePng(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                           std::int32_t width, std::int32_t height);
