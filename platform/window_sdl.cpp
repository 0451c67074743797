// window_sdl.cpp — the window system of platform.h on SDL2, for Linux desktops (X11 or Wayland).
//
// For: the Linux viewer and its real-window tests. Depends on: SDL2 (video, events), the kernel
// backend (GetTickCount, GetModuleHandleA); the Save dialog and the message box are dialogs_gtk.cpp.
//
// A window is an SDL window: a popup that covers the screen is a full-screen window, a smaller
// popup a borderless window where asked, a captioned window a decorated one whose client area is
// what Windows would leave inside its frame. Drawing goes to the window's SDL surface (on X11 the
// window's own framebuffer, through shared memory): a 32-bit picture is copied as it is, other
// depths are converted as their layout says; what is uncovered is shown again from the surface,
// and WM_PAINT asks the program to draw only when the surface is lost. SDL's events are read into
// our own message queue and key state on every call that looks at input; mouse moves are
// coalesced into one pending WM_MOUSEMOVE at the latest position, so the pointer that the program
// reads never lags behind a backlog. Handles name slots of fixed tables, so a stale or foreign
// handle is refused instead of followed. Drivers without a screen (dummy, offscreen) count as no
// display.
//
// Does not: post WM_CHAR, WM_SYSKEYDOWN, focus or activation messages (the program handles none;
// Alt arrives as VK_MENU); close windows on the window manager's request (every window is treated
// as its class's CS_NOCLOSE asks); change the z-order for SetWindowPos; fill the scan-code bits of
// key messages; make DIB sections on file mappings, palettes of more than 256 entries, or blits
// other than SRCCOPY from a memory DC to a window. A display mode set with ChangeDisplaySettingsA
// reaches the screen through the full-screen window, as SDL changes modes only for one.
#include "platform/window_sdl.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

// The handles are the backend's to define: each is a slot of a table below.
struct HWND__ {
    bool used;
    SDL_Window* sdl;
    Uint32 sdlId;
    int classIndex;
    WNDPROC procedure;
    bool captioned;   // positions and sizes are of the frame around the SDL window
    bool fullScreen;  // a popup covering the screen
    bool disabled;    // the owner of a modal box or dialog takes no input
    bool presented;   // its surface holds a picture worth repainting when exposed
};

struct HPALETTE__ {
    bool used;
    int selections;  // device contexts holding it
    WORD count;
    PALETTEENTRY entries[256];
};

struct HBITMAP__ {
    bool used;
    int selections;
    LONG width;
    LONG height;
    LONG stride;
    WORD bitsPixel;
    bool topDown;   // the first row in memory is the top row
    Uint32 format;  // SDL's name of the pixel layout; 8 bits are indices into `colours`
    BYTE* pixels;
    RGBQUAD colours[256];
};

struct HDC__ {
    bool used;
    bool memory;
    HWND window;  // of a window DC: the window drawn on; null for the screen or a window gone
    HBITMAP bitmap;
    HPALETTE palette;
};

struct HCURSOR__ {
    SDL_SystemCursor id;
    SDL_Cursor* sdl;
};

