// capture.cpp — the screen capture: Save dialog, then the surface's pixels to a bitmap file.
//
// Runs inside the dispatch of the Ctrl+S key-down, so no frame is drawn meanwhile: the file holds
// the frame that was on the screen. What it wrote, or why it wrote nothing, is one line on
// standard error, and nothing written is said in a message box too; a cancelled dialog says
// nothing.
#include "surface/capture.h"

#include <cstdio>
#include <cstring>

#include "platform/files/whole_file.h"
#include "surface/bitmap_file.h"
#include "surface/save_dialog.h"
#include "surface/write_failure.h"

void CaptureScreen(Surface* surface, const char* initialName) {
    char name[DISPLAY_PATH_BYTES];
    std::strncpy(name, initialName, DISPLAY_PATH_BYTES - 1);
    name[DISPLAY_PATH_BYTES - 1] = '\0';
    if (AskSaveFileName(SAVE_BITMAP, name) == 0) {
        if (saveNameRefusal != nullptr) {
            std::fprintf(stderr, "raridize: no capture written: the name %s was refused: %s\n", name, saveNameRefusal);
            ShowWriteFailure(name, nullptr, saveNameRefusal, 0);
        }
        return;
    }
    if (WriteSurfaceBmp(name, surface->bits, surface->bytesPerPixel, surface->stride, surface->width,
                        surface->height) == 0) {
        std::fprintf(stderr, "raridize: could not write %s: %s\n", name, platform::wholeFileFailure.reason);
        ShowWriteFailure(name, nullptr, platform::wholeFileFailure.reason, platform::wholeFileFailure.systemError);
        return;
    }
    char picture[SCREEN_PICTURE_BYTES] = "";
    if (displayRecords.describeScreen != nullptr) displayRecords.describeScreen(picture, sizeof picture);
    if (picture[0] == '\0')
        std::fprintf(stderr, "raridize: wrote %s\n", name);
    else
        std::fprintf(stderr, "raridize: wrote %s, %s\n", name, picture);
}
