// window_sdl.cpp — the window system of platform.h on SDL2, for Linux desktops (X11 or Wayland):
// classes, windows, input and messages, display modes, cursors.
//
// For: the Linux viewer and its real-window tests. Depends on: SDL2 (video, events), window_core.h
// (the queue, key state, classes and frame that every backend shares), the kernel backend
// (GetTickCount, GetModuleHandleA). Drawing is drawing_sdl.cpp, the Save dialog and the message
// box dialogs_gtk.cpp.
//
// A window is an SDL window: a popup that covers the screen is a full-screen window, a smaller
// popup a borderless window where asked, a captioned window a decorated one whose client area is
// what Windows would leave inside its frame. SDL's events are read into the message queue and key
// state on every call that looks at input; mouse moves are coalesced into one pending
// WM_MOUSEMOVE at the latest position, so the pointer that the program reads never lags behind a
// backlog. What is uncovered of a window is shown again from its surface; WM_PAINT asks the
// program to draw only when the surface is lost. Handles name slots of fixed tables, so a stale
// or foreign handle is refused instead of followed. Drivers without a screen (dummy, offscreen)
// count as no display.
//
// Does not: post WM_CHAR, WM_SYSKEYDOWN, focus or activation messages (the program
// handles none; Alt arrives as VK_MENU); close windows on the window manager's request (every
// window is treated as its class's CS_NOCLOSE asks); change the z-order for SetWindowPos; fill the
// scan-code bits of key messages. A display mode set with ChangeDisplaySettingsA reaches the
// screen through the full-screen window, as SDL changes modes only for one.
#include "platform/sdl/window_sdl.h"

#include <cstring>

#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

struct HCURSOR__ {
    SDL_SystemCursor id;
    SDL_Cursor* sdl;
};

namespace {

using core::LiveSlot;
using core::NewSlot;

constexpr int MAX_WINDOWS = 8;

core::ClassTable classTable;
HWND__ windows[MAX_WINDOWS];

core::MessageQueue queue;
core::KeyState keys;
WPARAM mouseButtons;  // MK_LBUTTON, MK_RBUTTON as input arrives
POINT screenPointer;

bool modeSet;  // a mode of ChangeDisplaySettingsA is in force
SDL_DisplayMode modeInForce;

HCURSOR__ arrowCursor = {SDL_SYSTEM_CURSOR_ARROW, nullptr};
HCURSOR__ waitCursor = {SDL_SYSTEM_CURSOR_WAIT, nullptr};
HCURSOR currentCursor;

HWND WindowOfId(Uint32 id) {
    for (HWND__& window : windows)
        if (window.used && window.sdlId == id) return &window;
    return nullptr;
}

void Activate(HWND window) {
    SDL_RaiseWindow(window->sdl);
    // Without a window manager nobody answers the raise with the keyboard: take it ourselves.
    SDL_SetWindowInputFocus(window->sdl);
}

// ---- Screen and modes ---------------------------------------------------------------------------

int ModeBits(Uint32 format) {
    if (sdl::OnPaletteScreen()) return 8;  // SDL knows no layout for it
    int bytes = SDL_BYTESPERPIXEL(format);
    return bytes ? 8 * bytes : 32;  // X11's depth 24 is 32 bits a pixel in memory, as Windows counts
}

bool ScreenMode(SDL_DisplayMode* mode) {
    if (!sdl::StartVideo()) return false;
    if (modeSet) {
        *mode = modeInForce;
        return true;
    }
    return SDL_GetCurrentDisplayMode(0, mode) == 0;
}

// Windows counts screen positions from the primary display's top-left corner; SDL from the
// desktop's, on which the primary display (SDL's first) may lie anywhere.
SDL_Point PrimaryOrigin() {
    SDL_Rect bounds = {0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &bounds);
    return {bounds.x, bounds.y};
}

void FillMode(DEVMODEA* record, const SDL_DisplayMode& mode) {
    std::memset(record, 0, sizeof *record);
    const char* name = SDL_GetDisplayName(0);
    if (name) SDL_strlcpy(reinterpret_cast<char*>(record->dmDeviceName), name, sizeof record->dmDeviceName);
    record->dmSpecVersion = 0x0401;
    record->dmSize = sizeof *record;
    record->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    record->dmBitsPerPel = static_cast<DWORD>(ModeBits(mode.format));
    record->dmPelsWidth = static_cast<DWORD>(mode.w);
    record->dmPelsHeight = static_cast<DWORD>(mode.h);
    record->dmDisplayFrequency = static_cast<DWORD>(mode.refresh_rate);
}

// ---- Input --------------------------------------------------------------------------------------

// Input for `window`, or lost when no window of ours may take it (then only the key state moves).
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG record = {window, message, wParam, lParam, GetTickCount(), screenPointer};
    BYTE modifiers = core::HeldModifiers(keys);
    if (!window || window->disabled || !core::Post(&queue, record, modifiers, false))
        core::TakeKeyState(&keys, record, modifiers);
}

