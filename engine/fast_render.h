// fast_render.h — the fast renderers behind RenderJuliaFrame and RenderJuliaRows.
//
// They give the reference renderers' pixels, counts and sums bit for bit, using the SIMD escape
// kernels, every thread of the worker pool, point symmetry when the view is centred on 0, and
// exact cycle detection. They take the float path only: FastRenderApplies says when that holds.
#pragma once

#include <cstdint>

#include "engine/colour_table.h"

// True when c is a pair of floats (the iteration is then all float), `limit` is at least 1 and
// `bytesPerPixel` is 1 to 4 (pass 1 for the row renderer).
bool FastRenderApplies(std::int32_t bytesPerPixel, std::int32_t limit, double cRe, double cIm);

// As RenderJuliaFrameAtStride; only where FastRenderApplies.
std::int32_t FastJuliaFrame(std::uint8_t* bits, std::int32_t stride, std::int32_t width, std::int32_t height,
                            std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                            double halfWidth, double halfHeight, double cRe, double cIm, const ColourTable* table);

// As RenderJuliaRows; only where FastRenderApplies.
std::int32_t FastJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                           double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                           double cIm);
