// render_records.h — what the renderers below the entry points pass around: a view, a c and a
// frame, each as one record, so that their numbers cannot be swapped in a long argument list.
#pragma once

#include <cstdint>

// The view's centre and half-extents (render.h gives the grid they make).
struct JuliaView {
    double centreRe, centreIm, halfWidth, halfHeight;
};

// c of z <- z^2 + c.
struct JuliaC {
    double re, im;
};

// Rows of `width` pixels of `bytesPerPixel` bytes each, `stride` bytes apart, row 0 at `bits`.
struct FrameBuffer {
    std::uint8_t* bits;
    std::int32_t stride, width, height, bytesPerPixel;
};