namespace {

constexpr int MAX_CLASSES = 8;
constexpr int MAX_WINDOWS = 8;
constexpr int MAX_DCS = 32;
constexpr int MAX_BITMAPS = 32;
constexpr int MAX_PALETTES = 16;
constexpr int QUEUE_SIZE = 1024;

// The frame that Windows draws around the client area of a captioned window, as the program
// measures it with GetSystemMetrics: an edge and one more pixel on every side, the caption on top.
constexpr int EDGE = 2;
constexpr int CAPTION = 19;
constexpr int FRAME = EDGE + 1;

struct WindowClass {
    bool used;
    char name[256];
    HINSTANCE instance;
    WNDPROC procedure;
    HCURSOR cursor;
};

// Which modifiers were down when a message was queued: the key state that GetKeyState reports
// while that message is handled.
constexpr BYTE HELD_SHIFT = 1;
constexpr BYTE HELD_CONTROL = 2;
constexpr BYTE HELD_MENU = 4;

struct QueuedMessage {
    MSG message;
    BYTE modifiers;
};

WindowClass classes[MAX_CLASSES];
HWND__ windows[MAX_WINDOWS];
HDC__ dcs[MAX_DCS];
HBITMAP__ bitmaps[MAX_BITMAPS];
HPALETTE__ palettes[MAX_PALETTES];

// What a memory DC holds before anything is selected into it, as on Windows: a 1 × 1 monochrome
// bitmap and the default palette. Selecting them back frees the program's objects for deletion.
HBITMAP__ stockBitmap = {true, 0, 1, 1, 2, 1, true, SDL_PIXELFORMAT_INDEX8, nullptr, {}};
HPALETTE__ stockPalette = {true, 0, 0, {}};

QueuedMessage queue[QUEUE_SIZE];
int queueLength;

bool keyDown[256];         // as input arrives
bool keyPressed[256];      // pressed since the last GetAsyncKeyState of that key
bool messageKeyDown[256];  // as of the messages taken from the queue
WPARAM mouseButtons;       // MK_LBUTTON, MK_RBUTTON as input arrives
POINT screenPointer;

bool modeSet;  // a mode of ChangeDisplaySettingsA is in force
SDL_DisplayMode modeInForce;

HCURSOR__ arrowCursor = {SDL_SYSTEM_CURSOR_ARROW, nullptr};
HCURSOR__ waitCursor = {SDL_SYSTEM_CURSOR_WAIT, nullptr};
HCURSOR currentCursor;

template <typename T, int N>
T* Live(T (&table)[N], const void* handle) {
    if (!handle) return nullptr;
    for (T& slot : table)
        if (&slot == handle && slot.used) return &slot;
    return nullptr;
}

template <typename T, int N>
T* NewSlot(T (&table)[N]) {
    for (T& slot : table)
        if (!slot.used) {
            slot = T{};
            slot.used = true;
            return &slot;
        }
    return nullptr;
}

HBITMAP LiveBitmap(const void* handle) { return handle == &stockBitmap ? &stockBitmap : Live(bitmaps, handle); }
HPALETTE LivePalette(const void* handle) { return handle == &stockPalette ? &stockPalette : Live(palettes, handle); }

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

int ScreenBits() {
    SDL_DisplayMode mode;
    return ScreenMode(&mode) ? ModeBits(mode.format) : 0;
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

BYTE HeldModifiers() {
    return static_cast<BYTE>((keyDown[VK_SHIFT] ? HELD_SHIFT : 0) | (keyDown[VK_CONTROL] ? HELD_CONTROL : 0) |
                             (keyDown[VK_MENU] ? HELD_MENU : 0));
}

bool IsKeyDownMessage(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool IsKeyUpMessage(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }

// The key state that GetKeyState reports moves on as key messages are taken, or lost.
void TakeKeyState(const MSG& message, BYTE modifiers) {
    messageKeyDown[VK_SHIFT] = modifiers & HELD_SHIFT;
    messageKeyDown[VK_CONTROL] = modifiers & HELD_CONTROL;
    messageKeyDown[VK_MENU] = modifiers & HELD_MENU;
    if (IsKeyDownMessage(message.message)) messageKeyDown[message.wParam & 0xFF] = true;
    if (IsKeyUpMessage(message.message)) messageKeyDown[message.wParam & 0xFF] = false;
}

void RemoveAt(int index) {
    std::memmove(&queue[index], &queue[index + 1], static_cast<size_t>(queueLength - index - 1) * sizeof queue[0]);
    --queueLength;
}

// Input for `window`, or lost when no window of ours may take it (then only the key state moves).
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG record = {window, message, wParam, lParam, GetTickCount(), screenPointer};
    if (!window || window->disabled || queueLength == QUEUE_SIZE) {
        TakeKeyState(record, HeldModifiers());
        return;
    }
    queue[queueLength++] = {record, HeldModifiers()};
}

// One WM_PAINT waits for a window at most, as on Windows.
void PostPaint(HWND window) {
    for (int i = 0; i < queueLength; ++i)
        if (queue[i].message.hwnd == window && queue[i].message.message == WM_PAINT) return;
    if (queueLength < QUEUE_SIZE)
        queue[queueLength++] = {{window, WM_PAINT, 0, 0, GetTickCount(), screenPointer}, HeldModifiers()};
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
    keyDown[key] = down;
    if (down) keyPressed[key] = true;
    HWND window = WindowOfId(event.windowID);
    if (down && event.repeat && queueLength > 0) {
        // Auto-repeat while the program is busy counts up the waiting key-down, as Windows does.
        MSG& last = queue[queueLength - 1].message;
        if (last.hwnd == window && last.message == WM_KEYDOWN && last.wParam == static_cast<WPARAM>(key) &&
            LOWORD(last.lParam) < 0xFFFF) {
            ++last.lParam;
            return;
        }
    }
    // lParam: repeat count 1; bit 30 the key was down before; bit 31 it is being released.
    DWORD flags = down ? (event.repeat ? 0x40000001u : 0x00000001u) : 0xC0000001u;
    PostInput(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(flags));
}

void TranslateMouse(Uint32 windowId, UINT message, int x, int y) {
    HWND window = WindowOfId(windowId);
    if (window) {
        int left = 0, top = 0;
        SDL_GetWindowPosition(window->sdl, &left, &top);
        SDL_Point origin = PrimaryOrigin();
        screenPointer = {left - origin.x + x, top - origin.y + y};
    }
    if (message == WM_MOUSEMOVE) {
        // At most one move waits in the queue, and it is the latest: the program takes one message
        // a frame, and a pointer that replays a backlog would trail behind the hand.
        for (int i = 0; i < queueLength; ++i)
            if (queue[i].message.message == WM_MOUSEMOVE) {
                RemoveAt(i);
                break;
            }
    }
    WPARAM wParam = mouseButtons | (keyDown[VK_SHIFT] ? MK_SHIFT : 0) | (keyDown[VK_CONTROL] ? MK_CONTROL : 0);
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
        if (!window || !window->presented) break;
        // Uncovered, the surface still holds the last picture: it is shown again. A new size (a
        // mode change) gives the window a new, empty surface: the program is asked to paint it.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) SDL_UpdateWindowSurface(window->sdl);
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) PostPaint(window);
        break;
    }
    default: break;  // SDL_QUIT and close requests included: the class asks for no Close
    }
}

