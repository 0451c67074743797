// entry.cpp — the program: open the display, explore until Escape, close the display.
//
// Platform-neutral: each backend's process entry (main on Linux, WinMain on Windows, the page's
// worker in the browser) calls RaridizeEntry. Nothing is read from the command line or any file;
// of the environment, only RARIDIZE_STATS (app/frame_stats.cpp) and RARIDIZE_THREADS (the
// engine's worker pool).
#include "app/explorer.h"
#include "app/view_input.h"
#include "display/display.h"
#include "display/display_state.h"
#include "platform/platform.h"

int platform::RaridizeEntry(HINSTANCE instance) {
    DisplayConfig config{};
    config.width = 0;  // the whole screen, at its own depth, a popup that stays put
    config.height = 0;
    config.bitsPerPixel = 0;
    config.windowFlags = 0;
    config.surfaceFlags = SURFACE_OWN_BUFFER | SURFACE_DIB_PRESENT;
    config.title = "Raridize";
    config.className = "WKVO";
    config.messageHook = ViewMessageHook;  // the wheel and the zoom and pan keys
    config.describeScreen = DescribeScreen;
    OpenDisplay(instance, config);
    RunExplorer(&displaySurface);
    CloseDisplay();
    return 0;
}
