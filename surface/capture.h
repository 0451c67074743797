// capture.h — Ctrl+S: the picture on the screen saved as a bitmap file the user names.
#pragma once

#include <cstddef>

#include "surface/surface.h"

// What the screen shows, in the words of julia-render's options ("c = RE,IM, table = A,STEP,BOUNCE"),
// said on the capture's line: the display's configuration names a ScreenDescriber
// (display/display_state.h) that writes them, asked only when a capture is written.
constexpr std::size_t SCREEN_PICTURE_BYTES = 320;

// Asks for a file name with the Save dialog (showing `initialName` first) and writes the
// surface's pixels there as an 8-bit grey or a 24-bit bitmap. One line on standard error says
// what was written (with the screen's picture), or why nothing was (but for a cancelled dialog).
void CaptureScreen(Surface* surface, const char* initialName);
