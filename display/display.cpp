// display.cpp — OpenDisplay and CloseDisplay.
#include "display/display.h"

#include <cstring>

#include "display/mode_match.h"
#include "display/window_proc.h"
#include "surface/surface.h"

using namespace platform;

namespace {

constexpr DWORD POPUP_STYLE = WS_POPUP | WS_VISIBLE;
constexpr DWORD CAPTION_STYLE = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr SIZE_T PALETTE_BYTES = 4 + 256 * sizeof(PALETTEENTRY);  // 1028
constexpr DWORD ACTIVATION_PAUSE = 25;

// The zero-filled logical palette of 256 greys, or null when the block cannot be had.
LOGPALETTE* MakeGreyPaletteBlock() {
    auto* block = static_cast<LOGPALETTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, PALETTE_BYTES));
    if (block == nullptr) return nullptr;
    block->palVersion = 0x300;
    block->palNumEntries = 256;
    auto* entries = reinterpret_cast<PALETTEENTRY*>(reinterpret_cast<BYTE*>(block) + 4);
    for (int i = 0; i < 256; ++i) entries[i] = PALETTEENTRY{BYTE(i), BYTE(i), BYTE(i), 0};
    return block;
}

// Where the window goes and how large it is and its drawing area, after any mode change; whether
// it has a caption.
bool PlaceWindow(DisplayConfig* config) {
    DisplayState& state = displayState;
    if (config->windowFlags & DISPLAY_CHANGE_MODE) {
        MatchDisplayMode(config->width, config->height, config->bitsPerPixel,
                         std::int32_t(config->windowFlags & DISPLAY_EXACT_MODE));
        config->windowFlags &= ~DISPLAY_CAPTION;
    } else {
        state.modeChanged = 0;
    }
    bool captioned = (config->windowFlags & DISPLAY_CAPTION) != 0;

    // Sizes are read after any mode change, so they are the new mode's.
    int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (config->width != 0 && config->height != 0 && config->width < screenWidth && config->height < screenHeight &&
        !state.modeChanged) {
        state.windowWidth = config->width;
        state.windowHeight = config->height;
        state.coversScreen = 0;
    } else {
        state.windowWidth = screenWidth;
        state.windowHeight = screenHeight;
        state.coversScreen = 1;
    }
    if (captioned) {
        state.clientWidth = state.windowWidth - 2 * GetSystemMetrics(SM_CXEDGE) - 2;
        state.clientHeight = state.windowHeight - 2 * GetSystemMetrics(SM_CYEDGE) - 2 - GetSystemMetrics(SM_CYCAPTION);
    } else {
        state.clientWidth = state.windowWidth;
        state.clientHeight = state.windowHeight;
    }
    if (state.modeChanged) {
        inputState.windowX = 0;
        inputState.windowY = 0;
    } else {
        inputState.windowX = (GetSystemMetrics(SM_CXSCREEN) - state.windowWidth) / 2;
        inputState.windowY = (GetSystemMetrics(SM_CYSCREEN) - state.windowHeight) / 2;
    }
    return captioned;
}

