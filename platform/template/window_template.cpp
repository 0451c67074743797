// window_template.cpp — the window system of platform.h, to copy when adding a backend.
//
// For: whoever brings the program to a new device (the browser's canvas is next). Copy this file
// to window_NAME.cpp, make it a library platform_window_NAME in platform/CMakeLists.txt, and fill
// in the functions marked DEVICE; README.md in this folder tells the order. What is the window
// system's own behaviour and not the device's is already done, on window_core.h: the class table,
// the message queue and its filters, key state with its asynchronous bits, the frame of a
// captioned window, the dispatch of messages to window procedures. As it stands, it is a window
// system without a screen, on which the program opens no window.
//
// Depends on: platform.h, window_core.h, a kernel backend (GetModuleHandleA).
//
// Does not: open a screen, a window, a box or a dialog. Each call that needs the device fails as
// the real call fails when it cannot be done: null handles, 0 or FALSE, DISP_CHANGE_FAILED,
// GetMessageA −1 (nothing can ever arrive), MessageBoxA 0, GetSaveFileNameA FALSE (cancelled),
// SHGetFolderPathA E_FAIL (no such folder).
//
// Limitations (of every backend built from it, until its author lifts them): one screen and one
// thread; a window's device contexts draw into its drawing area only; the program's texts are
// Windows-1252 and go to the device through core::Utf8FromAnsi.
#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

// A window: a slot of the table below. Add what the device keeps for it.
struct HWND__ {
    bool used;
    int classIndex;
    WNDPROC procedure;
    DWORD style;
};

namespace {

constexpr int MAX_WINDOWS = 8;

core::ClassTable classTable;
HWND__ windows[MAX_WINDOWS];
core::MessageQueue queue;
core::KeyState keys;
HCURSOR currentCursor;

HINSTANCE OwnInstance(HINSTANCE instance) { return instance ? instance : GetModuleHandleA(nullptr); }
HWND LiveWindow(HWND window) { return core::LiveSlot(windows, window); }

// ---- DEVICE: what this backend adds --------------------------------------------------------------

// The screen's size and bits a pixel; false while there is none.
bool DeviceScreen(int* width, int* height, int* bitsPerPixel) {
    *width = *height = *bitsPerPixel = 0;
    return false;
}

// The device's own window for `window`, whose drawing area is `client` on the screen; false when
// it cannot be made.
bool DeviceCreateWindow(HWND window, core::Area client, const char* title) {
    (void)window, (void)client, (void)title;
    return false;
}

void DeviceDestroyWindow(HWND window) { (void)window; }

// The device's input as it stands now, into the key state and the queue: for each key,
// `core::KeyArrives` then `core::Post` of WM_KEYDOWN or WM_KEYUP with `core::KeyFlags` and
// `core::HeldModifiers`; for each pointer move, `core::DropMouseMove` then the WM_MOUSEMOVE.
void DeviceInput() {}

}  // namespace

// ---- Classes and windows -----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    return core::AddClass(&classTable, windowClass, windowClass ? OwnInstance(windowClass->hInstance) : nullptr);
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    core::WindowClass* windowClass = core::FindClass(&classTable, className, OwnInstance(instance));
    if (!windowClass) return FALSE;
    for (const HWND__& window : windows)
        if (window.used && window.classIndex == core::ClassIndex(classTable, windowClass)) return FALSE;
    windowClass->used = false;
    return TRUE;
}

