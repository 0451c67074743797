// display_state.cpp — the display records, the message pump and StripToFolder.
#include "display/display_state.h"

#include <cstring>

using namespace platform;

DisplayRecords displayRecords;
// These four names are bound to members of displayRecords, so they stay valid when ResetDisplay
// assigns over the whole object.
DisplayState& displayState = displayRecords.state;
Surface& displaySurface = displayRecords.surface;
char (&rememberedFolder)[DISPLAY_PATH_BYTES] = displayRecords.rememberedFolder;
InputState& inputState = displayRecords.input;

// Window, context and palette handles are overwritten here, not released, so CloseDisplay has to
// run first while a window is open.
void ResetDisplay() { displayRecords = DisplayRecords{}; }

void PumpDisplay(std::uint32_t flags) {
    MSG message{};  // local, so that a dispatch may pump again
    if (flags & PUMP_WAIT) {
        GetMessageA(&message, nullptr, 0, 0);
        TranslateMessage(&message);
        DispatchMessageA(&message);
        return;
    }
    if ((flags & PUMP_POLL) && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (flags & PUMP_PRESENT) PresentSurface(&displaySurface);
}

std::int32_t StripToFolder(char* path, std::size_t size) {
    const void* end = std::memchr(path, '\0', size);
    if (end == nullptr) return 0;
    std::size_t length = std::size_t(static_cast<const char*>(end) - path);
    // Scans backwards, so the last separator wins and is kept: "C:\a\b.exe" has length 10, matches
    // at i = 5 and becomes "C:\a\".
    for (std::size_t i = length; i > 0; --i)
        if (path[i - 1] == '\\' || path[i - 1] == '/') {
            path[i] = '\0';
            return -1;
        }
    // Room for the backslash and the terminator: with size 8, length 6 still fits and 7 does not.
    if (length + 2 > size) return 0;
    path[length] = '\\';
    path[length + 1] = '\0';
    return -1;
}
