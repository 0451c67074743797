// capture.cpp — the screen capture: Save dialog, then the surface's pixels to a bitmap file.
//
// Runs inside the dispatch of the Ctrl+S key-down, so no frame is drawn meanwhile: the file holds
// the frame that was on the screen.
#include "surface/capture.h"

#include <cstring>

#include "surface/bitmap_file.h"
#include "surface/save_dialog.h"

void CaptureScreen(Surface* surface, const char* initialName) {
    char name[DISPLAY_PATH_BYTES];
    std::strncpy(name, initialName, DISPLAY_PATH_BYTES - 1);
    name[DISPLAY_PATH_BYTES - 1] = '\0';
    if (AskSaveFileName(SAVE_BITMAP, name) == 0) return;
    WriteSurfaceBmp(name, surface->bits, surface->bytesPerPixel, surface->stride, surface->width, surface->height);
}