int FindMessage(HWND window, UINT filterMin, UINT filterMax) {
    for (int i = 0; i < queueLength; ++i) {
        const MSG& message = queue[i].message;
        if (window && message.hwnd != window) continue;
        if ((filterMin || filterMax) && (message.message < filterMin || message.message > filterMax)) continue;
        return i;
    }
    return -1;
}

bool TakeMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    int index = FindMessage(window, filterMin, filterMax);
    if (index < 0) return false;
    if (message) *message = queue[index].message;
    if (remove) {
        TakeKeyState(queue[index].message, queue[index].modifiers);
        RemoveAt(index);
    }
    return true;
}

void ForgetWindowMessages(HWND window) {
    for (int i = queueLength - 1; i >= 0; --i)
        if (queue[i].message.hwnd == window) RemoveAt(i);
}

// ---- Drawing ------------------------------------------------------------------------------------

// A picture to draw from: rows `stride` bytes apart, top row first or last.
struct Picture {
    const BYTE* bits;
    ptrdiff_t stride;
    int width;
    int height;
    bool topDown;
    Uint32 format;
    const RGBQUAD* colours;  // 8 bits a pixel: the colour of each index
    int colourCount;
};

Uint32 Xrgb(const RGBQUAD& colour) {
    return (static_cast<Uint32>(colour.rgbRed) << 16) | (static_cast<Uint32>(colour.rgbGreen) << 8) | colour.rgbBlue;
}

