// engine_recorder.cpp — the recording stand-ins for the engine's entry points (engine_recorder.h).
#include "tests/app/engine_recorder.h"

#include "engine/fast_render.h"
#include "engine/reference.h"
#include "engine/render.h"
#include "platform/headless/headless.h"
#include "platform/virtual/virtual_kernel.h"

// Keeps a log of the program's rendering calls while still producing real pixels, so a test can
// run the program and then check what it asked for. Frames and rows go to separate logs, tied
// together by the frame count stored in each row record. These globals grow until
// ResetEngineRecorder empties them, so a test that indexes from zero needs that call first.
std::vector<FrameRecord> renderedFrames;
std::vector<RowsRecord> renderedRows;
std::vector<std::uint8_t> lastFramePixels;
std::function<void()> beforeRows;

void ResetEngineRecorder() {
    renderedFrames.clear();
    renderedRows.clear();
    lastFramePixels.clear();
    // A hook may capture a test's locals by reference, so it must not outlive that test.
    beforeRows = nullptr;
}

std::int32_t RenderJuliaFrame(std::uint8_t* bits, std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel,
                              std::int32_t limit, double centreRe, double centreIm, double halfWidth, double halfHeight,
                              double cRe, double cIm, const ColourTable* table) {
    // Rows are packed: 1024 pixels of 4 bytes give a stride of 4096. Recording is left to the
    // callee, so the frame is logged once.
    return RenderJuliaFrameAtStride(bits, width * bytesPerPixel, width, height, bytesPerPixel, limit, centreRe,
                                    centreIm, halfWidth, halfHeight, cRe, cIm, table);
}

std::int32_t RenderJuliaFrameAtStride(std::uint8_t* bits, std::int32_t stride, std::int32_t width, std::int32_t height,
                                      std::int32_t bytesPerPixel, std::int32_t limit, double centreRe, double centreIm,
                                      double halfWidth, double halfHeight, double cRe, double cIm,
                                      const ColourTable* table) {
    // The table is copied by value, so later recolouring leaves the record intact; it must be
    // non-null even for an empty frame.
    renderedFrames.push_back({cRe, cIm, *table, bits, stride, width, height, bytesPerPixel, limit, centreRe, centreIm,
                              halfWidth, halfHeight, platform::VirtualKernelCalls().size()});
    std::int32_t result = FastRenderApplies(bytesPerPixel, limit, cRe, cIm)
                              ? FastJuliaFrame({bits, stride, width, height, bytesPerPixel}, limit,
                                               {centreRe, centreIm, halfWidth, halfHeight}, {cRe, cIm}, table)
                              : ReferenceJuliaFrame({bits, stride, width, height, bytesPerPixel}, limit,
                                                    {centreRe, centreIm, halfWidth, halfHeight}, {cRe, cIm}, table);
    // Whole rows are copied, padding included: 4096 × 768 = 3,145,728 bytes. An empty frame clears
    // the copy, so no earlier pixels linger.
    if (bits != nullptr && width > 0 && height > 0)
        lastFramePixels.assign(bits, bits + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    else
        lastFramePixels.clear();
    return result;
}

std::int32_t RenderJuliaRows(std::uint8_t* pixels, std::int32_t width, std::int32_t rows, std::int32_t limit,
                             double centreRe, double centreIm, double halfWidth, double halfHeight, double cRe,
                             double cIm) {
    // Runs before the push, so the hook finds renderedRows empty ahead of the first batch.
    if (beforeRows) beforeRows();
    // A framesBefore of 3 makes renderedFrames[2] the latest frame.
    renderedRows.push_back({width, rows, limit, centreRe, centreIm, halfWidth, halfHeight, cRe, cIm,
                            platform::HeadlessCursorId(platform::HeadlessCursor()), renderedFrames.size()});
    // Rows hold one byte per pixel, hence the 1.
    if (FastRenderApplies(1, limit, cRe, cIm))
        return FastJuliaRows(pixels, width, rows, limit, {centreRe, centreIm, halfWidth, halfHeight}, {cRe, cIm});
    return ReferenceJuliaRows(pixels, width, rows, limit, {centreRe, centreIm, halfWidth, halfHeight}, {cRe, cIm});
}
