// bitmap_file.h — pixels of a surface written as an uncompressed Windows bitmap file.
//
// 1 byte per pixel gives an 8-bit file with a grey colour table (entry i = i, i, i); 3 or 4
// bytes per pixel give a 24-bit file of each pixel's blue, green and red. Rows are stored bottom
// up, each padded with zeros to a multiple of 4 bytes.
#pragma once

#include <cstdint>

// Writes `height` rows of `width` pixels, `stride` bytes apart from the top row at `bits`, to
// `fileName` as a whole file (platform/files/whole_file.h), replacing any file of that name once every
// byte is written. Returns -1 when the file is in place; 0 when the surface cannot be written in
// this form (null bits, bytesPerPixel not 1, 3 or 4, a side outside 1 to 8192, a stride shorter
// than a row), when the file cannot be created, when a temporary block cannot be had, or when a
// write or the close fails. On 0, `fileName` holds what it held before and
// platform::wholeFileFailure says why.
std::int32_t WriteSurfaceBmp(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                             std::int32_t stride, std::int32_t width, std::int32_t height);
