// png_file.cpp — WriteFramePng: libpng's writer on a stdio file, rows handed over one by one
// with libpng's own transforms for the pixel layout (blue first, unused fourth byte stripped).
#include "tools/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>

namespace {

// libpng reports failures by a long jump back into this function, which holds nothing that
// needs a destructor and changes no local after setjmp.
bool WritePng(std::FILE* file, const std::uint8_t* bits, std::int32_t bytesPerPixel, std::int32_t width,
              std::int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 bytesPerPixel == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (bytesPerPixel != 1) png_set_bgr(png);
    if (bytesPerPixel == 4) png_set_filler(png, 0, PNG_FILLER_AFTER);
    const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
    for (std::int32_t r = 0; r < height; ++r) png_write_row(png, bits + r * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::int32_t WriteFramePng(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                           std::int32_t width, std::int32_t height) {
    if (bits == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4 || bytesPerPixel == 2) return 0;
    if (width < 1 || height < 1) return 0;
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr) return 0;
    bool written = WritePng(file, bits, bytesPerPixel, width, height);
    written = std::fflush(file) == 0 && !std::ferror(file) && written;
    written = std::fclose(file) == 0 && written;
    return written ? -1 : 0;
}
