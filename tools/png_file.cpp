// png_file.cpp — WriteFramePng: libpng's writer over a whole file, rows handed over one by one
// with libpng's own transforms for the pixel layout (blue first, unused fourth byte stripped).
#include "tools/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>

#include "platform/files/whole_file.h"

namespace {

void WriteBytes(png_structp png, png_bytep bytes, png_size_t count) {
    platform::WriteWholeFile(static_cast<platform::WholeFile*>(png_get_io_ptr(png)), bytes, count);
}

// The whole file keeps its own buffer and says at the end whether every write went through.
void Flush(png_structp) {}

// libpng reports failures by a long jump back into this function, which holds nothing that
// needs a destructor and changes no local after setjmp.
bool WritePng(platform::WholeFile* file, const std::uint8_t* bits, std::int32_t bytesPerPixel, std::int32_t width,
              std::int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, WriteBytes, Flush);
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
    if (bits == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4 || bytesPerPixel == 2 || width < 1 || height < 1) {
        platform::SetWholeFileFailure(fileName, "no PNG form for these pixels");
        return 0;
    }
    platform::WholeFile* file = platform::CreateWholeFile(fileName);
    if (file == nullptr) return 0;
    if (!WritePng(file, bits, bytesPerPixel, width, height)) {
        platform::DiscardWholeFile(file);
        platform::SetWholeFileFailure(fileName, "libpng could not encode the frame");
        return 0;
    }
    return platform::FinishWholeFiles(&file, 1) ? -1 : 0;
}
