// window_sdl.cpp — the device of the window system on SDL2, for Linux desktops (X11 or Wayland):
// the screen and its modes, windows, input events, cursors.
//
// For: the Linux viewer and its real-window tests. Implements the hooks of core/device.h, over
// which core/window_calls.cpp answers the calls (classes, window records, the queue, key state,
// dispatch). Depends on: SDL2 (video, events), the core.
// Drawing is drawing_sdl.cpp, the Save dialog and the message box dialogs_gtk.cpp.
//
// A window is an SDL window: a popup that covers the screen is a full-screen window, a smaller
// popup a borderless window where asked, a captioned window a decorated one whose client area is
// what Windows would leave inside its frame. SDL's events are read into the message queue and key
// state on every call that looks at input; mouse moves are coalesced into one pending
// WM_MOUSEMOVE at the latest position, so the pointer that the program reads never lags behind a
// backlog. What is uncovered of a window is shown again from its surface; WM_PAINT asks the
// program to draw only when the surface is lost. Drivers without a screen (dummy, offscreen)
// count as no display.
//
// Does not: post WM_SYSKEYDOWN (Alt arrives as VK_MENU); close windows on the window manager's request (every
// window is treated as its class's CS_NOCLOSE asks); change the z-order for SetWindowPos; fill the
// scan-code bits of key messages. A display mode set with ChangeDisplaySettingsA reaches the
// screen through the full-screen window, as SDL changes modes only for one.
#include "platform/sdl/window_sdl.h"

#include <cmath>
#include <cstring>

#include "platform/core/device.h"
#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

struct HCURSOR__ {
    SDL_SystemCursor id;
    SDL_Cursor* sdl;
};

namespace {

DeviceWindow deviceWindows[core::MAX_WINDOWS];

bool modeSet;  // a mode of ChangeDisplaySettingsA is in force
SDL_DisplayMode modeInForce;

HCURSOR__ arrowCursor = {SDL_SYSTEM_CURSOR_ARROW, nullptr};
HCURSOR__ waitCursor = {SDL_SYSTEM_CURSOR_WAIT, nullptr};
HWND WindowOfId(Uint32 id) {
    for (int i = 0; i < core::MAX_WINDOWS; ++i)
        if (HWND window = core::WindowAt(i); window && window->device->sdlId == id) return window;
    return nullptr;
}

void Activate(HWND window) {
    SDL_RaiseWindow(window->device->sdl);
    // Without a window manager nobody answers the raise with the keyboard: take it ourselves.
    SDL_SetWindowInputFocus(window->device->sdl);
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
    core::FillMode(record, mode.w, mode.h, ModeBits(mode.format), mode.refresh_rate, SDL_GetDisplayName(0));
}

// ---- Input --------------------------------------------------------------------------------------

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
        case SDLK_HOME: return VK_HOME;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_PLUS:
        case SDLK_EQUALS: return VK_OEM_PLUS;  // the key of + on most layouts
        case SDLK_MINUS: return VK_OEM_MINUS;
        case SDLK_KP_PLUS: return VK_ADD;
        case SDLK_KP_MINUS: return VK_SUBTRACT;
        case SDLK_KP_0: return VK_NUMPAD0;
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
    if (key) core::KeyInput(WindowOfId(event.windowID), key, event.type == SDL_KEYDOWN, event.repeat != 0);
}

// Where (x, y) of the window lies on the screen; where the pointer was last seen on one of our
// windows when the event names none.
POINT ScreenPoint(HWND window, int x, int y) {
    static POINT screen;
    if (window) {
        int left = 0, top = 0;
        SDL_GetWindowPosition(window->device->sdl, &left, &top);
        SDL_Point origin = PrimaryOrigin();
        screen = {left - origin.x + x, top - origin.y + y};
    }
    return screen;
}

void TranslateMouse(Uint32 windowId, UINT message, int x, int y) {
    HWND window = WindowOfId(windowId);
    core::PointerInput(window, message, x, y, ScreenPoint(window, x, y));
}

// SDL gives the wheel in notches, fractions of one from fine wheels and trackpads.
void TranslateWheel(const SDL_MouseWheelEvent& event) {
    HWND window = WindowOfId(event.windowID);
    float notches = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.preciseY : event.preciseY;
    int distance = static_cast<int>(std::lround(notches * WHEEL_DELTA));
    if (distance != 0) core::WheelInput(window, distance, ScreenPoint(window, event.mouseX, event.mouseY));
}

