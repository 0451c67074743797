// explorer.cpp — the Explorer loop: c follows the pointer, keys act on the running view.
//
// Every arithmetic result here follows the renderers' rule (engine/exact.h): rounded once to a
// 24-bit significand at a double's exponent range. c, the targets and the anchor are doubles that
// hold such values, so a c gliding towards an axis keeps shrinking down to the double's own
// limit instead of sticking at a float subnormal.
#include "app/explorer.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "app/frame_stats.h"
#include "display/display_state.h"
#include "engine/colour_table.h"
#include "engine/exact.h"
#include "engine/render.h"
#include "engine/shortest_decimal.h"
#include "export/export_job.h"
#include "export/export_names.h"
#include "export/presets.h"
#include "platform/files/whole_file.h"
#include "platform/platform.h"
#include "surface/capture.h"
#include "surface/write_failure.h"

using namespace platform;

namespace {

constexpr std::int32_t FRAME_LIMIT = 256;
constexpr double SCREEN_HALF_EXTENT = 1.2;
constexpr double FINE_STEP = 0.0001;  // bit pattern 0x3F1A36E2EB1C432D

// The running seed words; all arithmetic on them wraps modulo 2^32.
struct Seeds {
    std::uint32_t a;
    std::uint32_t b;
};

void AdvanceSeeds(Seeds& seeds) {
    seeds.a = GetTickCount() + 8u * seeds.a;
    Sleep(50);
    seeds.b = ~GetTickCount() + 8u * seeds.b;
}

std::int32_t Amplitude(const Seeds& seeds) { return static_cast<std::int32_t>(seeds.a & 3u) + 4; }

// The three values a colour table was built from, the ones julia-render --table takes.
struct TableWords {
    std::int32_t amplitude;
    std::int32_t stepBits;
    std::int32_t bounceBits;
};

TableWords SeedFirstTable(ColourTable* table, Seeds& seeds) {
    seeds.a = GetTickCount();
    Sleep(50);
    seeds.b = ~GetTickCount();
    const TableWords words{Amplitude(seeds), static_cast<std::int32_t>(seeds.a), static_cast<std::int32_t>(seeds.b)};
    BuildColourTable(table, words.amplitude, words.stepBits, words.bounceBits);
    AdvanceSeeds(seeds);
    Sleep(100);
    return words;
}

TableWords NewColours(ColourTable* table, Seeds& seeds) {
    AdvanceSeeds(seeds);
    const TableWords words{Amplitude(seeds), static_cast<std::int32_t>(seeds.a),
                           static_cast<std::int32_t>(seeds.b ^ (seeds.b * 2u))};
    BuildColourTable(table, words.amplitude, words.stepBits, words.bounceBits);
    return words;
}

// c and the colour table in the forms julia-render's --c and --table read, so that a picture
// can be made again: "c = RE,IM, table = A,STEP,BOUNCE", c as the shortest decimals that read
// back as it.
void DescribePicture(char* text, std::size_t size, double cRe, double cIm, const TableWords& words) {
    char re[32], im[32];
    std::snprintf(text, size, "c = %s,%s, table = %" PRId32 ",%" PRId32 ",%" PRId32, ShortestDecimal(cRe, re),
                  ShortestDecimal(cIm, im), words.amplitude, words.stepBits, words.bounceBits);
}

// The picture on the screen, for the capture's line.
struct Shown {
    double cRe;
    double cIm;
    TableWords words;
};
Shown shown;

void DescribeShown(char* text, std::size_t size) { DescribePicture(text, size, shown.cRe, shown.cIm, shown.words); }

// What the start-up box states: millions of operations for `pixels` points at `limit`
// iterations of `perIteration` operations each, in 32-bit arithmetic truncated at both divisions.
constexpr std::int32_t MULTIPLICATIONS_PER_ITERATION = 3;
constexpr std::int32_t ADDITIONS_PER_ITERATION = 6;  // and subtractions
constexpr std::int32_t CostMillions(std::int32_t pixels, std::int32_t limit, std::int32_t perIteration) {
    return (pixels / 1000) * limit * perIteration / 1000;
}
constexpr std::int32_t ExportCost(const ExportPreset& preset, std::int32_t perIteration) {
    return CostMillions(preset.width * preset.height, preset.limit, perIteration);
}
constexpr std::int32_t S_MULTIPLICATIONS = ExportCost(EXPORT_PRESET_S, MULTIPLICATIONS_PER_ITERATION);
constexpr std::int32_t S_ADDITIONS = ExportCost(EXPORT_PRESET_S, ADDITIONS_PER_ITERATION);
constexpr std::int32_t G_MULTIPLICATIONS = ExportCost(EXPORT_PRESET_G, MULTIPLICATIONS_PER_ITERATION);
constexpr std::int32_t G_ADDITIONS = ExportCost(EXPORT_PRESET_G, ADDITIONS_PER_ITERATION);
static_assert(S_MULTIPLICATIONS == 19325 && S_ADDITIONS == 38651);
static_assert(G_MULTIPLICATIONS == 115962 && G_ADDITIONS == 231925);
static_assert(FRAME_LIMIT * MULTIPLICATIONS_PER_ITERATION == 768 && FRAME_LIMIT * ADDITIONS_PER_ITERATION == 1536);

void ShowCostSummary(std::int32_t width, std::int32_t height) {
    const std::int32_t multiplications = CostMillions(width * height, FRAME_LIMIT, MULTIPLICATIONS_PER_ITERATION);
    const std::int32_t additions = CostMillions(width * height, FRAME_LIMIT, ADDITIONS_PER_ITERATION);
    char text[512];
    std::snprintf(text, sizeof text,
                  "Zelvane\nMultiplications %" PRId32 " Millions\nAdditions/Soustractions %" PRId32
                  " Millions\nBitmap S\nMultiplication %" PRId32 " Millions\nAdditions/Soustractions %" PRId32
                  " Millions\nBitmap G\nMultiplications %" PRId32 " Millions\nAdditions/Soustractions %" PRId32
                  " Millions",
                  multiplications, additions, S_MULTIPLICATIONS, S_ADDITIONS, G_MULTIPLICATIONS, G_ADDITIONS);
    MessageBoxA(nullptr, text, "Raridizes - KVO", MB_OK);
}

// The help box on F1 and H, the start-up box's kind: one line a key, then where the files go.
// Windows-1252 text, as the box takes it.
void ShowHelp() {
    MessageBoxA(nullptr,
                "C : nouvelles couleurs\n"
                "L : mode fin oui ou non (chaque point du pointeur d\xE9place alors c de 0,0001)\n"
                "S : export de 4096 x 3072 points, limite 512\n"
                "G : export de 8192 x 6144 points, limite 768\n"
                "Ctrl+S : l'\xE9"
                "cran dans un bitmap, sous le nom choisi dans la bo\xEEte Enregistrer, et un export S : "
                "apr\xE8s la bo\xEEte, ou avant elle si la souris bouge\n"
                "\xC9"
                "chap : quitter\n"
                "F1/H : cette aide\n"
                "Fichiers : chaque export \xE9"
                "crit Frac0.bmp et Frac0.txt, puis Frac1, Frac2... dans le dossier courant "
                "(dans le navigateur, ce sont des t\xE9l\xE9"
                "chargements) ; l'\xE9"
                "cran va o\xF9 vous l'enregistrez.",
                "Raridize - Touches", MB_OK);
}

bool Pressed(int virtualKey) { return GetAsyncKeyState(virtualKey) != 0; }

// A pointer offset from the zero point as a part of c: offset * 3.0 / W, left to right.
double PointerPart(double offset, std::int32_t width) { return DivideExact(MultiplyExact(offset, 3.0), width); }

// One step of c towards its target: 0.25 * target + 0.75 * c.
double Smooth(double target, double c) { return AddExact(MultiplyExact(0.25, target), MultiplyExact(0.75, c)); }

// `name` with its folder; as it is where the current folder has no full path that fits (it was
// removed, or lies deeper than the buffer holds).
void FullName(const char* name, char (&path)[2 * DISPLAY_PATH_BYTES]) {
    const DWORD length = GetFullPathNameA(name, sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path) std::snprintf(path, sizeof path, "%s", name);
}

// One line on standard error for each export: both files with their folder, the seconds it
// took, c and the colour table; or what it could not write, which a message box says too.
void ReportExport(std::int32_t written, DWORD milliseconds, double cRe, double cIm, const TableWords& words) {
    char bitmapPath[2 * DISPLAY_PATH_BYTES], logPath[2 * DISPLAY_PATH_BYTES];
    FullName(bitmapName, bitmapPath);
    FullName(logName, logPath);
    if (written == 0) {
        std::fprintf(stderr, "raridize: could not write %s and %s: %s: %s\n", bitmapPath, logPath,
                     wholeFileFailure.path, wholeFileFailure.reason);
        char files[4 * DISPLAY_PATH_BYTES + 8],
            reason[sizeof wholeFileFailure.path + sizeof wholeFileFailure.reason + 4];
        std::snprintf(files, sizeof files, "%s et %s", bitmapPath, logPath);
        std::snprintf(reason, sizeof reason, "%s : %s", wholeFileFailure.path, wholeFileFailure.reason);
        ShowWriteFailure(files, reason);
        return;
    }
    char picture[SCREEN_PICTURE_BYTES];
    DescribePicture(picture, sizeof picture, cRe, cIm, words);
    std::fprintf(stderr, "raridize: wrote %s and %s in %.2f s, %s\n", bitmapPath, logPath,
                 static_cast<double>(milliseconds) / 1000.0, picture);
}

// One export with the current names, then the names move on, whether or not it was written. The
// pointer shows the busy cursor while the loop stands still.
void RunExport(const ExportPreset& preset, double cRe, double cIm, const ColourTable* table, const TableWords& words) {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    const DWORD start = GetTickCount();
    const std::int32_t written =
        ExportJuliaImage(bitmapName, logName, preset.width, preset.height, preset.limit, preset.centreRe,
                         preset.centreIm, preset.halfWidth, preset.halfHeight, cRe, cIm, table);
    const DWORD milliseconds = GetTickCount() - start;
    SetCursor(previous);  // before a box that says the export failed
    ReportExport(written, milliseconds, cRe, cIm, words);
    AdvanceExportNames();
    Sleep(100);
    GetAsyncKeyState('G');
    GetAsyncKeyState('S');
}

}  // namespace

