// explorer.cpp — the Explorer loop: c follows the pointer, keys act on the running view.
//
// Every arithmetic result here follows the renderers' rule (engine/exact.h): rounded once to a
// 24-bit significand at a double's exponent range. c, the targets and the anchor are doubles that
// hold such values, so a c gliding towards an axis keeps shrinking down to the double's own
// limit instead of sticking at a float subnormal.
#include "app/explorer.h"

#include <cinttypes>
#include <cstdio>

#include "display/display_state.h"
#include "engine/colour_table.h"
#include "engine/exact.h"
#include "engine/render.h"
#include "export/export_job.h"
#include "export/export_names.h"
#include "export/presets.h"
#include "platform/platform.h"

using namespace platform;

namespace {

constexpr int32_t frameLimit = 256;
constexpr double screenHalfExtent = 1.2;
constexpr double fineStep = 0.0001;  // bit pattern 0x3F1A36E2EB1C432D

// The running seed words; all arithmetic on them wraps modulo 2^32.
struct Seeds {
    uint32_t a;
    uint32_t b;
};

void AdvanceSeeds(Seeds& seeds) {
    seeds.a = GetTickCount() + 8u * seeds.a;
    Sleep(50);
    seeds.b = ~GetTickCount() + 8u * seeds.b;
}

int32_t Amplitude(const Seeds& seeds) { return static_cast<int32_t>(seeds.a & 3u) + 4; }

void SeedFirstTable(ColourTable* table, Seeds& seeds) {
    seeds.a = GetTickCount();
    Sleep(50);
    seeds.b = ~GetTickCount();
    BuildColourTable(table, Amplitude(seeds), static_cast<int32_t>(seeds.a), static_cast<int32_t>(seeds.b));
    AdvanceSeeds(seeds);
    Sleep(100);
}

void NewColours(ColourTable* table, Seeds& seeds) {
    AdvanceSeeds(seeds);
    BuildColourTable(table, Amplitude(seeds), static_cast<int32_t>(seeds.a),
                     static_cast<int32_t>(seeds.b ^ (seeds.b * 2u)));
}

void ShowCostSummary(int32_t width, int32_t height) {
    const int32_t thousands = (width * height) / 1000;
    const int32_t multiplications = (thousands * 768) / 1000;
    const int32_t additions = (thousands * 1536) / 1000;
    char text[512];
    std::snprintf(text, sizeof text,
                  "Zelvane\nMultiplications %" PRId32 " Millions\nAdditions/Soustractions %" PRId32
                  " Millions\nBitmap S\nMultiplication %" PRId32 " Millions\nAdditions/Soustractions %" PRId32
                  " Millions\nBitmap G\nMultiplications %" PRId32 " Millions\nAdditions/Soustractions %" PRId32
                  " Millions",
                  multiplications, additions, int32_t{19325}, int32_t{38651}, int32_t{115962}, int32_t{231925});
    MessageBoxA(nullptr, text, "Raridizes - KVO", MB_OK);
}

bool Pressed(int virtualKey) { return GetAsyncKeyState(virtualKey) != 0; }

// A pointer offset from the zero point as a part of c: offset * 3.0 / W, left to right.
double PointerPart(double offset, int32_t width) { return DivideExact(MultiplyExact(offset, 3.0), width); }

// One step of c towards its target: 0.25 * target + 0.75 * c.
double Smooth(double target, double c) { return AddExact(MultiplyExact(0.25, target), MultiplyExact(0.75, c)); }

// One export with the current names, then the names move on. The pointer shows the busy cursor
// while the loop stands still.
void RunExport(const ExportPreset& preset, double cRe, double cIm, const ColourTable* table) {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    ExportJuliaImage(bitmapName, logName, preset.width, preset.height, preset.limit, preset.centreRe,
                     preset.centreIm, preset.halfWidth, preset.halfHeight, cRe, cIm, table);
    SetCursor(previous);
    AdvanceExportNames();
    Sleep(100);
    GetAsyncKeyState('G');
    GetAsyncKeyState('S');
}

}  // namespace

void RunExplorer(Surface* surface) {
    auto* table = static_cast<ColourTable*>(GlobalAlloc(GMEM_FIXED, sizeof(ColourTable)));
    if (table == nullptr) return;  // without colours there is nothing to show

    const int32_t width = surface->width;
    const int32_t height = surface->height;
    const int32_t bytesPerPixel = surface->bytesPerPixel;
    const int32_t stride = surface->stride;
    uint8_t* const bits = surface->bits;

    ShowCostSummary(width, height);
    Seeds seeds{};
    SeedFirstTable(table, seeds);
    GetAsyncKeyState(VK_ESCAPE);
    GetAsyncKeyState('G');
    GetAsyncKeyState('S');
    GetAsyncKeyState('C');
    GetAsyncKeyState('L');

    const double zeroX = (3 * width) / 5;
    const int32_t zeroY = height / 2;
    double cRe = PointerPart(AddExact(inputState.pointerX, -zeroX), width);
    double cIm = 3.0;

    bool fineMode = false;
    int32_t anchorX = 0, anchorY = 0;
    double anchorRe = 0.0, anchorIm = 0.0;

    // What the surface shows, so that an unchanged frame is not computed again.
    bool drawn = false;
    double drawnRe = 0.0, drawnIm = 0.0;

    for (;;) {
        const int32_t x = inputState.pointerX;
        const int32_t y = inputState.pointerY;
        double targetRe, targetIm;
        if (fineMode) {
            targetRe = AddExact(MultiplyExact(x - anchorX, fineStep), anchorRe);
            targetIm = AddExact(MultiplyExact(y - anchorY, fineStep), anchorIm);
        } else {
            targetRe = PointerPart(AddExact(x, -zeroX), width);
            targetIm = PointerPart(y - zeroY, width);
        }
        cRe = Smooth(targetRe, cRe);
        cIm = Smooth(targetIm, cIm);

        if (!drawn || cRe != drawnRe || cIm != drawnIm) {
            RenderJuliaFrameAtStride(bits, stride, width, height, bytesPerPixel, frameLimit, 0.0, 0.0,
                                     screenHalfExtent, screenHalfExtent, cRe, cIm, table);
            drawn = true;
            drawnRe = cRe;
            drawnIm = cIm;
        }
        PumpDisplay(PUMP_POLL | PUMP_PRESENT);

        if (Pressed(VK_ESCAPE)) break;
        if (Pressed('C')) {
            NewColours(table, seeds);
            drawn = false;
        }
        if (Pressed('S')) RunExport(EXPORT_PRESET_S, cRe, cIm, table);
        if (Pressed('G')) RunExport(EXPORT_PRESET_G, cRe, cIm, table);
        if (Pressed('L')) {
            fineMode = !fineMode;
            if (fineMode) {
                anchorX = x;
                anchorY = y;
                anchorRe = cRe;
                anchorIm = cIm;
            }
        }
        Sleep(5);
    }
    GlobalFree(table);
}
