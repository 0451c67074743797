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
#include <cstring>
#include <initializer_list>

#include "app/frame_stats.h"
#include "app/view.h"
#include "app/view_input.h"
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

constexpr std::int32_t FRAME_LIMIT = 256;  // the first view's, which the start-up box counts (ViewLimit)
constexpr double FINE_STEP = 0.0001;       // bit pattern 0x3F1A36E2EB1C432D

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
    bool drawn;
    double cRe;
    double cIm;
    TableWords words;
    ScreenView view;
    std::int32_t limit;
};
Shown shown;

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

// The help box on F1 and H, the start-up box's kind: what the pointer does, one line a key, then
// where the files go, as they go on this platform. Windows-1252 text, as the box takes it; short
// lines, so that the box fits a 1024 x 768 screen.
#ifdef RARIDIZE_PAGE
constexpr char HELP_POINTER[] =
    "Souris ou doigt : c suit le pointeur et l'ensemble change avec lui\n"
    "Molette, pincement : zoom autour du pointeur\n"
    "Deux doigts : zoom et d\xE9placement de la vue (c ne bouge pas)\n";
constexpr char HELP_FILES[] =
    "Fichiers : des t\xE9l\xE9"
    "chargements, Frac0.bmp et Frac0.txt, puis Frac1...\n"
    "Licence : MIT, dans le fichier LICENSE \xE0 c\xF4t\xE9 de cette page";
#else
constexpr char HELP_POINTER[] =
    "Souris : c suit le pointeur et l'ensemble change avec lui\n"
    "Molette : zoom autour du pointeur\n"
    "Bouton du milieu tenu : d\xE9placer la vue (c ne bouge pas)\n";
constexpr char HELP_FILES[] = "Fichiers : Frac0.bmp et Frac0.txt, puis Frac1... dans le dossier courant";
#endif
constexpr char HELP_KEYS[] =
    "+ et - : zoom autour du centre, jusqu'o\xF9 la simple pr\xE9"
    "cision le permet\n"
    "Limite : 256 it\xE9rations, +128 par doublement du zoom, 2304 au plus\n"
    "Fl\xE8"
    "ches : d\xE9placer la vue d'un huiti\xE8me d'\xE9"
    "cran\n"
    "D\xE9"
    "but (Home) ou 0 : la premi\xE8re vue\n"
    "C : nouvelles couleurs\n"
    "L : mode fin oui ou non, non affich\xE9 : un point du pointeur vaut 0,0001\n"
    "S : export de 4096 x 3072 points, limite 512, toujours de la premi\xE8re vue\n"
    "G : export de 8192 x 6144 points, limite 768, toujours de la premi\xE8re vue\n"
    "Ctrl+S : l'\xE9"
    "cran en bitmap, puis un export S (avant, si la souris bouge)\n"
    "\xC9"
    "chap : quitter\n"
    "F1/H : cette aide ; Entr\xE9"
    "e la ferme\n";

void ShowHelp() {
    char text[sizeof HELP_POINTER + sizeof HELP_KEYS + sizeof HELP_FILES];
    std::snprintf(text, sizeof text, "%s%s%s", HELP_POINTER, HELP_KEYS, HELP_FILES);
    MessageBoxA(nullptr, text, "Raridize - Touches", MB_OK);
}

// A key counts when it is down or has been pressed since it was last read; reading it forgets
// the press, so each key is read once a turn, in ReadKeys, and the order of the reads is kept.
bool TakeKeyHit(int virtualKey) { return GetAsyncKeyState(virtualKey) != 0; }

constexpr SHORT KEY_DOWN = static_cast<SHORT>(0x8000);

void DiscardKeyPresses(std::initializer_list<int> keys) {
    for (int key : keys) GetAsyncKeyState(key);
}

// The keys of one turn, read after its pump: Escape first, and nothing more once it is hit.
struct KeyHits {
    bool escape;
    bool colours;
    bool exportS;
    bool exportG;
    bool fineMode;
    bool help;
};

KeyHits ReadKeys() {
    KeyHits keys{};
    keys.escape = TakeKeyHit(VK_ESCAPE);
    if (keys.escape) return keys;
    keys.colours = TakeKeyHit('C');
    keys.exportS = TakeKeyHit('S');
    keys.exportG = TakeKeyHit('G');
    keys.fineMode = TakeKeyHit('L');
    const bool helpF1 = TakeKeyHit(VK_F1), helpH = TakeKeyHit('H');  // both read: one box for both
    keys.help = helpF1 || helpH;
    return keys;
}