int VirtualKey(const SDL_Keysym& key) {
    // The digit row is '0' to '9' on every layout, whatever its keys print; letters follow the
    // layout, and where it has no Latin letters, their place on the keyboard.
    if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_9) return '1' + (key.scancode - SDL_SCANCODE_1);
    if (key.scancode == SDL_SCANCODE_0) return '0';
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return 'A' + (key.sym - SDLK_a);
    if (key.sym > 0x7F && !(key.sym & SDLK_SCANCODE_MASK) && key.scancode >= SDL_SCANCODE_A &&
        key.scancode <= SDL_SCANCODE_Z)
        return 'A' + (key.scancode - SDL_SCANCODE_A);
    switch (key.sym) {
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_F1: return VK_F1;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        default: return 0;
    }
}

void TranslateKey(const SDL_KeyboardEvent& event) {
    int key = VirtualKey(event.keysym);
    if (!key) return;
    bool down = event.type == SDL_KEYDOWN;
    core::KeyArrives(&keys, key, down);
    HWND window = WindowOfId(event.windowID);
    if (down && event.repeat && queue.length > 0) {
        // Auto-repeat while the program is busy counts up the waiting key-down, as Windows does.
        MSG& last = queue.entries[queue.length - 1].message;
        if (last.hwnd == window && last.message == WM_KEYDOWN && last.wParam == static_cast<WPARAM>(key) &&
            LOWORD(last.lParam) < 0xFFFF) {
            ++last.lParam;
            return;
        }
    }
    PostInput(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key),
              core::KeyFlags(down, !down || event.repeat));
}

void TranslateMouse(Uint32 windowId, UINT message, int x, int y) {
    HWND window = WindowOfId(windowId);
    if (window) {
        int left = 0, top = 0;
        SDL_GetWindowPosition(window->sdl, &left, &top);
        SDL_Point origin = PrimaryOrigin();
        screenPointer = {left - origin.x + x, top - origin.y + y};
    }
    // The program takes one message a frame, and a pointer that replayed a backlog would trail
    // behind the hand.
    if (message == WM_MOUSEMOVE) core::DropMouseMove(&queue);
    WPARAM wParam = mouseButtons | (keys.down[VK_SHIFT] ? MK_SHIFT : 0) | (keys.down[VK_CONTROL] ? MK_CONTROL : 0);
    PostInput(window, message, wParam, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

WPARAM ButtonBits(Uint32 sdlState) {
    return ((sdlState & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0) | ((sdlState & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0);
}

void TranslateEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: TranslateKey(event.key); break;
        case SDL_MOUSEMOTION:
            mouseButtons = ButtonBits(event.motion.state);
            TranslateMouse(event.motion.windowID, WM_MOUSEMOVE, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool left = event.button.button == SDL_BUTTON_LEFT;
            if (!left && event.button.button != SDL_BUTTON_RIGHT) break;
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            WPARAM bit = left ? MK_LBUTTON : MK_RBUTTON;
            mouseButtons = down ? (mouseButtons | bit) : (mouseButtons & ~bit);
            UINT message = left ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP) : (down ? WM_RBUTTONDOWN : WM_RBUTTONUP);
            TranslateMouse(event.button.windowID, message, event.button.x, event.button.y);
            break;
        }
        case SDL_WINDOWEVENT: {
            HWND window = WindowOfId(event.window.windowID);
            if (!window) break;
            // Uncovered, the surface still holds the last picture (black before the first): it is
            // shown again, so that nothing of what covered it stays. A new size (a mode change) gives
            // the window a new, empty surface: the program is asked to paint it, with one WM_PAINT
            // waiting at most, as on Windows.
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED) sdl::ShowAgain(window);
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && window->presented &&
                core::Find(queue, window, WM_PAINT, WM_PAINT) < 0)
                core::Post(&queue, {window, WM_PAINT, 0, 0, GetTickCount(), screenPointer}, core::HeldModifiers(keys),
                           false);
            break;
        }
        default: break;  // SDL_QUIT and close requests included: the class asks for no Close
    }
}