WPARAM ButtonBits(Uint32 sdlState) {
    return ((sdlState & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0) | ((sdlState & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0) |
           ((sdlState & SDL_BUTTON_MMASK) ? MK_MBUTTON : 0);
}

UINT ButtonMessage(Uint8 button, bool down) {
    switch (button) {
        case SDL_BUTTON_LEFT: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        case SDL_BUTTON_RIGHT: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        case SDL_BUTTON_MIDDLE: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        default: return 0;
    }
}

void TranslateEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: TranslateKey(event.key); break;
        case SDL_MOUSEMOTION:
            core::PointerButtons(ButtonBits(event.motion.state));
            TranslateMouse(event.motion.windowID, WM_MOUSEMOVE, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            UINT message = ButtonMessage(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
            if (message != 0) TranslateMouse(event.button.windowID, message, event.button.x, event.button.y);
            break;
        }
        case SDL_MOUSEWHEEL: TranslateWheel(event.wheel); break;
        case SDL_WINDOWEVENT: {
            HWND window = WindowOfId(event.window.windowID);
            if (!window) break;
            // Uncovered, the surface still holds the last picture (black before the first): it is
            // shown again, so that nothing of what covered it stays. A new size (a mode change) gives
            // the window a new, empty surface: the program is asked to paint it, with one WM_PAINT
            // waiting at most, as on Windows.
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED) sdl::ShowAgain(window);
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && window->device->presented)
                core::AskToPaint(window);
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
        // On X11 a window's picture is cheapest shown as it is, through shared memory; SDL would
        // otherwise upload it to a renderer's texture each time, which costs several times as
        // much where the renderer is software GL. Our own shared images do so without waiting
        // for the server, unless the user asked SDL for acceleration. (Wayland has no such
        // path: SDL's default.)
        if (state == 1 && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            if (!OpenPaletteScreen() && !SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE))
                OpenSharedImages();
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
    HWND live = core::LiveWindow(window);
    return live ? live->device->sdl : nullptr;
}

HWND TopWindow() {
    HWND top = nullptr;
    for (int i = 0; i < core::MAX_WINDOWS; ++i)
        if (HWND window = core::WindowAt(i); window && (SDL_GetWindowFlags(window->device->sdl) & SDL_WINDOW_SHOWN))
            top = window;
    return top;
}

int ScreenBits() {
    SDL_DisplayMode mode;
    return ScreenMode(&mode) ? ModeBits(mode.format) : 0;
}

void BeginModal(HWND owner) { core::SetDisabled(owner, true); }

void EndModal(HWND owner) {
    HWND live = core::LiveWindow(owner);
    core::SetDisabled(live, false);
    // As on Windows, the program's window gets the keyboard back when the box goes.
    HWND back = live ? live : TopWindow();
    if (back) Activate(back);
}

char* Utf8FromAnsi(const char* text) { return core::Utf8Copy(text, SDL_malloc); }

}  // namespace sdl

// ---- The hooks of the shared calls --------------------------------------------------------------

namespace device {

bool Screen(int* width, int* height, int* bitsPerPixel) {
    SDL_DisplayMode mode;
    if (!ScreenMode(&mode)) return false;
    *width = mode.w, *height = mode.h, *bitsPerPixel = ModeBits(mode.format);
    return true;
}

bool CreateWindow(HWND window, DWORD exStyle, core::Area frame, const char* title) {
    SDL_DisplayMode screen;
    if (!ScreenMode(&screen)) return false;
    bool captioned = core::Captioned(window->style);
    bool fullScreen = !captioned && frame.x <= 0 && frame.y <= 0 && frame.x + frame.width >= screen.w &&
                      frame.y + frame.height >= screen.h;
    Uint32 flags = SDL_WINDOW_HIDDEN;  // shown after WM_CREATE, as Windows does
    if (!captioned) flags |= SDL_WINDOW_BORDERLESS;
    if (fullScreen) flags |= modeSet ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
    core::Area client = core::ClientArea(window->style, frame);
    SDL_Point origin = PrimaryOrigin();
    int x = fullScreen ? static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)) : client.x + origin.x;
    int y = fullScreen ? static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0)) : client.y + origin.y;
    char* utf8 = sdl::Utf8FromAnsi(title);
    SDL_Window* made =
        SDL_CreateWindow(utf8 ? utf8 : "", x, y, SDL_max(client.width, 1), SDL_max(client.height, 1), flags);
    SDL_free(utf8);
    if (!made) return false;
    if (fullScreen && modeSet) SDL_SetWindowDisplayMode(made, &modeInForce);
    window->device = &deviceWindows[core::WindowIndex(window)];
    *window->device = {made, SDL_GetWindowID(made), captioned, fullScreen, false};
    return true;
}

