// window_template.cpp — the window system of platform.h for a device that is not there yet: the
// backend to copy when adding one.
//
// For: whoever brings the program to a new device. Copy this folder to platform/NAME/, rename the
// file and the library platform_window_template to platform_window_NAME, add the folder to
// platform/CMakeLists.txt where it chooses, and fill in the functions marked DEVICE; README.md in
// platform/ tells the order. The calls that do not depend on the device are already answered by
// core/window_calls.cpp over the hooks below: the class table, window records and handles, the
// message queue and its filters, key state with its asynchronous bits, dispatch, the cursor in
// force, system metrics. As it stands, it is a window system without a screen, on which the
// program opens no window.
//
// Implemented: nothing of a device. Every hook and call below fails as the real call fails when
// it cannot be done: no screen, null handles, 0 or FALSE, DISP_CHANGE_FAILED, GetMessageA −1
// (nothing can ever arrive), MessageBoxA 0, GetSaveFileNameA FALSE (cancelled), SHGetFolderPathA
// E_FAIL (no such folder).
//
// Depends on: platform.h, core/device.h, a kernel backend. Does not: show, draw or take anything;
// there is no device behind it.
//
// Limitations (of every backend built from it, until its author lifts them): one screen and one
// thread; a window's device contexts draw into its drawing area only; the program's texts are
// Windows-1252 and go to the device through core::Utf8FromAnsi or Utf8Copy.
#include "platform/core/device.h"
#include "platform/platform.h"

namespace platform {

// DEVICE: what the device keeps for a window (its own handle, its drawing area, ...), in a table
// beside the core's: window->device = &deviceWindows[core::WindowIndex(window)].
struct DeviceWindow {};

namespace device {

// DEVICE: the screen's size and bits a pixel; false while there is none. The display layer sizes
// its window from GetSystemMetrics(SM_CXSCREEN) and SM_CYSCREEN, which ask this.
bool Screen(int* width, int* height, int* bitsPerPixel) {
    *width = *height = *bitsPerPixel = 0;
    return false;
}

// DEVICE: the device's own window. A popup that covers the screen is the program's full-screen
// window; for a captioned window core::ClientArea(window->style, frame) is the drawing area.
bool CreateWindow(HWND, DWORD, core::Area, const char*) { return false; }
void DestroyWindow(HWND) {}
BOOL ShowWindow(HWND, int) { return FALSE; }
HWND SetActiveWindow(HWND) { return nullptr; }
BOOL SetWindowPos(HWND, core::Area, UINT) { return FALSE; }

// DEVICE: the device's events as they stand now, through core::KeyInput (virtual-key codes:
// letters and digits are their upper-case characters) and core::PointerInput.
void Input() {}
// DEVICE: wait for the device's next event.
bool WaitForInput() { return false; }

// DEVICE: the system's arrow and wait cursors (IDC_ARROW_ID, IDC_WAIT_ID), and showing one.
HCURSOR LoadCursor(std::uintptr_t) { return nullptr; }
HCURSOR SetCursor(HCURSOR) { return nullptr; }

// DEVICE: mode `modeNumber` (or ENUM_CURRENT_SETTINGS) of the one screen (core::FillMode), and
// changing it (core::AskedMode); null restores the stored mode, which nothing has changed yet.
BOOL DisplayMode(DWORD, DEVMODEA*) { return FALSE; }
LONG ChangeDisplayMode(DEVMODEA* mode) { return mode ? DISP_CHANGE_FAILED : DISP_CHANGE_SUCCESSFUL; }

}  // namespace device

// ---- Device contexts, palettes, bitmaps: DEVICE ------------------------------------------------
// sdl/drawing_sdl.cpp is a whole example; core::UsableDib, DibStride, DibColours and
// DibColourCount read the program's bitmap headers, core::DibScanLines and ClipBlit give the rows a
// blit copies. 32-bit pixels are blue, green, red, unused.
// The program presents a frame only when it changes: what is uncovered of a window is shown again
// from what was last drawn on it, and where that is lost (a new size), core::AskToPaint asks the
// display layer to present again.

HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }
int GetDeviceCaps(HDC, int) { return 0; }
// Memory device contexts, DIB sections, compatible bitmaps and palettes come from
// core/without_bitmaps.cpp, which fails them: a device that keeps bitmaps drops that library and
// answers them itself, as sdl/drawing_sdl.cpp does.

int SetDIBitsToDevice(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*, const BITMAPINFO*, UINT) {
    return 0;
}

// ---- Message box and Save dialog: DEVICE -------------------------------------------------------
// Modal: while either is up the owner takes no input (core::SetDisabled) and the thread's
// messages keep being dispatched, as Windows' own loops of them do; the owner gets the keyboard
// back when it goes.

int MessageBoxA(HWND, const char*, const char*, UINT) { return 0; }
BOOL GetSaveFileNameA(OPENFILENAMEA*) { return FALSE; }
// DEVICE: the user's folders where the device has them (CSIDL_MYPICTURES, CSIDL_PROFILE).
HRESULT SHGetFolderPathA(HWND, int, HANDLE, DWORD, char*) { return E_FAIL; }

}  // namespace platform
