// window_calls.cpp — the calls of platform.h that every window system but Windows' own answers
// alike: classes, windows, messages and input, key state, cursors, system metrics, display modes.
// What they need of the device they ask of the hooks of device.h.
//
// For: the SDL, browser and template backends (library platform_window_calls). Depends on:
// device.h, window_core.h, a kernel backend (GetModuleHandleA, GetTickCount). Does not: post
// WM_CHAR, focus or activation messages (the program handles none); run a default handling
// (DefWindowProcA answers 0: no Close, no system menu, no painting); guard its state against
// other threads (the program's window system is one thread's, as on Windows).
#include "platform/core/device.h"
#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

namespace {

core::ClassTable classTable;

HWND__ windows[core::MAX_WINDOWS];
core::MessageQueue queue;
core::KeyState keys;
WPARAM pointerButtons;  // MK_LBUTTON, MK_RBUTTON as input arrives
POINT screenPointer;    // where the pointer was last seen, for every message's pt
HCURSOR currentCursor;

HINSTANCE OwnInstance(HINSTANCE instance) { return instance ? instance : GetModuleHandleA(nullptr); }

core::WindowClass* FindClass(const char* name, HINSTANCE instance) {
    return core::FindClass(&classTable, name, OwnInstance(instance));
}

void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG record = {window, message, wParam, lParam, GetTickCount(), screenPointer};
    BYTE modifiers = core::HeldModifiers(keys);
    if (!window || window->disabled || !core::Post(&queue, record, modifiers, false))
        core::TakeKeyState(&keys, record, modifiers);
}

}  // namespace

// ---- What the backends share -------------------------------------------------------------------

namespace core {

HWND LiveWindow(HWND window) { return LiveSlot(windows, window); }

HWND WindowAt(int index) {
    return index >= 0 && index < MAX_WINDOWS && windows[index].used ? &windows[index] : nullptr;
}

int WindowIndex(HWND window) { return LiveWindow(window) ? static_cast<int>(window - windows) : -1; }

void KeyInput(HWND window, int virtualKey, bool down, bool repeat) {
    bool wasDown = KeyArrives(&keys, virtualKey, down);
    if (down && repeat && queue.length > 0) {
        // Auto-repeat while the program is busy counts up the waiting key-down, as Windows does.
        MSG& last = queue.entries[queue.length - 1].message;
        if (last.hwnd == window && last.message == WM_KEYDOWN && last.wParam == static_cast<WPARAM>(virtualKey) &&
            LOWORD(last.lParam) < 0xFFFF) {
            ++last.lParam;
            return;
        }
    }
    PostInput(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey),
              KeyFlags(down, !down || repeat || wasDown));
}

void PointerButtons(WPARAM buttons) { pointerButtons = buttons & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON); }

// The MK_ bits a pointer message carries: the buttons held, Shift, Ctrl.
WPARAM HeldBits() {
    return pointerButtons | (keys.down[VK_SHIFT] ? MK_SHIFT : 0) | (keys.down[VK_CONTROL] ? MK_CONTROL : 0);
}