// Drivers with no screen behind them: a viewer would run blind on them, with no key reaching it.
bool Blind(const char* driver) {
    return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
           std::strcmp(driver, "evdev") == 0;
}

// When no display server answers, SDL falls back on the blind drivers. So, unless SDL_VIDEODRIVER
// names drivers, only those with a screen behind them are tried, and the reasons of all that fail
// are SDL's error; a blind driver that SDL_VIDEODRIVER names is refused like a missing display.
bool OpenVideo() {
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!Blind(driver)) return true;
        SDL_SetError("the video driver %s has no screen", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    char reasons[512] = "";
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (Blind(name)) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        if (reasons[0]) SDL_strlcat(reasons, ", ", sizeof reasons);
        SDL_strlcat(reasons, SDL_GetError(), sizeof reasons);
    }
    SDL_SetError("%s", reasons[0] ? reasons : "no video driver");
    return false;
}

}  // namespace

// ---- What the other files of the backend share --------------------------------------------------

namespace sdl {

bool StartVideo() {
    static int state = 0;  // 0: not tried, 1: running, −1: no display
    if (state == 0) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The Save dialog takes the keyboard: that must not minimise the full-screen window.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        state = OpenVideo() ? 1 : -1;
        if (state == 1) SDL_StopTextInput();  // keys only, no text events
        // On X11 a window's surface is cheapest shown as it is, through shared memory; SDL would
        // otherwise upload it to a renderer's texture each time, which costs several times as
        // much where the renderer is software GL. (Wayland has no such path: SDL's default.)
        if (state == 1 && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            OpenPaletteScreen();
        }
    }
    return state == 1;
}

void DrainEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) TranslateEvent(event);
}

SDL_Window* SdlWindowOf(HWND window) {
    HWND live = LiveWindow(window);
    return live ? live->sdl : nullptr;
}

HWND LiveWindow(HWND window) { return LiveSlot(windows, window); }

HWND TopWindow() {
    HWND top = nullptr;
    for (HWND__& window : windows)
        if (window.used && (SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_SHOWN)) top = &window;
    return top;
}

int ScreenBits() {
    SDL_DisplayMode mode;
    return ScreenMode(&mode) ? ModeBits(mode.format) : 0;
}

void BeginModal(HWND owner) {
    HWND live = LiveSlot(windows, owner);
    if (live) live->disabled = true;
}

void EndModal(HWND owner) {
    HWND live = LiveSlot(windows, owner);
    if (live) live->disabled = false;
    // As on Windows, the program's window gets the keyboard back when the box goes.
    HWND back = live ? live : TopWindow();
    if (back) Activate(back);
}

char* Utf8FromAnsi(const char* text) {
    if (!text) return nullptr;
    char* utf8 = static_cast<char*>(SDL_malloc(3 * std::strlen(text) + 1));
    if (utf8) core::Utf8FromAnsi(text, utf8);
    return utf8;
}

}  // namespace sdl

// ---- Classes and windows ------------------------------------------------------------------------

