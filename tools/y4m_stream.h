// y4m_stream.h — frames as a YUV4MPEG2 stream, the raw video that ffmpeg and most encoders read.
//
// The stream is 4:4:4 (every pixel keeps its own chroma), 25 frames a second, square pixels,
// progressive. Pixels are converted from RGB to studio-range Y'CbCr with the BT.601 weights;
// a 1-byte pixel is the grey level of the 8-bit bitmaps, 3 or 4 bytes are blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the stream goes: `write` puts `count` bytes there and says whether they went.
struct Y4mSink {
    bool (*write)(void* target, const void* bytes, std::size_t count);
    void* target;
};

// The stream header. Returns true when it was written.
bool WriteY4mHeader(const Y4mSink& sink, std::int32_t width, std::int32_t height);

// One frame, `height` rows of `width` pixels, top row first and tightly packed, written as the
// Y', Cb and Cr planes through the row block `row` of `width` bytes. Returns true when every
// byte was written.
bool WriteY4mFrame(const Y4mSink& sink, const std::uint8_t* bits, std::int32_t bytesPerPixel, std::int32_t width,
                   std::int32_t height, std::uint8_t* row);