// After an export, presses of G and S made while it ran do not count; a G still held down
// counts in this same turn, so S then G can both run in one turn.
void DiscardExportPresses(KeyHits* keys) {
    keys->exportG = (GetAsyncKeyState('G') & KEY_DOWN) != 0;
    GetAsyncKeyState('S');
}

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
// took, c and the colour table; or what it could not write, which a message box says too. The
// line comes before `cursor` is given back: a display server gone meanwhile ends the program at
// the window system's next call, and the files are written all the same.
void ReportExport(std::int32_t written, DWORD milliseconds, double cRe, double cIm, const TableWords& words,
                  HCURSOR cursor) {
    char bitmapPath[2 * DISPLAY_PATH_BYTES], logPath[2 * DISPLAY_PATH_BYTES];
    FullName(bitmapName, bitmapPath);
    FullName(logName, logPath);
    if (written == 0) {
        std::fprintf(stderr, "raridize: could not write %s and %s: %s: %s\n", bitmapPath, logPath,
                     wholeFileFailure.path, wholeFileFailure.reason);
        SetCursor(cursor);  // before the box
        char files[4 * DISPLAY_PATH_BYTES + 8];
        std::snprintf(files, sizeof files, "%s et %s", bitmapPath, logPath);
        ShowWriteFailure(files, wholeFileFailure.path, wholeFileFailure.reason, wholeFileFailure.systemError);
        return;
    }
    char picture[SCREEN_PICTURE_BYTES];
    DescribePicture(picture, sizeof picture, cRe, cIm, words);
    std::fprintf(stderr, "raridize: wrote %s and %s in %.2f s, %s\n", bitmapPath, logPath,
                 static_cast<double>(milliseconds) / 1000.0, picture);
    SetCursor(cursor);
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
    ReportExport(written, milliseconds, cRe, cIm, words, previous);
    AdvanceExportNames();
    Sleep(100);
}

// The loop's state: the surface's geometry read once, the colours, c and the fine mode, the
// view, and what the surface shows, so that an unchanged frame is neither computed nor
// presented again.
struct Explorer {
    std::uint8_t* bits;
    std::int32_t stride;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
    double zeroX;  // the pointer column and row of c = 0
    std::int32_t zeroY;
    ColourTable* table;
    Seeds seeds;
    TableWords words;
    double cRe;
    double cIm;
    std::int32_t x;  // the pointer of this turn
    std::int32_t y;
    bool fineMode;
    std::int32_t anchorX;
    std::int32_t anchorY;
    double anchorRe;
    double anchorIm;
    ScreenView view;
    bool drawn;
    double drawnRe;
    double drawnIm;
    ScreenView drawnView;
};

bool SameView(const ScreenView& a, const ScreenView& b) {
    return a.centreRe == b.centreRe && a.centreIm == b.centreIm && a.halfWidth == b.halfWidth &&
           a.halfHeight == b.halfHeight;
}

// The start-up box, the first colours, the key presses made so far dropped, the first c.
void StartExplorer(Explorer& e, Surface* surface, ColourTable* table) {
    e = Explorer{};
    e.bits = surface->bits;
    e.stride = surface->stride;
    e.width = surface->width;
    e.height = surface->height;
    e.bytesPerPixel = surface->bytesPerPixel;
    e.table = table;
    ShowCostSummary(e.width, e.height);
    e.words = SeedFirstTable(table, e.seeds);
    DiscardKeyPresses({VK_ESCAPE, 'G', 'S', 'C', 'L', VK_F1, 'H'});
    ResetViewRequests();  // nor does a zoom asked for before the first frame
    e.view = FirstView();
    e.zeroX = (3 * e.width) / 5;
    e.zeroY = e.height / 2;
    e.cRe = PointerPart(AddExact(inputState.pointerX, -e.zeroX), e.width);
    e.cIm = 3.0;
}

// The view after what zoomed or panned it since the last turn; whether c holds still (a
// middle-button drag is under way).
bool StepView(Explorer& e) {
    const ViewRequests asked = TakeViewRequests();
    if (asked.home) e.view = FirstView();
    if (asked.wheelUnits != 0)
        e.view = ZoomView(e.view, asked.wheelUnits, asked.wheelX, asked.wheelY, e.width, e.height);
    if (asked.keyUnits != 0) e.view = ZoomView(e.view, asked.keyUnits, e.width / 2, e.height / 2, e.width, e.height);
    if (asked.eighthsX != 0 || asked.eighthsY != 0)
        e.view =
            PanView(e.view, asked.eighthsX * (e.width / 8.0), asked.eighthsY * (e.height / 8.0), e.width, e.height);
    if (asked.dragX != 0 || asked.dragY != 0) e.view = PanView(e.view, asked.dragX, asked.dragY, e.width, e.height);
    return asked.dragging;
}

