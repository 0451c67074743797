// window_proc.cpp — DisplayWindowProc: hook, pointer and buttons, drag, refused move.
#include "display/window_proc.h"

#include "display/display_state.h"

using namespace platform;

namespace {

constexpr UINT DRAG_MOVE_FLAGS = SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING;

// A drag moves the window by the pointer's travel and keeps pointerX, pointerY where the drag
// began, so the pointer stays over the same spot of the surface; otherwise the pointer is tracked.
void DragOrTrack(LPARAM lParam) {
    std::int32_t x = LOWORD(lParam);
    std::int32_t y = HIWORD(lParam);
    if (displayState.dragEnabled && inputState.leftButton != 0) {
        inputState.windowY += y - inputState.pointerY;
        inputState.windowX += x - inputState.pointerX;
        SetWindowPos(displayState.windowHandle, nullptr, inputState.windowX, inputState.windowY, 0, 0, DRAG_MOVE_FLAGS);
    } else {
        inputState.pointerX = x;
        inputState.pointerY = y;
    }
}

}  // namespace

LRESULT DisplayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (displayState.messageHook != nullptr && displayState.messageHook(window, message, wParam, lParam) != 0)
        return 0;
    switch (message) {
        case WM_CREATE:
            return 0;
        case WM_ERASEBKGND:
            return 0;  // the surface covers the whole drawing area every frame
        case WM_KEYDOWN:
            // Keyboard commands of the display window are handled here; the key then goes on.
            break;
        case WM_SYSCOMMAND:
            if (displayState.coversScreen && (wParam & 0xFFF0) == SC_MOVE) return 0;
            break;
        case WM_MOUSEMOVE:
            DragOrTrack(lParam);
            inputState.leftButton = (wParam & MK_LBUTTON) ? 1 : 0;
            inputState.rightButton = (wParam & MK_RBUTTON) ? 1 : 0;
            break;
        case WM_LBUTTONDOWN:
            DragOrTrack(lParam);
            inputState.leftButton = 1;
            break;
        case WM_LBUTTONUP:
            DragOrTrack(lParam);
            inputState.leftButton = 0;
            break;
        case WM_RBUTTONDOWN:
            DragOrTrack(lParam);
            inputState.rightButton = 1;
            break;
        case WM_RBUTTONUP:
            DragOrTrack(lParam);
            inputState.rightButton = 0;
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