HWND CreateWindowExA(DWORD, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE instance, void*) {
    core::WindowClass* windowClass = core::FindClass(&classTable, className, OwnInstance(instance));
    HWND window = windowClass ? core::NewSlot(windows) : nullptr;
    if (!window) return nullptr;
    window->classIndex = core::ClassIndex(classTable, windowClass);
    window->procedure = windowClass->procedure;
    window->style = style;
    if (!DeviceCreateWindow(window, core::ClientArea(style, {x, y, width, height}), windowName ? windowName : "")) {
        window->used = false;
        return nullptr;
    }
    if (window->procedure(window, WM_CREATE, 0, 0) == -1) {  // the procedure refused the window
        DestroyWindow(window);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

BOOL DestroyWindow(HWND window) {
    HWND live = LiveWindow(window);
    if (!live) return FALSE;
    live->procedure(live, WM_DESTROY, 0, 0);
    DeviceDestroyWindow(live);
    core::ForgetWindow(&queue, live);
    live->used = false;
    return TRUE;
}

// DEVICE: show or hide; whether the window was visible before.
BOOL ShowWindow(HWND, int) { return FALSE; }
// DEVICE: give the window the keyboard; the window that had it.
HWND SetActiveWindow(HWND) { return nullptr; }
// DEVICE: move (and, without SWP_NOSIZE, size) the frame; core::ClientArea gives the drawing area.
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return FALSE; }
// The program asks nothing of the default handling: no Close, no system menu, no painting.
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
// DEVICE: the system's arrow and wait cursors (IDC_ARROW_ID, IDC_WAIT_ID).
HCURSOR LoadCursorA(HINSTANCE, const char*) { return nullptr; }

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentCursor;
    currentCursor = cursor;  // DEVICE: show it over the program's windows
    return previous;
}

int GetSystemMetrics(int index) {
    int width, height, bits;
    DeviceScreen(&width, &height, &bits);
    return core::SystemMetric(index, width, height);
}

// ---- Messages and input ------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (window && !LiveWindow(window)) return FALSE;
    DeviceInput();
    return core::Take(&queue, &keys, message, window, filterMin, filterMax, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

// DEVICE: wait for the device's next event where the queue is empty, instead of failing.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message || (window && !LiveWindow(window))) return -1;
    DeviceInput();
    if (!core::Take(&queue, &keys, message, window, filterMin, filterMax, true)) return -1;
    return message->message == WM_QUIT ? 0 : 1;
}

// No character messages: the program reads keys, not text.
BOOL TranslateMessage(const MSG* message) { return message && core::IsKeyMessage(message->message) ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
    HWND window = message ? LiveWindow(message->hwnd) : nullptr;
    return window ? window->procedure(window, message->message, message->wParam, message->lParam) : 0;
}

SHORT GetAsyncKeyState(int virtualKey) {
    DeviceInput();
    return core::AsyncKeyState(&keys, virtualKey);
}

SHORT GetKeyState(int virtualKey) { return core::MessageKeyState(keys, virtualKey); }

// ---- Display modes: DEVICE ---------------------------------------------------------------------

// Mode `modeNumber` (or ENUM_CURRENT_SETTINGS) of the one screen.
BOOL EnumDisplaySettingsA(const char*, DWORD, DEVMODEA*) { return FALSE; }
// Null restores the stored mode, which nothing has changed yet.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) { return mode ? DISP_CHANGE_FAILED : DISP_CHANGE_SUCCESSFUL; }

// ---- Device contexts, palettes, bitmaps: DEVICE ------------------------------------------------
// drawing_sdl.cpp is a whole example; core::UsableDib, DibStride, DibColours and DibColourCount
// read the program's bitmap headers.

HDC GetDC(HWND) { return nullptr; }
int ReleaseDC(HWND, HDC) { return 0; }
int GetDeviceCaps(HDC, int) { return 0; }
HDC CreateCompatibleDC(HDC) { return nullptr; }
BOOL DeleteDC(HDC) { return FALSE; }
HPALETTE CreatePalette(const LOGPALETTE*) { return nullptr; }
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) { return nullptr; }
UINT RealizePalette(HDC) { return 0; }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    return nullptr;
}

HBITMAP CreateCompatibleBitmap(HDC, int, int) { return nullptr; }
int GetObjectA(HGDIOBJ, int, void*) { return 0; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return nullptr; }
BOOL DeleteObject(HGDIOBJ) { return FALSE; }
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return FALSE; }

int SetDIBitsToDevice(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*, const BITMAPINFO*, UINT) {
    return 0;
}

// ---- Message box and Save dialog: DEVICE -------------------------------------------------------
// While either is up the owner takes no input, and it gets the keyboard back when it goes.

int MessageBoxA(HWND, const char*, const char*, UINT) { return 0; }
BOOL GetSaveFileNameA(OPENFILENAMEA*) { return FALSE; }
// DEVICE: the user's folders where the device has them (CSIDL_MYPICTURES, CSIDL_PROFILE).
HRESULT SHGetFolderPathA(HWND, int, HANDLE, DWORD, char*) { return E_FAIL; }

}  // namespace platform