// c one step towards the pointer's target: the absolute mapping, or the fine one from its anchor.
// Zoom and pan change what is seen of the z-plane, never which c the pointer gives.
void StepC(Explorer& e) {
    e.x = inputState.pointerX;
    e.y = inputState.pointerY;
    double targetRe, targetIm;
    if (e.fineMode) {
        targetRe = AddExact(MultiplyExact(e.x - e.anchorX, FINE_STEP), e.anchorRe);
        targetIm = AddExact(MultiplyExact(e.y - e.anchorY, FINE_STEP), e.anchorIm);
    } else {
        targetRe = PointerPart(AddExact(e.x, -e.zeroX), e.width);
        targetIm = PointerPart(e.y - e.zeroY, e.width);
    }
    e.cRe = Smooth(targetRe, e.cRe);
    e.cIm = Smooth(targetIm, e.cIm);
}

// The frame, computed only when it differs from what the surface shows; one message handled;
// only a new picture presented (the window procedure paints the last one again where the
// window system asks for it).
void DrawIfChanged(Explorer& e) {
    const bool draw = !e.drawn || e.cRe != e.drawnRe || e.cIm != e.drawnIm || !SameView(e.view, e.drawnView);
    const double started = FrameStatsClock();
    if (draw) {
        const ScreenView& v = e.view;
        const std::int32_t limit = ViewLimit(v);
        RenderJuliaFrameAtStride(e.bits, e.stride, e.width, e.height, e.bytesPerPixel, limit, v.centreRe, v.centreIm,
                                 v.halfWidth, v.halfHeight, e.cRe, e.cIm, e.table);
        e.drawn = true;
        e.drawnRe = e.cRe;
        e.drawnIm = e.cIm;
        e.drawnView = v;
        shown = {true, e.cRe, e.cIm, e.words, v, limit};
    }
    const double computed = FrameStatsClock();
    PumpDisplay(PUMP_POLL);
    const double polled = FrameStatsClock();
    if (draw) PumpDisplay(PUMP_PRESENT);
    NoteLoop(draw, computed - started, FrameStatsClock() - polled);
}

// The keys of this turn but Escape, in their order: C, S, G, L, then the help box, which the
// loop waits for.
void Act(Explorer& e, KeyHits keys) {
    if (keys.colours) {
        e.words = NewColours(e.table, e.seeds);
        e.drawn = false;
    }
    if (keys.exportS) {
        RunExport(EXPORT_PRESET_S, e.cRe, e.cIm, e.table, e.words);
        DiscardExportPresses(&keys);
    }
    if (keys.exportG) {
        RunExport(EXPORT_PRESET_G, e.cRe, e.cIm, e.table, e.words);
        DiscardExportPresses(&keys);
    }
    if (keys.fineMode) {
        e.fineMode = !e.fineMode;
        if (e.fineMode) {
            e.anchorX = e.x;
            e.anchorY = e.y;
            e.anchorRe = e.cRe;
            e.anchorIm = e.cIm;
        }
    }
    if (keys.help) ShowHelp();
}

}  // namespace

void DescribeScreen(char* text, std::size_t size) {
    if (!shown.drawn) {
        text[0] = '\0';
        return;
    }
    DescribePicture(text, size, shown.cRe, shown.cIm, shown.words);
    if (IsFirstView(shown.view)) return;
    // A zoomed view adds itself and its limit in julia-render's --view and --limit forms.
    char re[32], im[32], halfWidth[32], halfHeight[32];
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, size - used, ", view = %s,%s,%s,%s, limit = %" PRId32,
                  ShortestDecimal(shown.view.centreRe, re), ShortestDecimal(shown.view.centreIm, im),
                  ShortestDecimal(shown.view.halfWidth, halfWidth), ShortestDecimal(shown.view.halfHeight, halfHeight),
                  shown.limit);
}

void RunExplorer(Surface* surface) {
    auto* table = static_cast<ColourTable*>(GlobalAlloc(GMEM_FIXED, sizeof(ColourTable)));
    if (table == nullptr) return;  // without colours there is nothing to show
    Explorer explorer;
    StartExplorer(explorer, surface, table);
    for (;;) {
        if (!StepView(explorer)) StepC(explorer);
        DrawIfChanged(explorer);
        const KeyHits keys = ReadKeys();
        if (keys.escape) break;
        Act(explorer, keys);
        Sleep(5);
    }
    shown = Shown{};
    GlobalFree(table);
}