void RunExplorer(Surface* surface) {
    auto* table = static_cast<ColourTable*>(GlobalAlloc(GMEM_FIXED, sizeof(ColourTable)));
    if (table == nullptr) return;  // without colours there is nothing to show

    const std::int32_t width = surface->width;
    const std::int32_t height = surface->height;
    const std::int32_t bytesPerPixel = surface->bytesPerPixel;
    const std::int32_t stride = surface->stride;
    std::uint8_t* const bits = surface->bits;

    ShowCostSummary(width, height);
    Seeds seeds{};
    TableWords words = SeedFirstTable(table, seeds);
    describeScreen = DescribeShown;
    GetAsyncKeyState(VK_ESCAPE);
    GetAsyncKeyState('G');
    GetAsyncKeyState('S');
    GetAsyncKeyState('C');
    GetAsyncKeyState('L');
    GetAsyncKeyState(VK_F1);
    GetAsyncKeyState('H');

    const double zeroX = (3 * width) / 5;
    const std::int32_t zeroY = height / 2;
    double cRe = PointerPart(AddExact(inputState.pointerX, -zeroX), width);
    double cIm = 3.0;

    bool fineMode = false;
    std::int32_t anchorX = 0, anchorY = 0;
    double anchorRe = 0.0, anchorIm = 0.0;

    // What the surface shows, so that an unchanged frame is neither computed nor presented again.
    bool drawn = false;
    double drawnRe = 0.0, drawnIm = 0.0;

    for (;;) {
        const std::int32_t x = inputState.pointerX;
        const std::int32_t y = inputState.pointerY;
        double targetRe, targetIm;
        if (fineMode) {
            targetRe = AddExact(MultiplyExact(x - anchorX, FINE_STEP), anchorRe);
            targetIm = AddExact(MultiplyExact(y - anchorY, FINE_STEP), anchorIm);
        } else {
            targetRe = PointerPart(AddExact(x, -zeroX), width);
            targetIm = PointerPart(y - zeroY, width);
        }
        cRe = Smooth(targetRe, cRe);
        cIm = Smooth(targetIm, cIm);

        const bool draw = !drawn || cRe != drawnRe || cIm != drawnIm;
        const double started = FrameStatsClock();
        if (draw) {
            RenderJuliaFrameAtStride(bits, stride, width, height, bytesPerPixel, FRAME_LIMIT, 0.0, 0.0,
                                     SCREEN_HALF_EXTENT, SCREEN_HALF_EXTENT, cRe, cIm, table);
            drawn = true;
            drawnRe = cRe;
            drawnIm = cIm;
            shown = {cRe, cIm, words};
        }
        const double computed = FrameStatsClock();
        PumpDisplay(PUMP_POLL);
        // Only a new picture is presented: the screen keeps the last one, and the window
        // procedure paints it again where the window system asks for it.
        const double polled = FrameStatsClock();
        if (draw) PumpDisplay(PUMP_PRESENT);
        NoteLoop(draw, computed - started, FrameStatsClock() - polled);

        if (Pressed(VK_ESCAPE)) break;
        if (Pressed('C')) {
            words = NewColours(table, seeds);
            drawn = false;
        }
        if (Pressed('S')) RunExport(EXPORT_PRESET_S, cRe, cIm, table, words);
        if (Pressed('G')) RunExport(EXPORT_PRESET_G, cRe, cIm, table, words);
        if (Pressed('L')) {
            fineMode = !fineMode;
            if (fineMode) {
                anchorX = x;
                anchorY = y;
                anchorRe = cRe;
                anchorIm = cIm;
            }
        }
        const bool helpF1 = Pressed(VK_F1), helpH = Pressed('H');  // both read: one box for both
        if (helpF1 || helpH) ShowHelp();                           // the loop waits while it is up
        Sleep(5);
    }
    describeScreen = nullptr;
    GlobalFree(table);
}