namespace {

HINSTANCE OwnInstance(HINSTANCE instance) { return instance ? instance : GetModuleHandleA(nullptr); }

core::WindowClass* FindClass(const char* name, HINSTANCE instance) {
    return core::FindClass(&classTable, name, OwnInstance(instance));
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    return core::AddClass(&classTable, windowClass, windowClass ? OwnInstance(windowClass->hInstance) : nullptr);
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    core::WindowClass* windowClass = FindClass(className, instance);
    if (!windowClass) return FALSE;
    int index = core::ClassIndex(classTable, windowClass);
    for (HWND__& window : windows)
        if (window.used && window.classIndex == index) return FALSE;  // still in use
    windowClass->used = false;
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE instance, void*) {
    SDL_DisplayMode screen;
    if (!ScreenMode(&screen)) return nullptr;
    core::WindowClass* windowClass = FindClass(className, instance);
    if (!windowClass) return nullptr;
    HWND window = NewSlot(windows);
    if (!window) return nullptr;

    bool captioned = core::Captioned(style);
    bool fullScreen = !captioned && x <= 0 && y <= 0 && x + width >= screen.w && y + height >= screen.h;
    Uint32 flags = SDL_WINDOW_HIDDEN;  // shown after WM_CREATE, as Windows does
    if (!captioned) flags |= SDL_WINDOW_BORDERLESS;
    if (fullScreen) flags |= modeSet ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
    core::Area client = core::ClientArea(style, {x, y, width, height});
    x = client.x, y = client.y, width = client.width, height = client.height;
    SDL_Point origin = PrimaryOrigin();
    x = fullScreen ? static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)) : x + origin.x;
    y = fullScreen ? static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)) : y + origin.y;
    char* title = sdl::Utf8FromAnsi(windowName ? windowName : "");
    window->sdl = SDL_CreateWindow(title ? title : "", x, y, SDL_max(width, 1), SDL_max(height, 1), flags);
    SDL_free(title);
    if (!window->sdl) {
        window->used = false;
        return nullptr;
    }
    if (fullScreen && modeSet) SDL_SetWindowDisplayMode(window->sdl, &modeInForce);
    window->sdlId = SDL_GetWindowID(window->sdl);
    window->classIndex = core::ClassIndex(classTable, windowClass);
    window->procedure = windowClass->procedure;
    window->captioned = captioned;
    window->fullScreen = fullScreen;
    if (windowClass->cursor) SetCursor(windowClass->cursor);

    if (window->procedure(window, WM_CREATE, 0, 0) == -1) {  // the procedure refused the window
        DestroyWindow(window);
        return nullptr;
    }
    if (style & WS_VISIBLE) SDL_ShowWindow(window->sdl);
    return window;
}

BOOL DestroyWindow(HWND window) {
    HWND live = LiveSlot(windows, window);
    if (!live) return FALSE;
    live->procedure(live, WM_DESTROY, 0, 0);
    SDL_DestroyWindow(live->sdl);
    core::ForgetWindow(&queue, live);
    sdl::ForgetWindowDcs(live);
    live->used = false;
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    HWND live = LiveSlot(windows, window);
    if (!live) return FALSE;
    Uint32 flags = SDL_GetWindowFlags(live->sdl);
    if (command == SW_HIDE) {
        SDL_HideWindow(live->sdl);
    } else {
        SDL_ShowWindow(live->sdl);
        if (flags & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(live->sdl);
    }
    return (flags & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
}

HWND SetActiveWindow(HWND window) {
    HWND live = LiveSlot(windows, window);
    if (!live) return nullptr;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    HWND previous = focus ? WindowOfId(SDL_GetWindowID(focus)) : nullptr;
    Activate(live);
    return previous;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    HWND live = LiveSlot(windows, window);
    if (!live) return FALSE;
    core::Area client = core::ClientArea(live->captioned ? WS_CAPTION : 0, {x, y, width, height});
    if (!(flags & SWP_NOSIZE)) SDL_SetWindowSize(live->sdl, SDL_max(client.width, 1), SDL_max(client.height, 1));
    SDL_Point origin = PrimaryOrigin();
    SDL_SetWindowPosition(live->sdl, origin.x + client.x, origin.y + client.y);
    return TRUE;
}

// Nothing that Windows does by default matters here: no Close, no system menu, no painting.
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    if (instance) return nullptr;  // the program has no cursors of its own
    std::uintptr_t id = reinterpret_cast<std::uintptr_t>(name);
    HCURSOR cursor = id == IDC_ARROW_ID ? &arrowCursor : id == IDC_WAIT_ID ? &waitCursor : nullptr;
    if (!cursor || !sdl::StartVideo()) return nullptr;
    if (!cursor->sdl) cursor->sdl = SDL_CreateSystemCursor(cursor->id);
    return cursor->sdl ? cursor : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentCursor;
    if (cursor != &arrowCursor && cursor != &waitCursor) cursor = nullptr;
    if (cursor && cursor->sdl) {
        SDL_SetCursor(cursor->sdl);  // defines it on our windows and flushes it to the server at once
        SDL_ShowCursor(SDL_ENABLE);
    } else if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    currentCursor = cursor;
    return previous;
}

int GetSystemMetrics(int index) {
    // Only the screen's size needs the display.
    SDL_DisplayMode screen = {};
    if ((index == SM_CXSCREEN || index == SM_CYSCREEN) && !ScreenMode(&screen)) return 0;
    return core::SystemMetric(index, screen.w, screen.h);
}

// ---- Messages and input -------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (window && !LiveSlot(windows, window)) return FALSE;
    sdl::DrainEvents();
    return core::Take(&queue, &keys, message, window, filterMin, filterMax, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message || (window && !LiveSlot(windows, window)) || !sdl::StartVideo()) return -1;
    for (;;) {
        sdl::DrainEvents();
        if (core::Take(&queue, &keys, message, window, filterMin, filterMax, true))
            return message->message == WM_QUIT ? 0 : 1;
        SDL_WaitEvent(nullptr);
    }
}