const BYTE* PictureRow(const Picture& picture, int row) {
    int stored = picture.topDown ? row : picture.height - 1 - row;
    return picture.bits + stored * picture.stride;
}

// Copies the rectangle at (sourceX, sourceY) of the picture, rows counted from its top, to
// (x, y) of the window's client area, cut to both. The rows drawn; −1 when the window has no
// surface to draw on.
int Draw(HWND window, int x, int y, int width, int height, const Picture& picture, int sourceX, int sourceY) {
    SDL_Surface* target = SDL_GetWindowSurface(window->sdl);
    if (!target) return -1;
    if (sourceX < 0) x -= sourceX, width += sourceX, sourceX = 0;
    if (sourceY < 0) y -= sourceY, height += sourceY, sourceY = 0;
    if (x < 0) sourceX -= x, width += x, x = 0;
    if (y < 0) sourceY -= y, height += y, y = 0;
    width = SDL_min(width, SDL_min(picture.width - sourceX, target->w - x));
    height = SDL_min(height, SDL_min(picture.height - sourceY, target->h - y));
    if (width <= 0 || height <= 0) return 0;

    Uint32 targetFormat = target->format->format;
    int targetBytes = target->format->BytesPerPixel;
    BYTE* out = static_cast<BYTE*>(target->pixels) + y * target->pitch + x * targetBytes;
    if (SDL_BYTESPERPIXEL(picture.format) == 1) {
        Uint32 lookup[256] = {};
        for (int i = 0; i < picture.colourCount; ++i) lookup[i] = Xrgb(picture.colours[i]);
        Uint32 chunk[256];
        for (int row = 0; row < height; ++row) {
            const BYTE* in = PictureRow(picture, sourceY + row) + sourceX;
            BYTE* rowOut = out + row * target->pitch;
            for (int done = 0; done < width; done += 256) {
                int count = SDL_min(256, width - done);
                for (int i = 0; i < count; ++i) chunk[i] = lookup[in[done + i]];
                SDL_ConvertPixels(count, 1, SDL_PIXELFORMAT_XRGB8888, chunk, count * 4, targetFormat,
                                  rowOut + done * targetBytes, target->pitch);
            }
        }
    } else {
        int bytes = SDL_BYTESPERPIXEL(picture.format);
        if (picture.topDown) {
            // The common case, a 32-bit picture on a 32-bit screen, is a copy of each row.
            SDL_ConvertPixels(width, height, picture.format, PictureRow(picture, sourceY) + sourceX * bytes,
                              static_cast<int>(picture.stride), targetFormat, out, target->pitch);
        } else {
            for (int row = 0; row < height; ++row)
                SDL_ConvertPixels(width, 1, picture.format, PictureRow(picture, sourceY + row) + sourceX * bytes,
                                  static_cast<int>(picture.stride), targetFormat, out + row * target->pitch,
                                  target->pitch);
        }
    }
    SDL_Rect rectangle = {x, y, width, height};
    SDL_UpdateWindowSurfaceRects(window->sdl, &rectangle, 1);
    window->presented = true;
    return height;
}

// The SDL layout of a DIB of `bits` bits a pixel; 0 for depths we do not draw.
Uint32 DibFormat(int bits) {
    switch (bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 16: return SDL_PIXELFORMAT_XRGB1555;
    case 24: return SDL_PIXELFORMAT_BGR24;
    case 32: return SDL_PIXELFORMAT_XRGB8888;
    default: return 0;
    }
}