void DestroyWindow(HWND window) {
    sdl::ForgetWindowDcs(window);  // while the window is there for the server's last copies
    SDL_DestroyWindow(window->device->sdl);
    *window->device = {};
}

BOOL ShowWindow(HWND window, int command) {
    SDL_Window* shown = window->device->sdl;
    Uint32 flags = SDL_GetWindowFlags(shown);
    if (command == SW_HIDE) {
        SDL_HideWindow(shown);
    } else {
        SDL_ShowWindow(shown);
        if (flags & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(shown);
    }
    return (flags & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
}

HWND SetActiveWindow(HWND window) {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    HWND previous = focus ? WindowOfId(SDL_GetWindowID(focus)) : nullptr;
    Activate(window);
    return previous;
}

BOOL SetWindowPos(HWND window, core::Area frame, UINT flags) {
    core::Area client = core::ClientArea(window->device->captioned ? WS_CAPTION : 0, frame);
    SDL_Window* moved = window->device->sdl;
    if (!(flags & SWP_NOSIZE)) SDL_SetWindowSize(moved, SDL_max(client.width, 1), SDL_max(client.height, 1));
    SDL_Point origin = PrimaryOrigin();
    SDL_SetWindowPosition(moved, origin.x + client.x, origin.y + client.y);
    return TRUE;
}

void Input() { sdl::DrainEvents(); }

bool WaitForInput() { return sdl::StartVideo() && SDL_WaitEvent(nullptr) == 1; }

HCURSOR LoadCursor(std::uintptr_t id) {
    HCURSOR cursor = id == IDC_ARROW_ID ? &arrowCursor : id == IDC_WAIT_ID ? &waitCursor : nullptr;
    if (!cursor || !sdl::StartVideo()) return nullptr;
    if (!cursor->sdl) cursor->sdl = SDL_CreateSystemCursor(cursor->id);
    return cursor->sdl ? cursor : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (cursor != &arrowCursor && cursor != &waitCursor) cursor = nullptr;
    if (cursor && cursor->sdl) {
        SDL_SetCursor(cursor->sdl);  // defines it on our windows and flushes it to the server at once
        SDL_ShowCursor(SDL_ENABLE);
    } else if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_ShowCursor(SDL_DISABLE);
    }
    return cursor;
}

BOOL DisplayMode(DWORD modeNumber, DEVMODEA* mode) {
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

LONG ChangeDisplayMode(DEVMODEA* mode) {
    SDL_DisplayMode current;
    if (!ScreenMode(&current)) return DISP_CHANGE_FAILED;
    if (!mode) {
        modeSet = false;
        for (const DeviceWindow& window : deviceWindows)
            if (window.sdl && window.fullScreen) SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return DISP_CHANGE_SUCCESSFUL;
    }
    DEVMODEA inForce;
    FillMode(&inForce, current);
    DEVMODEA wanted = core::AskedMode(*mode, inForce);
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode candidate;
        if (SDL_GetDisplayMode(0, i, &candidate) != 0) continue;
        if (candidate.w != static_cast<int>(wanted.dmPelsWidth) ||
            candidate.h != static_cast<int>(wanted.dmPelsHeight) ||
            ModeBits(candidate.format) != static_cast<int>(wanted.dmBitsPerPel))
            continue;
        if ((wanted.dmFields & DM_DISPLAYFREQUENCY) &&
            candidate.refresh_rate != static_cast<int>(wanted.dmDisplayFrequency))
            continue;
        for (const DeviceWindow& window : deviceWindows)
            if (window.sdl && window.fullScreen &&
                (SDL_SetWindowDisplayMode(window.sdl, &candidate) != 0 ||
                 SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN) != 0))
                return DISP_CHANGE_FAILED;
        modeSet = true;
        modeInForce = candidate;
        return DISP_CHANGE_SUCCESSFUL;
    }
    return DISP_CHANGE_BADMODE;
}

}  // namespace device

}  // namespace platform
