// png_file.h — a frame written as a PNG file, by stb_image_write over zlib in every build.
//
// 1 byte per pixel gives an 8-bit grey image (the byte is the grey level, as in the 8-bit
// bitmaps); 3 or 4 bytes per pixel (blue, green, red, then an unused byte) give 8-bit RGB.
#pragma once

#include <cstdint>

#include "tools/png_deflate.h"

// Writes `height` rows of `width` pixels, top row first and tightly packed, to `fileName` as a
// whole file (platform/files/whole_file.h), replacing any file of that name once every byte is
// written; `progress`, when not null, is told how the deflate goes on. Returns -1 when the file
// is in place; 0 when the pixels have no PNG form here, when the file cannot be created, when
// memory runs out (the encoder holds the whole image, filtered and deflated, in memory: "not
// enough memory"), or when a write or the close fails. On 0, `fileName` holds what it held
// before, no temporary file is left, and platform::wholeFileFailure says why.
std::int32_t WriteFramePng(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                           std::int32_t width, std::int32_t height, DeflateProgress progress);