// Checks a DIB header of ours to draw or allocate: uncompressed, one plane, a depth we draw.
bool UsableDib(const BITMAPINFO* info, UINT usage) {
    if (!info || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth > 0 && header.biHeight != 0 &&
           header.biHeight != INT32_MIN && header.biPlanes == 1 && header.biCompression == BI_RGB &&
           DibFormat(header.biBitCount) != 0 &&
           static_cast<std::int64_t>(header.biWidth) * header.biBitCount / 8 < 0x7FFFFFF0;  // rows fit an int
}

LONG DibStride(LONG width, int bits) {
    return static_cast<LONG>((static_cast<std::int64_t>(width) * bits + 31) / 32 * 4);
}

const RGBQUAD* DibColours(const BITMAPINFO* info, int* count) {
    const BITMAPINFOHEADER& header = info->bmiHeader;
    *count = header.biBitCount != 8 ? 0 : (header.biClrUsed == 0 || header.biClrUsed > 256) ? 256 : header.biClrUsed;
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + header.biSize);
}

HWND DrawableWindow(HDC dc) {
    HDC__* context = Live(dcs, dc);
    return context && !context->memory ? Live(windows, context->window) : nullptr;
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
        if (state == 1 && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    return state == 1;
}

void DrainEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) TranslateEvent(event);
}

SDL_Window* SdlWindowOf(HWND window) {
    HWND live = Live(windows, window);
    return live ? live->sdl : nullptr;
}

HWND TopWindow() {
    HWND top = nullptr;
    for (HWND__& window : windows)
        if (window.used && (SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_SHOWN)) top = &window;
    return top;
}

void BeginModal(HWND owner) {
    HWND live = Live(windows, owner);
    if (live) live->disabled = true;
}

void EndModal(HWND owner) {
    HWND live = Live(windows, owner);
    if (live) live->disabled = false;
    // As on Windows, the program's window gets the keyboard back when the box goes.
    HWND back = live ? live : TopWindow();
    if (back) Activate(back);
}

char* Utf8FromAnsi(const char* text) {
    // Windows-1252 is Latin-1 but for 0x80 to 0x9F; the five codes it leaves free stay C1 controls.
    static const Uint16 high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    char* utf8 = static_cast<char*>(SDL_malloc(3 * length + 1));
    if (!utf8) return nullptr;
    char* out = utf8;
    for (const unsigned char* in = reinterpret_cast<const unsigned char*>(text); *in; ++in) {
        unsigned code = (*in >= 0x80 && *in < 0xA0) ? high[*in - 0x80] : *in;
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    *out = '\0';
    return utf8;
}

}  // namespace sdl

// ---- Classes and windows ------------------------------------------------------------------------

