// png_file.cpp — WriteFramePng: stb_image_write's PNG encoder (Debian's libstb-dev, compiled in
// here, so every build, Linux, Windows and the browser, writes the same bytes) over a whole file.
#include "tools/png_file.h"

#include <cstddef>
#include <cstdlib>

#include "platform/files/whole_file.h"

// The encoder alone: no stdio of its own (the whole file writes), its functions local to this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

void WriteBytes(void* file, void* bytes, int count) {
    platform::WriteWholeFile(static_cast<platform::WholeFile*>(file), bytes, static_cast<std::size_t>(count));
}

}  // namespace

std::int32_t WriteFramePng(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                           std::int32_t width, std::int32_t height) {
    if (bits == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4 || bytesPerPixel == 2 || width < 1 || height < 1) {
        platform::SetWholeFileFailure(fileName, "no PNG form for these pixels");
        return 0;
    }
    // The encoder takes red, green, blue: 3 or 4 bytes of blue first become a copy in that order.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::uint8_t* rgb = nullptr;
    if (bytesPerPixel != 1) {
        rgb = static_cast<std::uint8_t*>(std::malloc(pixels * 3));
        if (rgb == nullptr) {
            platform::SetWholeFileFailure(fileName, "not enough memory for the PNG's pixels");
            return 0;
        }
        for (std::size_t p = 0; p < pixels; ++p) {
            const std::uint8_t* from = bits + p * static_cast<std::size_t>(bytesPerPixel);
            rgb[3 * p] = from[2];
            rgb[3 * p + 1] = from[1];
            rgb[3 * p + 2] = from[0];
        }
    }
    platform::WholeFile* file = platform::CreateWholeFile(fileName);
    const int components = bytesPerPixel == 1 ? 1 : 3;
    const bool encoded =
        file != nullptr && stbi_write_png_to_func(WriteBytes, file, width, height, components,
                                                  rgb != nullptr ? rgb : bits, width * components) != 0;
    std::free(rgb);
    if (file == nullptr) return 0;
    if (!encoded) {
        platform::DiscardWholeFile(file);
        platform::SetWholeFileFailure(fileName, "the PNG encoder could not encode the frame");
        return 0;
    }
    return platform::FinishWholeFiles(&file, 1) ? -1 : 0;
}
