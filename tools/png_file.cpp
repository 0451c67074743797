// png_file.cpp — WriteFramePng: stb_image_write's PNG encoder (Debian's libstb-dev, compiled in
// here) over zlib's deflate on every thread (png_deflate.h) and a whole file. zlib is the same
// version in every build (Debian's for Linux and mingw-w64, its source for the browser), so
// Linux, Windows and the browser write the same bytes.
#include "tools/png_file.h"

#include <zlib.h>

#include <cstddef>
#include <cstdlib>

#include "engine/worker_pool.h"
#include "platform/files/whole_file.h"
#include "tools/png_deflate.h"

namespace {

DeflateProgress encodingProgress = nullptr;  // for the frame being encoded

unsigned char* Deflate(unsigned char* data, int length, int* outLength, int) {
    return DeflateInPieces(data, length, outLength, encodingProgress);
}

}  // namespace

// The encoder alone: no stdio of its own (the whole file writes), its functions local to this
// file, zlib's deflate and checksum in place of its own.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS Deflate
#define STBIW_CRC32(bytes, length) static_cast<unsigned int>(crc32(0, bytes, static_cast<uInt>(length)))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The copy in red, green, blue made on every thread, a block of pixels an item.
constexpr std::size_t BLOCK_PIXELS = std::size_t(1) << 16;

struct Pixels {
    const std::uint8_t* bits;
    std::uint8_t* rgb;
    std::size_t bytesPerPixel, count;
};

void ToRgb(void* context, std::int32_t item, std::int32_t) {
    const Pixels& job = *static_cast<const Pixels*>(context);
    const std::size_t first = std::size_t(item) * BLOCK_PIXELS;
    const std::size_t end = job.count - first < BLOCK_PIXELS ? job.count : first + BLOCK_PIXELS;
    for (std::size_t p = first; p < end; ++p) {
        const std::uint8_t* from = job.bits + p * job.bytesPerPixel;
        job.rgb[3 * p] = from[2];
        job.rgb[3 * p + 1] = from[1];
        job.rgb[3 * p + 2] = from[0];
    }
}

void WriteBytes(void* file, void* bytes, int count) {
    platform::WriteWholeFile(static_cast<platform::WholeFile*>(file), bytes, static_cast<std::size_t>(count));
}

}  // namespace

std::int32_t WriteFramePng(const char* fileName, const std::uint8_t* bits, std::int32_t bytesPerPixel,
                           std::int32_t width, std::int32_t height, DeflateProgress progress) {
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
            platform::SetWholeFileFailure(fileName, "not enough memory");
            return 0;
        }
        Pixels job = {bits, rgb, std::size_t(bytesPerPixel), pixels};
        RunPoolTask(ToRgb, &job, std::int32_t((pixels + BLOCK_PIXELS - 1) / BLOCK_PIXELS));
    }
    platform::WholeFile* file = platform::CreateWholeFile(fileName);
    const int components = bytesPerPixel == 1 ? 1 : 3;
    // Rows unfiltered: stb's choice of a filter a row costs five passes over it, and gains
    // nothing on these frames' flat areas that the deflate does not find by itself.
    stbi_write_force_png_filter = 0;
    encodingProgress = progress;
    // The encoder fails only where memory runs out (every allocation of its own and of the
    // deflate is checked).
    const bool encoded =
        file != nullptr && stbi_write_png_to_func(WriteBytes, file, width, height, components,
                                                  rgb != nullptr ? rgb : bits, width * components) != 0;
    encodingProgress = nullptr;
    std::free(rgb);
    if (file == nullptr) return 0;
    if (!encoded) {
        platform::DiscardWholeFile(file);
        platform::SetWholeFileFailure(fileName, "not enough memory");
        return 0;
    }
    return platform::FinishWholeFiles(&file, 1) ? -1 : 0;
}
