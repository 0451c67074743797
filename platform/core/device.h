// device.h — the window system written once (window_calls.cpp) and the hooks a device fills in.
//
// For: every window-system backend but Windows itself and the headless desktop (which logs each
// call and keeps its own records). window_calls.cpp answers the calls of platform.h that do not
// depend on the device: the class table, window records and their handles, the message queue and
// its filters, key state, dispatch, the cursor in force, system metrics. What needs the device it
// asks of the hooks below, which a backend defines (template/window_template.cpp defines each as
// the stub a backend starts from). In the other direction, the device's events reach the queue and
// key state through the input functions at the end, so auto-repeat, coalesced pointer moves and
// disabled owners behave alike on every device.
//
// Depends on: platform.h, window_core.h, a kernel backend (GetModuleHandleA, GetTickCount). Does
// not: draw, or make message boxes and Save dialogs; those calls are the backend's own.
#pragma once

#include <cstdint>

#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

// What a backend keeps for a window of its device; each backend defines it.
struct DeviceWindow;

// A window: a slot of the core's table; a handle that names no live slot is refused.
struct HWND__ {
    bool used;
    int classIndex;
    WNDPROC procedure;
    DWORD style;
    bool disabled;         // the owner of a modal box or dialog takes no input
    DeviceWindow* device;  // set by device::CreateWindow
};

}  // namespace platform

// ---- The hooks: what a backend defines ---------------------------------------------------------
namespace platform::device {

// The screen's size and bits a pixel; false while there is none.
bool Screen(int* width, int* height, int* bitsPerPixel);
// Makes the device's window for `window`, whose frame is `frame` (core::ClientArea gives the
// drawing area), and sets window->device; false when it cannot be made. Shown only by ShowWindow.
bool CreateWindow(HWND window, DWORD exStyle, core::Area frame, const char* title);
void DestroyWindow(HWND window);
// Shows or hides a live window; whether it was visible before.
BOOL ShowWindow(HWND window, int command);
// Gives a live window the keyboard; the window that had it.
HWND SetActiveWindow(HWND window);
// Moves (and, without SWP_NOSIZE, sizes) a live window's frame.
BOOL SetWindowPos(HWND window, core::Area frame, UINT flags);
// The device's events as they stand now, through the input functions below.
void Input();
// Waits until the device has an event; false when nothing can ever arrive.
bool WaitForInput();
// The system's cursor IDC_ARROW_ID or IDC_WAIT_ID; null for any other.
HCURSOR LoadCursor(std::uintptr_t id);
// Shows `cursor` over the program's windows (null: none); the cursor now in force.
HCURSOR SetCursor(HCURSOR cursor);
// EnumDisplaySettingsA and ChangeDisplaySettingsA of the one screen: only the display-mode
// matching asks for them, which the viewer never does; they stay, and tests use them.
BOOL DisplayMode(DWORD modeNumber, DEVMODEA* mode);
LONG ChangeDisplayMode(DEVMODEA* mode);

}  // namespace platform::device

// ---- What the shared calls offer a backend -----------------------------------------------------
namespace platform::core {

constexpr int MAX_WINDOWS = 8;

// The window a handle names; null for one that names no live window.
HWND LiveWindow(HWND window);
// The window in slot `index` (0 to MAX_WINDOWS − 1), if live: for walking the windows, and for
// tables of device records that run beside the core's.
HWND WindowAt(int index);
int WindowIndex(HWND window);

// Input as it arrives. Each goes to `window` (null: none of ours) at the end of the queue, or is
// lost where the window takes none (disabled, or the queue is full): then only the key state
// moves, as it does for any key. Every message carries the pointer's last screen position.
void KeyInput(HWND window, int virtualKey, bool down, bool repeat);
// A pointer move or button message at (x, y) of the window's drawing area; a move replaces the
// one waiting, as Windows coalesces them.
void PointerInput(HWND window, UINT message, int x, int y, POINT screen);
// The buttons held as the device reports them with a move (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON).
void PointerButtons(WPARAM buttons);
// A WM_MOUSEWHEEL of `distance` (WHEEL_DELTA a notch away from the user; a fine wheel sends
// parts of one) with the pointer at `screen`.
void WheelInput(HWND window, int distance, POINT screen);
// One WM_PAINT waiting at most: the device lost what the window showed.
void AskToPaint(HWND window);
// While a modal box or dialog of `owner` is up its window takes no input.
void SetDisabled(HWND window, bool disabled);

// A DEVMODEA record of the one screen; the refresh rate is left out where it is negative.
void FillMode(DEVMODEA* record, int width, int height, int bitsPerPixel, int frequency, const char* deviceName);
// The mode ChangeDisplaySettingsA asks for: the fields `asked` names, the others as in `current`.
DEVMODEA AskedMode(const DEVMODEA& asked, const DEVMODEA& current);

}  // namespace platform::core