// No character messages are made (the program reads keys, not text); key messages count as
// translated, as on Windows.
BOOL TranslateMessage(const MSG* message) { return message && core::IsKeyMessage(message->message) ? TRUE : FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
    HWND window = message ? LiveSlot(windows, message->hwnd) : nullptr;
    return window ? window->procedure(window, message->message, message->wParam, message->lParam) : 0;
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    sdl::DrainEvents();
    return core::AsyncKeyState(&keys, virtualKey);
}

SHORT GetKeyState(int virtualKey) { return core::MessageKeyState(keys, virtualKey); }

// ---- Display modes ------------------------------------------------------------------------------

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode) {
    if (deviceName || !mode) return FALSE;  // one display: the current one
    SDL_DisplayMode found;
    if (modeNumber == ENUM_CURRENT_SETTINGS) {
        if (!ScreenMode(&found)) return FALSE;
    } else {
        if (!sdl::StartVideo() || modeNumber >= static_cast<DWORD>(SDL_max(SDL_GetNumDisplayModes(0), 0)) ||
            SDL_GetDisplayMode(0, static_cast<int>(modeNumber), &found) != 0)
            return FALSE;
    }
    FillMode(mode, found);
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    SDL_DisplayMode current;
    if (!ScreenMode(&current)) return DISP_CHANGE_FAILED;
    if (!mode) {
        modeSet = false;
        for (HWND__& window : windows)
            if (window.used && window.fullScreen) SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return DISP_CHANGE_SUCCESSFUL;
    }
    // The fields that the record does not name keep the values in force.
    DWORD fields = mode->dmFields;
    int width = (fields & DM_PELSWIDTH) ? static_cast<int>(mode->dmPelsWidth) : current.w;
    int height = (fields & DM_PELSHEIGHT) ? static_cast<int>(mode->dmPelsHeight) : current.h;
    int bits = (fields & DM_BITSPERPEL) ? static_cast<int>(mode->dmBitsPerPel) : ModeBits(current.format);
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode candidate;
        if (SDL_GetDisplayMode(0, i, &candidate) != 0) continue;
        if (candidate.w != width || candidate.h != height || ModeBits(candidate.format) != bits) continue;
        if ((fields & DM_DISPLAYFREQUENCY) && candidate.refresh_rate != static_cast<int>(mode->dmDisplayFrequency))
            continue;
        for (HWND__& window : windows)
            if (window.used && window.fullScreen &&
                (SDL_SetWindowDisplayMode(window.sdl, &candidate) != 0 ||
                 SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN) != 0))
                return DISP_CHANGE_FAILED;
        modeSet = true;
        modeInForce = candidate;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

}  // namespace platform
