// render.cpp — the renderers' entry points. They forward to the reference renderers.
#include "engine/render.h"

#include "engine/reference.h"

std::int32_t RenderJuliaFrame(std::uint8_t* bits, std::int32_t width, std::int32_t height,
                              std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                              double halfWidth, double halfHeight, double cRe, double cIm,
                              const ColourTable* table) {
    return ReferenceJuliaFrame(bits, width * bytesPerPixel, width, height, bytesPerPixel, limit, centreRe, centreIm,
                               halfWidth, halfHeight, cRe, cIm, table);
}

std::int32_t RenderJuliaFrameAtStride(std::uint8_t* bits, std::int32_t stride, std::int32_t width,
                                      std::int32_t height, std::int32_t bytesPerPixel, std::int32_t limit,
                                      double centreRe, double centreIm, double halfWidth, double halfHeight,
                                      double cRe, double cIm, const ColourTable* table) {
    return ReferenceJuliaFrame(bits, stride, width, height, bytesPerPixel, limit, centreRe, centreIm, halfWidth,
                               halfHeight, cRe, cIm, table);
}

std::int32_t RenderJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                             double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                             double cIm) {
    return ReferenceJuliaRows(pixels, width, rows, limit, centreRe, centreIm, halfWidth, halfHeight, cRe, cIm);
}
