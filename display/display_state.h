// display_state.h — the display layer's process-wide records, its message pump and the rule
// that cuts a path down to its folder.
//
// One display window, one surface and one pointer exist per process. OpenDisplay fills the
// records and CloseDisplay empties them (display.h); the window procedure keeps the InputState
// (window_proc.h). PumpDisplay is the program's only message pump: whoever needs window messages
// handled calls it with PUMP_* flags, and it may be re-entered from inside its own dispatch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "surface/surface.h"

// Sees every message of the display window first; nonzero means the message is fully handled.
using DisplayMessageHook = std::int32_t (*)(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                            platform::LPARAM lParam);

constexpr std::size_t DISPLAY_PATH_BYTES = 1024;

struct DisplayState {
    platform::HINSTANCE instance;
    platform::HWND windowHandle;
    platform::HDC windowDc;              // obtained once with GetDC and kept until close
    platform::HPALETTE palette;          // the grey palette, on 8-bit screens only
    platform::HPALETTE previousPalette;  // what windowDc held before it
    platform::LOGPALETTE* paletteBlock;  // what the grey palette was made from
    char classNameBuffer[32];            // at most 31 characters, always terminated
    DisplayMessageHook messageHook;
    std::int32_t windowWidth;
    std::int32_t windowHeight;
    std::int32_t clientWidth;  // the drawing area, which is the display surface's size
    std::int32_t clientHeight;
    std::uint8_t modeChanged;             // to be restored at close
    std::uint8_t coversScreen;            // then the window is never moved
    std::uint8_t dragEnabled;             // a left-button drag moves the window
    char modulePath[DISPLAY_PATH_BYTES];  // the program file's path, then only its folder
};

// Pointer position in client pixels and the button words (0 or 1), as the window procedure last
// saw them; the window's screen position as the layer knows it.
struct InputState {
    std::int32_t pointerX;
    std::int32_t pointerY;
    std::int32_t leftButton;
    std::int32_t rightButton;
    std::int32_t windowX;
    std::int32_t windowY;
};

// Writes what the screen shows into `text`, for the capture's line (surface/capture.h).
using ScreenDescriber = void (*)(char* text, std::size_t size);

// Every process-wide record of the display layer and of the capture it starts, held together so
// that ResetDisplay empties them all at once. The names below are the ones the layer uses.
struct DisplayRecords {
    DisplayState state;
    Surface surface;
    char rememberedFolder[DISPLAY_PATH_BYTES];  // the folder the Save dialog opens in, with its separator
    InputState input;
    const char* saveNameRefusal;     // why the Save dialog refused a name (surface/save_dialog.h)
    ScreenDescriber describeScreen;  // from the DisplayConfig; null: the capture's line says no picture
};
extern DisplayRecords displayRecords;
extern DisplayState& displayState;
extern Surface& displaySurface;
extern char (&rememberedFolder)[DISPLAY_PATH_BYTES];
extern InputState& inputState;

// Every record back to its zero state, as before OpenDisplay.
void ResetDisplay();

constexpr std::uint32_t PUMP_WAIT = 0x01;     // wait for one message and dispatch it; nothing else
constexpr std::uint32_t PUMP_POLL = 0x04;     // dispatch one waiting message, if there is one
constexpr std::uint32_t PUMP_PRESENT = 0x10;  // then present displaySurface

void PumpDisplay(std::uint32_t flags);

// Cuts the text in `path` (a buffer of `size` bytes) after its last backslash or slash, or, with
// none, appends a backslash. −1 when done; 0, with the buffer untouched, when the text is not
// terminated inside the buffer or the backslash would not fit.
std::int32_t StripToFolder(char* path, std::size_t size);
