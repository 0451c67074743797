// fast_render.h — the fast renderers behind RenderJuliaFrame and RenderJuliaRows.
//
// They give the reference renderers' pixels, counts and sums bit for bit, using the SIMD escape
// kernels, every thread of the worker pool, point symmetry when the view is centred on 0, exact
// cycle detection and exact interior certification. FastRenderApplies says when they apply.
#pragma once

#include <cstdint>

#include "engine/colour_table.h"
#include "engine/escape_kernel.h"
#include "engine/render_records.h"

// True when c's parts are finite, `limit` is at least 1 and `bytesPerPixel` is 1 to 4 (pass 1
// for the row renderer).
bool FastRenderApplies(std::int32_t bytesPerPixel, std::int32_t limit, double cRe, double cIm);

// How a render's rows go to the pool: `taskThreads` threads take items of `itemRows` rows by one
// strip of `stripWidth` columns, `strips` strips a row.
struct FastLayout {
    std::int32_t taskThreads, stripWidth, strips, itemRows;
};

// The layout of `rows` rows of `width` columns on `threads` threads. `rowIterations` is what a
// row of the last render of as few rows made at this width and limit, -1 where there was none.
FastLayout FastRenderLayout(std::int32_t width, std::int32_t rows, std::int32_t threads, std::int64_t rowIterations);

// What the kernels need of c and the limit.
EscapeSetup EscapeSetupFor(JuliaC c, std::int32_t limit);

// As RenderJuliaFrameAtStride; only where FastRenderApplies. The sum of every pixel's escape
// count goes to *iterations unless it is null.
std::int32_t FastJuliaFrame(const FrameBuffer& frame, std::int32_t limit, const JuliaView& view, JuliaC c,
                            const ColourTable* table, std::int64_t* iterations = nullptr);

// As RenderJuliaRows; only where FastRenderApplies.
std::int32_t FastJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                           const JuliaView& view, JuliaC c);
