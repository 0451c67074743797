// engine_recorder.h — the engine's entry points as the whole-program tests see them.
//
// engine_recorder.cpp defines RenderJuliaFrame, RenderJuliaFrameAtStride and RenderJuliaRows in
// place of the engine's own: each call is recorded with its arguments (and, for frames, the
// colour table it was given and the pixels it produced), then rendered by the fast renderer where
// it applies and by the reference otherwise, so what the program shows and writes is real.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/colour_table.h"

struct FrameRecord {
    double cRe, cIm;
    ColourTable table;
    const std::uint8_t* bits;
    std::int32_t stride, width, height, bytesPerPixel, limit;
    double centreRe, centreIm, halfWidth, halfHeight;
    std::size_t kernelCallsBefore;  // kernel calls logged when the frame was rendered
};

struct RowsRecord {
    std::int32_t width, rows, limit;
    double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
    std::uint16_t cursorId;    // the cursor shown while the rows were rendered (IDC_*_ID, 0: none)
    std::size_t framesBefore;  // frames rendered by then
};

extern std::vector<FrameRecord> renderedFrames;
extern std::vector<RowsRecord> renderedRows;
// The pixels of the last frame rendered, `stride` × `height` bytes.
extern std::vector<std::uint8_t> lastFramePixels;
// Run before each batch of rows is rendered, when set.
extern std::function<void()> beforeRows;

void ResetEngineRecorder();
