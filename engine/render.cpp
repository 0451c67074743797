// render.cpp — the renderers' entry points: the fast renderers where they apply and are chosen
// (engine_options.h), the reference otherwise. Both give the same pixels, counts and sums.
#include "engine/render.h"

#include "engine/engine_options.h"
#include "engine/fast_render.h"
#include "engine/reference.h"

// Each entry point packs its loose numbers into a JuliaView, a JuliaC and, for frames, a
// FrameBuffer, then picks a renderer for the whole call. The fast one runs only when the engine
// option selects it and FastRenderApplies accepts the arguments; otherwise the reference draws.
// Nothing is kept between calls here, so a changed option takes effect at the next call.
std::int32_t RenderJuliaFrame(std::uint8_t* bits, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                              std::int32_t limit, double centreRe, double centreIm, double halfWidth, double halfHeight,
                              double cRe, double cIm, const ColourTable* table) {
    // Rows back to back are the case of a stride without padding: 1920 pixels of 4 bytes give
    // 7680. The product is a 32-bit one and must fit.
    return RenderJuliaFrameAtStride(bits, width * bytesPerPixel, width, height, bytesPerPixel, limit, centreRe,
                                    centreIm, halfWidth, halfHeight, cRe, cIm, table);
}

std::int32_t RenderJuliaFrameAtStride(std::uint8_t* bits, std::int32_t stride, std::int32_t width, std::int32_t height,
                                      std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                                      double halfWidth, double halfHeight, double cRe, double cIm,
                                      const ColourTable* table) {
    const FrameBuffer frame{bits, stride, width, height, bytesPerPixel};
    const JuliaView view{centreRe, centreIm, halfWidth, halfHeight};
    // A limit of 0 goes to the reference even when the fast renderer is chosen: its iteration loop
    // then never runs, every count equals the limit, and every pixel takes entry 0.
    if (GetEngineRenderer() == ENGINE_RENDERER_FAST && FastRenderApplies(bytesPerPixel, limit, cRe, cIm))
        return FastJuliaFrame(frame, limit, view, {cRe, cIm}, table);
    return ReferenceJuliaFrame(frame, limit, view, {cRe, cIm}, table);
}

// `iterations` must not be null, because the reference path writes through it unconditionally.
std::int32_t RenderJuliaFrameSummed(std::uint8_t* bits, std::int32_t width, std::int32_t height,
                                    std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                                    double halfWidth, double halfHeight, double cRe, double cIm,
                                    const ColourTable* table, std::int64_t* iterations) {
    const FrameBuffer frame{bits, width * bytesPerPixel, width, height, bytesPerPixel};
    const JuliaView view{centreRe, centreIm, halfWidth, halfHeight};
    if (GetEngineRenderer() == ENGINE_RENDERER_FAST && FastRenderApplies(bytesPerPixel, limit, cRe, cIm))
        return FastJuliaFrame(frame, limit, view, {cRe, cIm}, table, iterations);
    *iterations = -1;
    // Escape counts are never negative, so the -1 cannot be mistaken for a sum.
    return ReferenceJuliaFrame(frame, limit, view, {cRe, cIm}, table);
}

std::int32_t RenderJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                             double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                             double cIm) {
    const JuliaView view{centreRe, centreIm, halfWidth, halfHeight};
    // An index takes one byte, hence the 1.
    if (GetEngineRenderer() == ENGINE_RENDERER_FAST && FastRenderApplies(1, limit, cRe, cIm))
        return FastJuliaRows(pixels, width, rows, limit, view, {cRe, cIm});
    // With width 4, 2 rows and every n equal to 10, the result is 4 + 80 = 84.
    return ReferenceJuliaRows(pixels, width, rows, limit, view, {cRe, cIm});
}
