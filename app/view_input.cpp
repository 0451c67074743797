// view_input.cpp — the display's message hook for zoom and pan, and what it noted.
#include "app/view_input.h"

#include "display/display_state.h"

using namespace platform;

namespace {

ViewRequests pending;
std::int32_t dragFromX, dragFromY;  // where the middle button's drag was last seen

std::int32_t Signed(WORD word) { return static_cast<std::int16_t>(word); }

// Nothing asked any more, but a middle-button drag goes on while the button is held.
ViewRequests NothingButTheDrag(const ViewRequests& requests) {
    ViewRequests cleared{};
    cleared.dragging = requests.dragging;
    return cleared;
}

void NoteKey(WPARAM key) {
    switch (key) {
        case VK_HOME:
        case '0':
        case VK_NUMPAD0:  // the first view: what was asked before it no longer counts
            pending = NothingButTheDrag(pending);
            pending.home = true;
            break;
        case VK_ADD:
        case VK_OEM_PLUS: pending.keyUnits += WHEEL_DELTA; break;
        case VK_SUBTRACT:
        case VK_OEM_MINUS: pending.keyUnits -= WHEEL_DELTA; break;
        case VK_LEFT: --pending.eighthsX; break;
        case VK_RIGHT: ++pending.eighthsX; break;
        case VK_UP: --pending.eighthsY; break;
        case VK_DOWN: ++pending.eighthsY; break;
        default: break;
    }
}

// The picture follows the pointer while the middle button is held: the view moves against it.
void NoteDrag(UINT message, WPARAM buttons, LPARAM lParam) {
    const std::int32_t x = Signed(LOWORD(lParam)), y = Signed(HIWORD(lParam));
    if (message == WM_MBUTTONDOWN) pending.dragging = true;
    if (message == WM_MBUTTONUP || (message == WM_MOUSEMOVE && (buttons & MK_MBUTTON) == 0)) pending.dragging = false;
    if (message == WM_MOUSEMOVE && pending.dragging) {
        pending.dragX -= x - dragFromX;
        pending.dragY -= y - dragFromY;
    }
    dragFromX = x;
    dragFromY = y;
}

}  // namespace

std::int32_t ViewMessageHook(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEWHEEL:
            // The pointer's screen position, in the window's drawing area.
            pending.wheelUnits += Signed(HIWORD(static_cast<LPARAM>(wParam)));
            pending.wheelX = Signed(LOWORD(lParam)) - inputState.windowX;
            pending.wheelY = Signed(HIWORD(lParam)) - inputState.windowY;
            break;
        case WM_KEYDOWN: NoteKey(wParam); break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MOUSEMOVE: NoteDrag(message, wParam, lParam); break;
        default: break;
    }
    return 0;
}

ViewRequests TakeViewRequests() {
    const ViewRequests taken = pending;
    pending = NothingButTheDrag(taken);
    return taken;
}

void ResetViewRequests() {
    pending = ViewRequests{};
    dragFromX = dragFromY = 0;
}
