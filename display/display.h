// display.h — opening and closing the display layer: one top-level window showing one drawing
// surface, and optionally another display mode for the window's lifetime.
//
// OpenDisplay builds the window, its device context, the grey palette on 8-bit screens,
// displaySurface and the remembered folder from a DisplayConfig; CloseDisplay tears them down and
// restores a changed display mode. Neither reports a failure: what cannot be made stays empty and
// the layer carries on. Every handle is forgotten as it is released, so the layer can be opened
// again after a close. The viewer sets no DISPLAY_* flag: the caption, mode and drag branches
// stay as the layer defines them, and tests use them.
#pragma once

#include <cstdint>

#include "display/display_state.h"
#include "platform/platform.h"

constexpr std::uint32_t DISPLAY_CAPTION = 0x01;      // title bar, system menu, minimise box
constexpr std::uint32_t DISPLAY_DRAGGABLE = 0x02;    // a left-button drag moves the window
constexpr std::uint32_t DISPLAY_CHANGE_MODE = 0x04;  // switch the display mode first; no caption then
constexpr std::uint32_t DISPLAY_EXACT_MODE = 0x08;   // with DISPLAY_CHANGE_MODE: exactly the request

struct DisplayConfig {
    std::int32_t width;          // 0: the whole screen
    std::int32_t height;         // 0: the whole screen
    std::int32_t bitsPerPixel;   // 0: the screen's depth
    std::uint32_t windowFlags;   // DISPLAY_*
    std::uint32_t surfaceFlags;  // SURFACE_*, for displaySurface
    const char* title;
    const char* className;  // at most its first 31 characters are used
    DisplayMessageHook messageHook;
    ScreenDescriber describeScreen;  // what the capture's line says of the picture; may be null
};

// `instance` 0 means the module's own.
void OpenDisplay(platform::HINSTANCE instance, DisplayConfig config);
void CloseDisplay();