namespace {

HINSTANCE OwnInstance(HINSTANCE instance) { return instance ? instance : GetModuleHandleA(nullptr); }

WindowClass* FindClass(const char* name, HINSTANCE instance) {
    if (!name) return nullptr;
    for (WindowClass& windowClass : classes)
        if (windowClass.used && windowClass.instance == OwnInstance(instance) &&
            SDL_strcasecmp(windowClass.name, name) == 0)
            return &windowClass;
    return nullptr;
}

}  // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    if (std::strlen(windowClass->lpszClassName) >= sizeof classes[0].name) return 0;
    if (FindClass(windowClass->lpszClassName, windowClass->hInstance)) return 0;
    WindowClass* slot = NewSlot(classes);
    if (!slot) return 0;
    SDL_strlcpy(slot->name, windowClass->lpszClassName, sizeof slot->name);
    slot->instance = OwnInstance(windowClass->hInstance);
    slot->procedure = windowClass->lpfnWndProc;
    slot->cursor = windowClass->hCursor;
    return static_cast<ATOM>(0xC000 + (slot - classes));
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    WindowClass* windowClass = FindClass(className, instance);
    if (!windowClass) return FALSE;
    for (HWND__& window : windows)
        if (window.used && window.classIndex == windowClass - classes) return FALSE;  // still in use
    windowClass->used = false;
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE instance, void*) {
    SDL_DisplayMode screen;
    if (!ScreenMode(&screen)) return nullptr;
    WindowClass* windowClass = FindClass(className, instance);
    if (!windowClass) return nullptr;
    HWND window = NewSlot(windows);
    if (!window) return nullptr;

    bool captioned = (style & WS_CAPTION) == WS_CAPTION;
    bool fullScreen = !captioned && x <= 0 && y <= 0 && x + width >= screen.w && y + height >= screen.h;
    Uint32 flags = SDL_WINDOW_HIDDEN;  // shown after WM_CREATE, as Windows does
    if (!captioned) flags |= SDL_WINDOW_BORDERLESS;
    if (fullScreen) flags |= modeSet ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (exStyle & WS_EX_TOOLWINDOW) flags |= SDL_WINDOW_SKIP_TASKBAR;
    if (captioned) {
        x += FRAME;
        y += FRAME + CAPTION;
        width -= 2 * FRAME;
        height -= 2 * FRAME + CAPTION;
    }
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
    window->classIndex = static_cast<int>(windowClass - classes);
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
    HWND live = Live(windows, window);
    if (!live) return FALSE;
    live->procedure(live, WM_DESTROY, 0, 0);
    SDL_DestroyWindow(live->sdl);
    ForgetWindowMessages(live);
    for (HDC__& dc : dcs)
        if (dc.used && dc.window == live) dc.window = nullptr;
    live->used = false;
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    HWND live = Live(windows, window);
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
    HWND live = Live(windows, window);
    if (!live) return nullptr;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    HWND previous = focus ? WindowOfId(SDL_GetWindowID(focus)) : nullptr;
    Activate(live);
    return previous;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    HWND live = Live(windows, window);
    if (!live) return FALSE;
    int frameX = live->captioned ? FRAME : 0;
    int frameY = live->captioned ? FRAME + CAPTION : 0;
    if (!(flags & SWP_NOSIZE))
        SDL_SetWindowSize(live->sdl, SDL_max(width - 2 * frameX, 1), SDL_max(height - frameX - frameY, 1));
    SDL_Point origin = PrimaryOrigin();
    SDL_SetWindowPosition(live->sdl, origin.x + x + frameX, origin.y + y + frameY);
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
    SDL_DisplayMode screen;
    switch (index) {
    case SM_CXSCREEN: return ScreenMode(&screen) ? screen.w : 0;
    case SM_CYSCREEN: return ScreenMode(&screen) ? screen.h : 0;
    case SM_CYCAPTION: return CAPTION;
    case SM_CXEDGE:
    case SM_CYEDGE: return EDGE;
    default: return 0;
    }
}

// ---- Messages and input -------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (window && !Live(windows, window)) return FALSE;
    sdl::DrainEvents();
    return TakeMessage(message, window, filterMin, filterMax, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (!message || (window && !Live(windows, window)) || !sdl::StartVideo()) return -1;
    for (;;) {
        sdl::DrainEvents();
        if (TakeMessage(message, window, filterMin, filterMax, true)) return message->message == WM_QUIT ? 0 : 1;
        SDL_WaitEvent(nullptr);
    }
}

// No character messages are made (the program reads keys, not text); key messages count as
// translated, as on Windows.
BOOL TranslateMessage(const MSG* message) {
    return message && (IsKeyDownMessage(message->message) || IsKeyUpMessage(message->message)) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
    HWND window = message ? Live(windows, message->hwnd) : nullptr;
    return window ? window->procedure(window, message->message, message->wParam, message->lParam) : 0;
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    sdl::DrainEvents();
    int state = (keyDown[virtualKey] ? 0x8000 : 0) | (keyPressed[virtualKey] ? 1 : 0);
    keyPressed[virtualKey] = false;
    return static_cast<SHORT>(state);
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    return static_cast<SHORT>(messageKeyDown[virtualKey] ? 0x8000 : 0);
}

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

