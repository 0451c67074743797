// view_input.h — the inputs that zoom and pan the view, taken from the display window's messages.
//
// The Explorer reads its keys from the key state once a turn; zoom and pan come as messages
// instead (the wheel has no key state, and a held + or arrow repeats at the keyboard's pace),
// through the display's message hook. The hook only notes what it sees and hands every message
// on, so the window procedure handles it as it would without the hook.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// What arrived since the last TakeViewRequests, in wheel units (WHEEL_DELTA a notch) and pixels.
struct ViewRequests {
    bool home;                // Home or 0 (either keyboard): the first view; what came before it is dropped
    std::int32_t wheelUnits;  // the wheel (and a pinch), around the pointer at (wheelX, wheelY)
    std::int32_t wheelX;
    std::int32_t wheelY;
    std::int32_t keyUnits;  // + and − (main keyboard and keypad), around the screen's centre
    std::int32_t eighthsX;  // the arrows, in eighths of the screen
    std::int32_t eighthsY;
    std::int32_t dragX;  // a middle-button drag: how far the view moves, in pixels
    std::int32_t dragY;
    bool dragging;  // the middle button is held: c stays where it is meanwhile
};

// The display's message hook: notes WM_MOUSEWHEEL, the zoom and pan keys' WM_KEYDOWN and the
// middle button's drag; never handles a message (returns 0).
std::int32_t ViewMessageHook(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam);

// What arrived since the last call, which it forgets (but that the middle button is held).
ViewRequests TakeViewRequests();

// No request waiting and no button held, as at the start.
void ResetViewRequests();