void PointerInput(HWND window, UINT message, int x, int y, POINT screen) {
    screenPointer = screen;
    switch (message) {
        case WM_LBUTTONDOWN: pointerButtons |= MK_LBUTTON; break;
        case WM_LBUTTONUP: pointerButtons &= ~WPARAM{MK_LBUTTON}; break;
        case WM_RBUTTONDOWN: pointerButtons |= MK_RBUTTON; break;
        case WM_RBUTTONUP: pointerButtons &= ~WPARAM{MK_RBUTTON}; break;
        case WM_MBUTTONDOWN: pointerButtons |= MK_MBUTTON; break;
        case WM_MBUTTONUP: pointerButtons &= ~WPARAM{MK_MBUTTON}; break;
        // The program takes one message a frame, and a pointer that replayed a backlog would
        // trail behind the hand; what came after a move, a key, stays after it.
        case WM_MOUSEMOVE: DropMouseMove(&queue, window); break;
        default: break;
    }
    PostInput(window, message, HeldBits(), MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

void WheelInput(HWND window, int distance, POINT screen) {
    screenPointer = screen;
    const WPARAM wParam =
        MAKEWPARAM(static_cast<WORD>(HeldBits()), static_cast<WORD>(static_cast<std::int16_t>(distance)));
    PostInput(window, WM_MOUSEWHEEL, wParam, MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
}

void AskToPaint(HWND window) {
    if (LiveWindow(window) && Find(queue, window, WM_PAINT, WM_PAINT) < 0)
        Post(&queue, {window, WM_PAINT, 0, 0, GetTickCount(), screenPointer}, HeldModifiers(keys), false);
}

void SetDisabled(HWND window, bool disabled) {
    if (HWND live = LiveWindow(window)) live->disabled = disabled;
}

void FillMode(DEVMODEA* record, int width, int height, int bitsPerPixel, int frequency, const char* deviceName) {
    *record = DEVMODEA{};
    if (deviceName)
        for (std::size_t i = 0; i + 1 < sizeof record->dmDeviceName && deviceName[i]; ++i)
            record->dmDeviceName[i] = static_cast<BYTE>(deviceName[i]);
    record->dmSpecVersion = 0x0401;
    record->dmSize = sizeof *record;
    record->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | (frequency >= 0 ? DM_DISPLAYFREQUENCY : 0);
    record->dmBitsPerPel = static_cast<DWORD>(bitsPerPixel);
    record->dmPelsWidth = static_cast<DWORD>(width);
    record->dmPelsHeight = static_cast<DWORD>(height);
    record->dmDisplayFrequency = frequency >= 0 ? static_cast<DWORD>(frequency) : 0;
}

DEVMODEA AskedMode(const DEVMODEA& asked, const DEVMODEA& current) {
    DEVMODEA wanted = current;
    if (asked.dmFields & DM_PELSWIDTH) wanted.dmPelsWidth = asked.dmPelsWidth;
    if (asked.dmFields & DM_PELSHEIGHT) wanted.dmPelsHeight = asked.dmPelsHeight;
    if (asked.dmFields & DM_BITSPERPEL) wanted.dmBitsPerPel = asked.dmBitsPerPel;
    if (asked.dmFields & DM_DISPLAYFREQUENCY) wanted.dmDisplayFrequency = asked.dmDisplayFrequency;
    wanted.dmFields = asked.dmFields;
    return wanted;
}

}  // namespace core

// ---- Classes and windows -----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    return core::AddClass(&classTable, windowClass, windowClass ? OwnInstance(windowClass->hInstance) : nullptr);
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    core::WindowClass* windowClass = FindClass(className, instance);
    if (!windowClass) return FALSE;
    int index = core::ClassIndex(classTable, windowClass);
    for (const HWND__& window : windows)
        if (window.used && window.classIndex == index) return FALSE;  // still in use
    windowClass->used = false;
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE instance, void*) {
    int screenWidth, screenHeight, bits;
    if (!device::Screen(&screenWidth, &screenHeight, &bits)) return nullptr;
    core::WindowClass* windowClass = FindClass(className, instance);
    HWND window = windowClass ? core::NewSlot(windows) : nullptr;
    if (!window) return nullptr;
    window->classIndex = core::ClassIndex(classTable, windowClass);
    window->procedure = windowClass->procedure;
    window->style = style;
    if (!device::CreateWindow(window, exStyle, {x, y, width, height}, windowName ? windowName : "")) {
        window->used = false;
        return nullptr;
    }
    if (windowClass->cursor) SetCursor(windowClass->cursor);
    if (window->procedure(window, WM_CREATE, 0, 0) == -1) {  // the procedure refused the window
        DestroyWindow(window);
        return nullptr;
    }
    if (style & WS_VISIBLE) device::ShowWindow(window, SW_SHOWNORMAL);  // after WM_CREATE, as Windows
    return window;
}

BOOL DestroyWindow(HWND window) {
    HWND live = core::LiveWindow(window);
    if (!live) return FALSE;
    live->procedure(live, WM_DESTROY, 0, 0);
    device::DestroyWindow(live);
    core::ForgetWindow(&queue, live);
    live->used = false;
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    HWND live = core::LiveWindow(window);
    return live ? device::ShowWindow(live, command) : FALSE;
}

HWND SetActiveWindow(HWND window) {
    HWND live = core::LiveWindow(window);
    return live ? device::SetActiveWindow(live) : nullptr;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    HWND live = core::LiveWindow(window);
    return live ? device::SetWindowPos(live, {x, y, width, height}, flags) : FALSE;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    if (instance) return nullptr;  // the program has no cursors of its own
    return device::LoadCursor(reinterpret_cast<std::uintptr_t>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentCursor;
    currentCursor = device::SetCursor(cursor);
    return previous;
}

int GetSystemMetrics(int index) {
    // Only the screen's size needs the device.
    int width = 0, height = 0, bits = 0;
    if ((index == SM_CXSCREEN || index == SM_CYSCREEN) && !device::Screen(&width, &height, &bits)) return 0;
    return core::SystemMetric(index, width, height);
}

// ---- Messages and input ------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (window && !core::LiveWindow(window)) return FALSE;
    device::Input();
    return core::Take(&queue, &keys, message, window, filterMin, filterMax, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message || (window && !core::LiveWindow(window))) return -1;
    for (;;) {
        device::Input();
        if (core::Take(&queue, &keys, message, window, filterMin, filterMax, true))
            return message->message == WM_QUIT ? 0 : 1;
        if (!device::WaitForInput()) return -1;
    }
}

// No character messages are made (the program reads keys, not text); key messages count as
// translated, as on Windows.
BOOL TranslateMessage(const MSG* message) { return message && core::IsKeyMessage(message->message) ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
    HWND window = message ? core::LiveWindow(message->hwnd) : nullptr;
    return window ? window->procedure(window, message->message, message->wParam, message->lParam) : 0;
}

SHORT GetAsyncKeyState(int virtualKey) {
    device::Input();
    return core::AsyncKeyState(&keys, virtualKey);
}

SHORT GetKeyState(int virtualKey) { return core::MessageKeyState(keys, virtualKey); }

// ---- Display modes -----------------------------------------------------------------------------

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode) {
    if (deviceName || !mode) return FALSE;  // one display: the current one
    return device::DisplayMode(modeNumber, mode);
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) { return device::ChangeDisplayMode(mode); }

}  // namespace platform