// ---- Device contexts, palettes, bitmaps ---------------------------------------------------------

HDC GetDC(HWND window) {
    if (window && !Live(windows, window)) return nullptr;
    HDC dc = NewSlot(dcs);
    if (!dc) return nullptr;
    dc->window = window;
    dc->palette = &stockPalette;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    HDC__* context = Live(dcs, dc);
    if (!context || context->memory) return 0;
    --context->palette->selections;
    context->used = false;
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!Live(dcs, dc)) return 0;
    return index == BITSPIXEL ? ScreenBits() : 0;
}

HDC CreateCompatibleDC(HDC dc) {
    if (dc && !Live(dcs, dc)) return nullptr;
    HDC memory = NewSlot(dcs);
    if (!memory) return nullptr;
    memory->memory = true;
    memory->bitmap = &stockBitmap;
    memory->palette = &stockPalette;
    return memory;
}

BOOL DeleteDC(HDC dc) {
    HDC__* context = Live(dcs, dc);
    if (!context || !context->memory) return FALSE;  // a window's DC goes back with ReleaseDC
    --context->bitmap->selections;
    --context->palette->selections;
    context->used = false;
    return TRUE;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    if (!palette || palette->palNumEntries == 0 || palette->palNumEntries > 256) return nullptr;
    HPALETTE created = NewSlot(palettes);
    if (!created) return nullptr;
    created->count = palette->palNumEntries;
    std::memcpy(created->entries, palette->palPalEntry, palette->palNumEntries * sizeof(PALETTEENTRY));
    return created;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    HDC__* context = Live(dcs, dc);
    HPALETTE selected = LivePalette(palette);
    if (!context || !selected) return nullptr;
    HPALETTE previous = context->palette;
    --previous->selections;
    ++selected->selections;
    context->palette = selected;
    return previous;
}

// Every entry of the palette shows as it is: the screen has no palette of its own.
UINT RealizePalette(HDC dc) {
    HDC__* context = Live(dcs, dc);
    return context ? context->palette->count : 0;
}

