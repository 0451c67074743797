// render.h — the renderers of the filled Julia set of z <- z^2 + c.
//
// Column j of a view `width` pixels wide lies at (2j - width) * (halfWidth / width) + centreRe,
// row i of `height` rows at ((2i - height) / height) * halfHeight + centreIm; every operation of
// the grid and of the iteration is rounded once to single precision. A point's escape count n is
// the index of the first iterate whose x^2 + y^2 is at least 4, or `limit` if none of the first
// `limit` iterates is.
#pragma once

#include <cstdint>

#include "engine/colour_table.h"

// One frame into `bits`, rows back to back (width * bytesPerPixel bytes apart), row 0 at the
// smallest imaginary part. A pixel takes entry 0 when n = limit, else entry 255 * n / limit,
// and receives the first bytesPerPixel (1 to 4) bytes of that entry. Returns the number of
// pixels that never escaped; width or height below 1 writes nothing and returns 0.
std::int32_t RenderJuliaFrame(std::uint8_t* bits, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                              std::int32_t limit, double centreRe, double centreIm, double halfWidth, double halfHeight,
                              double cRe, double cIm, const ColourTable* table);

// The same frame into rows `stride` bytes apart (stride >= width * bytesPerPixel), for surfaces
// whose rows are padded; the padding bytes are left as they are.
std::int32_t RenderJuliaFrameAtStride(std::uint8_t* bits, std::int32_t stride, std::int32_t width, std::int32_t height,
                                      std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                                      double halfWidth, double halfHeight, double cRe, double cIm,
                                      const ColourTable* table);

// RenderJuliaFrame, and where the fast renderer drew the frame, the sum of every pixel's n into
// *iterations, taken from the render itself; -1 there when the reference drew it.
std::int32_t RenderJuliaFrameSummed(std::uint8_t* bits, std::int32_t width, std::int32_t height,
                                    std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                                    double halfWidth, double halfHeight, double cRe, double cIm,
                                    const ColourTable* table, std::int64_t* iterations);

// `rows` rows of `width` colour indices (0 when n = limit, else n * 255 / limit) into `pixels`,
// back to back. Returns the iteration sum: width, plus n of every pixel.
std::int32_t RenderJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                             double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                             double cIm);