// The class, the window, shown and active, and its device context, pumping on the way.
void MakeWindow(HINSTANCE instance, const DisplayConfig& config, bool captioned) {
    DisplayState& state = displayState;
    state.instance = instance != nullptr ? instance : GetModuleHandleA(nullptr);
    std::strncpy(state.classNameBuffer, config.className != nullptr ? config.className : "",
                 sizeof state.classNameBuffer - 1);
    state.classNameBuffer[sizeof state.classNameBuffer - 1] = '\0';
    state.messageHook = config.messageHook;  // before the class exists: it sees creation too

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;  // 48 on 32-bit Windows
    windowClass.style = CS_NOCLOSE;
    windowClass.lpfnWndProc = DisplayWindowProc;
    windowClass.hInstance = state.instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = state.classNameBuffer;
    RegisterClassExA(&windowClass);

    state.windowHandle =
        CreateWindowExA(captioned ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW, state.classNameBuffer, config.title,
                        captioned ? CAPTION_STYLE : POPUP_STYLE, inputState.windowX, inputState.windowY,
                        state.windowWidth, state.windowHeight, nullptr, nullptr, instance, nullptr);

    ShowWindow(state.windowHandle, SW_SHOWNORMAL);
    PumpDisplay(PUMP_POLL);
    SetActiveWindow(state.windowHandle);
    Sleep(ACTIVATION_PAUSE);
    PumpDisplay(PUMP_POLL);
    // Without a window, GetDC would hand out the whole screen's device context instead.
    if (state.windowHandle != nullptr) state.windowDc = GetDC(state.windowHandle);
    Sleep(ACTIVATION_PAUSE);
    PumpDisplay(PUMP_POLL);
}

// The 256 greys, realised into the window's device context; none without the palette's block.
void SelectGreyPalette() {
    DisplayState& state = displayState;
    state.paletteBlock = MakeGreyPaletteBlock();
    if (state.paletteBlock != nullptr) state.palette = CreatePalette(state.paletteBlock);
    if (state.palette != nullptr) {
        state.previousPalette = SelectPalette(state.windowDc, state.palette, FALSE);
        RealizePalette(state.windowDc);
    }
}

// The first Save dialog opens in the program's own folder.
void RememberModuleFolder() {
    DisplayState& state = displayState;
    GetModuleFileNameA(state.instance, state.modulePath, sizeof state.modulePath - 1);
    StripToFolder(state.modulePath, sizeof state.modulePath);
    std::memcpy(rememberedFolder, state.modulePath, sizeof rememberedFolder);
}

}  // namespace

void OpenDisplay(HINSTANCE instance, DisplayConfig config) {
    // No floating-point mode is set: every renderer rounds each of its operations to single
    // precision, to nearest, by itself, so the arithmetic needs no global control word.
    displayState.dragEnabled = (config.windowFlags & DISPLAY_DRAGGABLE) ? 1 : 0;
    displayRecords.describeScreen = config.describeScreen;
    bool captioned = PlaceWindow(&config);
    MakeWindow(instance, config, captioned);
    if (config.bitsPerPixel == 0) config.bitsPerPixel = GetDeviceCaps(displayState.windowDc, BITSPIXEL);
    if (config.bitsPerPixel == 8) SelectGreyPalette();
    CreateSurface(&displaySurface, config.surfaceFlags, nullptr, 0, (config.bitsPerPixel + 7) / 8,
                  displayState.clientWidth, displayState.clientHeight, 0, 0, displayState.windowDc);
    RememberModuleFolder();
    PumpDisplay(PUMP_POLL);
}

void CloseDisplay() {
    DisplayState& state = displayState;
    ReleaseSurface(&displaySurface);  // before its device context goes
    if (state.previousPalette != nullptr) {
        SelectPalette(state.windowDc, state.previousPalette, FALSE);
        state.previousPalette = nullptr;
    }
    if (state.palette != nullptr) {
        DeleteObject(state.palette);
        state.palette = nullptr;
    }
    if (state.paletteBlock != nullptr) {
        GlobalFree(state.paletteBlock);
        state.paletteBlock = nullptr;
    }
    PumpDisplay(PUMP_POLL);
    if (state.windowDc != nullptr) {
        ReleaseDC(state.windowHandle, state.windowDc);
        state.windowDc = nullptr;
    }
    if (state.windowHandle != nullptr) {
        DestroyWindow(state.windowHandle);
        state.windowHandle = nullptr;
    }
    UnregisterClassA(state.classNameBuffer, state.instance);
    if (state.modeChanged) ChangeDisplaySettingsA(nullptr, 0);
    state.modeChanged = 0;
    displayRecords.describeScreen = nullptr;
}
