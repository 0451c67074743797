// capture.h — Ctrl+S: the picture on the screen saved as a bitmap file the user names.
#pragma once

#include "surface/surface.h"

// Asks for a file name with the Save dialog (showing `initialName` first) and writes the
// surface's pixels there as an 8-bit grey or a 24-bit bitmap. One line on standard error says
// what was written, or why nothing was (but for a cancelled dialog).
void CaptureScreen(Surface* surface, const char* initialName);
