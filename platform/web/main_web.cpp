// main_web.cpp — the process entry of the browser's viewer.
//
// For: the viewer's page (platform_entry_web). Emscripten runs main on a thread of its own, a
// worker, so that the program's loop may wait (Sleep, the export's pauses, the dialogs) while
// the page's thread stays free for the browser's events, the dialogs and the downloads. When the
// program ends, so does the page's runtime, and the page's script says so. Depends on:
// window_web.cpp, the kernel backend for GetModuleHandleA. Does not: read arguments (a page has
// none).
#include "platform/platform.h"

int main() { return platform::RaridizeEntry(platform::GetModuleHandleA(nullptr)); }
