// window_proc.cpp — DisplayWindowProc: hook, repaint, pointer and buttons, drag, refused move.
#include "display/window_proc.h"

#include "display/display_state.h"
#include "surface/capture.h"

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
    if (displayState.messageHook != nullptr && displayState.messageHook(window, message, wParam, lParam) != 0) return 0;
    switch (message) {
        case WM_CREATE: return 0;
        case WM_ERASEBKGND: return 0;  // the surface covers the whole drawing area
        case WM_PAINT:
            // Frames are presented only when they change: what the window system lost of the
            // window is the last frame, presented again. The default then validates the window.
            PresentSurface(&displaySurface);
            break;
        case WM_KEYDOWN:
            // Ctrl+S (Shift or Alt may be held too) saves the screen; the key then goes on.
            if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 && wParam == 'S') CaptureScreen(&displaySurface, "Ecran");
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
        default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
