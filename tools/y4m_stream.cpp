// y4m_stream.cpp — the YUV4MPEG2 header and frames: each plane row by row through one row block.
#include "tools/y4m_stream.h"

#include <cstdio>
#include <initializer_list>

namespace {

enum Plane { LUMA, BLUE_CHROMA, RED_CHROMA };

// BT.601 in 8-bit studio range (Y' 16 to 235, Cb and Cr 16 to 240), in integers rounded to
// nearest; the shifts are arithmetic.
std::uint8_t Convert(Plane plane, std::int32_t r, std::int32_t g, std::int32_t b) {
    switch (plane) {
        case LUMA: return static_cast<std::uint8_t>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
        case BLUE_CHROMA: return static_cast<std::uint8_t>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
        case RED_CHROMA: return static_cast<std::uint8_t>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
    return 0;
}

}  // namespace

bool WriteY4mHeader(const Y4mSink& sink, std::int32_t width, std::int32_t height) {
    char header[64];
    const int length = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C444\n", width, height);
    return sink.write(sink.target, header, static_cast<std::size_t>(length));
}

bool WriteY4mFrame(const Y4mSink& sink, const std::uint8_t* bits, std::int32_t bytesPerPixel, std::int32_t width,
                   std::int32_t height, std::uint8_t* row) {
    bool written = sink.write(sink.target, "FRAME\n", 6);
    const std::size_t length = static_cast<std::size_t>(width);
    for (Plane plane : {LUMA, BLUE_CHROMA, RED_CHROMA}) {
        for (std::int32_t r = 0; r < height && written; ++r) {
            const std::uint8_t* pixel = bits + r * length * bytesPerPixel;
            for (std::size_t x = 0; x < length; ++x, pixel += bytesPerPixel) {
                const bool grey = bytesPerPixel == 1;
                row[x] = Convert(plane, pixel[grey ? 0 : 2], pixel[grey ? 0 : 1], pixel[0]);
            }
            written = sink.write(sink.target, row, length);
        }
    }
    return written;
}