namespace {

// A bitmap of zeroed pixels in the layout of a DIB of `bitsPixel` bits; null when none can be had.
HBITMAP NewBitmap(LONG width, LONG height, LONG stride, int bitsPixel, bool topDown) {
    HBITMAP bitmap = NewSlot(bitmaps);
    if (!bitmap) return nullptr;
    bitmap->pixels = static_cast<BYTE*>(SDL_calloc(static_cast<size_t>(height), static_cast<size_t>(stride)));
    if (!bitmap->pixels) {
        bitmap->used = false;
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->stride = stride;
    bitmap->bitsPixel = static_cast<WORD>(bitsPixel);
    bitmap->topDown = topDown;
    bitmap->format = DibFormat(bitsPixel);
    return bitmap;
}

}  // namespace

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if ((dc && !Live(dcs, dc)) || section || !UsableDib(info, usage)) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    HBITMAP bitmap = NewBitmap(header.biWidth, height, DibStride(header.biWidth, header.biBitCount),
                               header.biBitCount, header.biHeight < 0);
    if (!bitmap) return nullptr;
    int colours = 0;
    const RGBQUAD* table = DibColours(info, &colours);
    std::memcpy(bitmap->colours, table, static_cast<size_t>(colours) * sizeof(RGBQUAD));
    if (bits) *bits = bitmap->pixels;
    return bitmap;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    HDC__* context = Live(dcs, dc);
    int bits = ScreenBits();
    if (!context || width <= 0 || height <= 0 || !DibFormat(bits)) return nullptr;
    // A bitmap of the screen's depth in the layout of a DIB of that depth, top row first, rows
    // rounded to 2 bytes as Windows rounds device bitmaps; its description carries the address.
    LONG stride = static_cast<LONG>((static_cast<std::int64_t>(width) * bits + 15) / 16 * 2);
    HBITMAP bitmap = NewBitmap(width, height, stride, bits, true);
    if (!bitmap) return nullptr;
    // On an 8-bit screen the indices mean the colours of the palette that the DC holds.
    for (int i = 0; i < context->palette->count; ++i) {
        const PALETTEENTRY& entry = context->palette->entries[i];
        bitmap->colours[i] = {entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
    return bitmap;
}

int GetObjectA(HGDIOBJ object, int size, void* description) {
    HBITMAP bitmap = LiveBitmap(object);
    if (!bitmap) return 0;
    if (!description) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP record = {0, bitmap->width, bitmap->height, bitmap->stride, 1, bitmap->bitsPixel, bitmap->pixels};
    std::memcpy(description, &record, sizeof record);
    return sizeof(BITMAP);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    HDC__* context = Live(dcs, dc);
    HBITMAP bitmap = LiveBitmap(object);
    // Bitmaps go into memory DCs, one DC at a time; palettes go in with SelectPalette.
    if (!context || !context->memory || !bitmap) return nullptr;
    if (bitmap != &stockBitmap && bitmap->selections > 0 && context->bitmap != bitmap) return nullptr;
    HBITMAP previous = context->bitmap;
    --previous->selections;
    ++bitmap->selections;
    context->bitmap = bitmap;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == &stockBitmap || object == &stockPalette) return TRUE;
    if (HBITMAP bitmap = Live(bitmaps, object)) {
        if (bitmap->selections > 0) return FALSE;  // still selected into a DC
        SDL_free(bitmap->pixels);
        bitmap->used = false;
        return TRUE;
    }
    if (HPALETTE palette = Live(palettes, object)) {
        if (palette->selections > 0) return FALSE;
        palette->used = false;
        return TRUE;
    }
    return FALSE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation) {
    HWND window = DrawableWindow(destination);
    HDC__* memory = Live(dcs, source);
    if (!window || !memory || !memory->memory || memory->bitmap == &stockBitmap || operation != SRCCOPY) return FALSE;
    const HBITMAP__& bitmap = *memory->bitmap;
    Picture picture = {bitmap.pixels, bitmap.stride, bitmap.width, bitmap.height, bitmap.topDown,
                       bitmap.format, bitmap.colours, 256};
    return Draw(window, x, y, width, height, picture, sourceX, sourceY) >= 0 ? TRUE : FALSE;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    HWND window = DrawableWindow(dc);
    if (!window || !bits || !UsableDib(info, usage) || scanLines == 0) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    bool topDown = header.biHeight < 0;
    LONG imageHeight = topDown ? -header.biHeight : header.biHeight;
    if (startScan >= static_cast<UINT>(imageHeight)) return 0;
    // `bits` holds scan lines startScan to startScan + scanLines − 1, counted from the top of a
    // top-down picture and from the bottom of a bottom-up one, whose source origin is its
    // lower-left corner.
    int lines = static_cast<int>(SDL_min(scanLines, static_cast<UINT>(imageHeight) - startScan));
    int rows = static_cast<int>(SDL_min(height, 0x7FFFFFFFu));
    int top = topDown ? sourceY - static_cast<int>(startScan)
                      : static_cast<int>(startScan) + lines - sourceY - rows;
    int colours = 0;
    const RGBQUAD* table = DibColours(info, &colours);
    Picture picture = {static_cast<const BYTE*>(bits), DibStride(header.biWidth, header.biBitCount),
                       static_cast<int>(header.biWidth), lines, topDown, DibFormat(header.biBitCount), table, colours};
    int drawn = Draw(window, x, y, static_cast<int>(SDL_min(width, 0x7FFFFFFFu)), rows, picture, sourceX, top);
    return drawn > 0 ? drawn : 0;
}

}  // namespace platform
