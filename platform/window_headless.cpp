// window_headless.cpp — the window system of platform.h as a virtual desktop held in memory.
//
// For: tests, through the controls of headless.h, whose top comment tells what the desktop does
// with each call. Depends on: platform.h, headless.h and the C++ library. Does not: show
// anything, wait for anything, or guard its state against other threads.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <unordered_map>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/window_core.h"

namespace platform {

namespace {

// Handles carry their kind in their high bits and are never handed out twice in a process, so a
// handle that is no longer alive is always recognised, even after a reset.
enum HandleKind : std::uintptr_t {
    // The kinds start at 1, so a handle made from them is never null, and the kind alone keeps two
    // objects with the same serial apart. The first window of a process, if nothing was made
    // before it, is (1 << 24) | 1 = 0x1000001.
    WINDOW_HANDLE = 1,
    DC_HANDLE,
    PALETTE_HANDLE,
    BITMAP_HANDLE,
    STOCK_HANDLE,
    CURSOR_HANDLE,
};
// The serial has the low 24 bits to itself. Handle() joins kind and serial with a plain OR, so a
// serial is taken to stay below 1 << 24; a larger one would run into the kind.
constexpr int HANDLE_SHIFT = 24;
constexpr std::uintptr_t Handle(HandleKind kind, std::uintptr_t serial) { return (kind << HANDLE_SHIFT) | serial; }
// What a memory device context holds before anything is selected into it.
constexpr std::uintptr_t STOCK_BITMAP = Handle(STOCK_HANDLE, 1);
// The stock handles have fixed serials and are in none of the desktop's tables: LiveBitmap finds
// nothing for STOCK_BITMAP, and SelectPalette, SelectObject and DeleteObject have to test for them
// by value.
constexpr std::uintptr_t STOCK_PALETTE = Handle(STOCK_HANDLE, 2);
// Kept outside Desktop on purpose: HeadlessReset replaces the whole desktop, and a counter inside
// it would start again and give new objects the handles of old ones.
std::uintptr_t nextSerial = 1;

constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;
// One GiB of pixels. Both bitmap makers compare stride * height, worked out in 64 bits, with this
// before they allocate, so an absurd size is answered with a null handle and not with a failed
// allocation.
constexpr std::size_t LARGEST_BITMAP = std::size_t{1} << 30;

struct Colour {
    BYTE red;
    BYTE green;
    BYTE blue;
};

// What a test sees of a window (alive while it is in the desktop's table), its procedure and the
// slot of its class.
struct Window : HeadlessWindow {
    // Copied from the class when the window is created; Send and DispatchMessageA call this copy
    // and do not look the class up again.
    WNDPROC procedure;
    // Lets UnregisterClassA find the windows that still use a class, since a class with live
    // windows is not given up.
    int classIndex;
};

// The record behind an HDC. It names its window and objects by handle, not by pointer, so each use
// looks them up afresh, and a window or bitmap that has gone is noticed at that moment.
struct Dc {
    std::uintptr_t window;  // GetDC's window; 0 for the screen's and for memory device contexts
    bool memory;
    // STOCK_BITMAP or the handle of a live bitmap. For a live bitmap its selectedInto names this
    // context in turn; SelectObject and DeleteDC change both sides together, and DeleteObject
    // relies on that.
    std::uintptr_t bitmap;
    std::uintptr_t palette;
};

struct Bitmap {
    int width;
    int height;
    int bitsPerPixel;
    // Bytes from one row to the next in memory, padding included; BitmapCanvas turns it into a
    // signed step according to topDown.
    int stride;
    bool topDown;
    // True for CreateDIBSection, false for CreateCompatibleBitmap. GetObjectA gives the pixel
    // address of the first kind only, unless the test has asked for it with
    // HeadlessDescribeBitmapBits.
    bool dibSection;
    std::vector<BYTE> pixels;
    std::vector<RGBQUAD> colours;
    // The one device context that holds the bitmap, or 0. While it is set, SelectObject refuses
    // the bitmap to other contexts and DeleteObject refuses to delete it.
    std::uintptr_t selectedInto;
};

// The whole state of the virtual desktop, so that assigning a fresh one resets everything but the
// handle counter. The objects are held in std::map, whose elements do not move: a pointer from
// LiveWindow, LiveDc or LiveBitmap stays good while other objects come and go, until its own
// object is erased or the desktop is reset.
struct Desktop {
    HeadlessMode screen{};
    // The mode that ChangeDisplaySettingsA returns to when it is called without a record. Only
    // FreshDesktop and HeadlessSetScreen set it; a mode change by the program leaves it alone.
    HeadlessMode stored{};
    std::vector<BYTE> framebuffer;
    std::vector<RGBQUAD> screenPalette;
    std::vector<HeadlessMode> modes;
    HeadlessModeAnswer modeAnswer = HEADLESS_MODES_LISTED;
    // A set of HeadlessFailure bits. A bit stays in force for every later call of its kind until
    // HeadlessFail sets a new set or the desktop is reset.
    unsigned failures = 0;
    bool describeBits = false;
    core::ClassTable classes{};
    std::map<std::uintptr_t, Window> windows;
    std::map<std::uintptr_t, Dc> dcs;
    std::map<std::uintptr_t, std::vector<PALETTEENTRY>> palettes;
    std::map<std::uintptr_t, Bitmap> bitmaps;
    // Handle of the active window, 0 for none. Messages posted without a window go to it (see
    // Target).
    std::uintptr_t active = 0;
    core::MessageQueue queue{};
    core::KeyState keys{};
    POINT cursorPosition{};
    HCURSOR cursor = nullptr;
    std::function<void()> idleScript;
    HeadlessMessageBoxScript messageBoxScript;
    HeadlessSaveDialogScript saveDialogScript;
    std::vector<HeadlessCall> calls;
    std::vector<std::string> faults;
};

// Bytes per pixel in memory: depths up to 8 take one, 15 and 16 take (15 + 7) / 8 = 2 and (16 + 7)
// / 8 = 2, 24 takes 3 and 32 takes 4.
int BytesOf(int bitsPerPixel) { return bitsPerPixel <= 8 ? 1 : (bitsPerPixel + 7) / 8; }

// Changes the mode and the framebuffer together, as ScreenCanvas works out its rows from the mode
// and would run outside a framebuffer of another size. The rows have no padding, 1024 × 768 at 32
// bits being 3,145,728 bytes, and the old picture is cleared to zeros.
void SetScreenMode(Desktop& desktop, const HeadlessMode& mode) {
    desktop.screen = mode;
    desktop.framebuffer.assign(std::size_t{mode.width} * mode.height * BytesOf(static_cast<int>(mode.bitsPerPixel)), 0);
}

// The state each test starts from: a 1024 × 768 screen of 32 bits at 60 Hz, that mode as the only
// one listed, and a grey ramp as the screen's palette. The palette has 256 entries from the start,
// which RealizePalette and HeadlessScreenPaletteEntry count on when they index it.
Desktop FreshDesktop() {
    Desktop desktop;
    HeadlessMode mode{1024, 768, 32, 60};
    SetScreenMode(desktop, mode);
    desktop.stored = mode;
    desktop.modes = {mode};
    desktop.screenPalette.resize(256);
    for (int i = 0; i < 256; ++i) desktop.screenPalette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return desktop;
}

// The desktop is made at its first use, so the functions here can be called before or after any
// other static object of the program is set up.
Desktop& TheDesktop() {
    static Desktop desktop = FreshDesktop();
    return desktop;
}

// ---- Log and faults ----------------------------------------------------------------------------

std::size_t Log(HeadlessCallKind kind) {
    // Enters the call before it is carried out, so calls made from inside it, by a window
    // procedure for instance, come after it in the log. The caller gets an index and not a
    // reference, because those nested calls can make the vector grow and move its elements.
    TheDesktop().calls.push_back(HeadlessCall{});
    TheDesktop().calls.back().kind = kind;
    return TheDesktop().calls.size() - 1;
}

// The reference is good only until the next Log. Code that may run a window procedure or a script
// in between has to call At again.
HeadlessCall& At(std::size_t call) { return TheDesktop().calls[call]; }

// Writes the result into the log entry and hands it on, so that a function can end with `return
// Done(call, ...)` on each of its paths. Handles are stored as their integer value, everything
// else by a plain conversion.
template <class T>
T Done(std::size_t call, T result) {
    if constexpr (std::is_pointer_v<T>)
        At(call).result = reinterpret_cast<std::intptr_t>(result);
    else
        At(call).result = static_cast<std::intptr_t>(result);
    return result;
}

// Keeps the raw bytes of a record as the program passed it, so a test can look at it after the
// program has changed or freed its own.
void Copy(std::size_t call, const void* record, std::size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(record);
    At(call).data.assign(bytes, bytes + size);
}

// Notes a wrong use of the API by the program and carries on; the calling function gives its
// failure answer itself. The text is cut to 255 characters. Tests collect the notes with
// HeadlessTakeFaults.
void Fault(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    TheDesktop().faults.push_back(text);
}

bool Failing(HeadlessFailure failure) { return (TheDesktop().failures & failure) != 0; }

// ---- Handles -----------------------------------------------------------------------------------

std::uintptr_t Id(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

template <class H>
H As(std::uintptr_t id) {
    return reinterpret_cast<H>(id);
}

// Each call uses up one serial, whatever the kind, so the serials also show in which order objects
// of different kinds were made.
std::uintptr_t NewHandle(HandleKind kind) { return Handle(kind, nextSerial++); }

// Null for a handle that was never given out, has been destroyed, is of another kind or is 0. The
// functions below put each window handle from the program through this before they use it, and the
// two lookups after it do the same for contexts and bitmaps.
Window* LiveWindow(std::uintptr_t window) {
    auto found = TheDesktop().windows.find(window);
    return found == TheDesktop().windows.end() ? nullptr : &found->second;
}

Dc* LiveDc(std::uintptr_t dc) {
    auto found = TheDesktop().dcs.find(dc);
    return found == TheDesktop().dcs.end() ? nullptr : &found->second;
}

Bitmap* LiveBitmap(std::uintptr_t bitmap) {
    auto found = TheDesktop().bitmaps.find(bitmap);
    return found == TheDesktop().bitmaps.end() ? nullptr : &found->second;
}

std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// ---- Pixels ------------------------------------------------------------------------------------

// Rows of pixels of any depth, row 0 at `top`, the next `rowStep` bytes on (negative bottom-up).
struct Canvas {
    // Address of the picture's top row, which in a bottom-up bitmap is the last one in memory. A
    // canvas owns nothing: it points into the framebuffer, a bitmap or the caller's image, so it
    // is made for one operation and not kept across a mode change or a deletion.
    BYTE* top = nullptr;
    std::ptrdiff_t rowStep = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    // Used for one-byte pixels only; deeper pixels carry their colour themselves.
    const RGBQUAD* colours = nullptr;
    int colourCount = 0;
};

// A canvas seen through a device context: where the context's (0, 0) lies on it and what part of
// it the context may touch.
struct Device {
    // The origin and the clip rectangle are both in the canvas's own pixels, not relative to each
    // other. The right and bottom edges are exclusive, and the all-zero default therefore lets
    // nothing be drawn.
    Canvas canvas;
    int originX = 0;
    int originY = 0;
    int clipLeft = 0;
    int clipTop = 0;
    int clipRight = 0;
    int clipBottom = 0;
};

// Widens five bits to eight by repeating the top bits below, so that both ends are met exactly: 0
// gives 0, 31 gives 248 + 7 = 255, and 16 gives 128 + 4 = 132. Higher bits of the value are masked
// off, which lets ReadPixel pass a shifted pixel as it is.
BYTE Expand5(unsigned value) { return BYTE(((value & 31) << 3) | ((value & 31) >> 2)); }

// Does not check the coordinates; Transfer and HeadlessScreenColour do so first.
Colour ReadPixel(const Canvas& canvas, int x, int y) {
    const BYTE* pixel = canvas.top + y * canvas.rowStep + std::ptrdiff_t{x} * BytesOf(canvas.bitsPerPixel);
    switch (BytesOf(canvas.bitsPerPixel)) {
        case 1:
            // An index beyond the colour table reads as black instead of reading past the table's
            // end.
            if (*pixel < canvas.colourCount) {
                const RGBQUAD& entry = canvas.colours[*pixel];
                return Colour{entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
            }
            return Colour{0, 0, 0};
        case 2: {
            // Two-byte pixels are read as five bits each of red, green and blue from bit 14 down,
            // low byte first, for 15 and 16 bits alike; Put writes the same layout. Pure red is 31
            // << 10 = 0x7C00.
            unsigned value = pixel[0] | (pixel[1] << 8);
            return Colour{Expand5(value >> 10), Expand5(value >> 5), Expand5(value)};
        }
        default:
            // Three- and four-byte pixels start with blue, green, red; the fourth byte is not
            // looked at.
            return Colour{pixel[2], pixel[1], pixel[0]};
    }
}

// Least squared distance over red, green and blue. The comparison is strict, so of equal entries
// the lowest index wins and the result is the same at each run; an empty table gives 0.
BYTE NearestEntry(const Canvas& canvas, Colour colour) {
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < canvas.colourCount; ++i) {
        long red = long{canvas.colours[i].rgbRed} - colour.red;
        long green = long{canvas.colours[i].rgbGreen} - colour.green;
        long blue = long{canvas.colours[i].rgbBlue} - colour.blue;
        long distance = red * red + green * green + blue * blue;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return BYTE(best);
}

// Writes colours into a canvas; one-byte pixels take the nearest colour of its table, found once
// per colour and call.
struct PixelWriter {
    const Canvas& canvas;
    // Remembers the answers of NearestEntry, keyed by 0xRRGGBB. Without it each pixel would search
    // up to 256 entries. It holds for one colour table only, which is why Transfer makes a new
    // writer each time.
    std::unordered_map<DWORD, BYTE> nearest;

    void Put(int x, int y, Colour colour) {
        BYTE* pixel = canvas.top + y * canvas.rowStep + std::ptrdiff_t{x} * BytesOf(canvas.bitsPerPixel);
        switch (BytesOf(canvas.bitsPerPixel)) {
            case 1: {
                DWORD key = (DWORD{colour.red} << 16) | (DWORD{colour.green} << 8) | colour.blue;
                auto found = nearest.find(key);
                if (found == nearest.end()) found = nearest.emplace(key, NearestEntry(canvas, colour)).first;
                pixel[0] = found->second;
                break;
            }
            case 2: {
                unsigned value = ((colour.red >> 3) << 10) | ((colour.green >> 3) << 5) | (colour.blue >> 3);
                pixel[0] = BYTE(value);
                pixel[1] = BYTE(value >> 8);
                break;
            }
            case 3:
                pixel[0] = colour.blue;
                pixel[1] = colour.green;
                pixel[2] = colour.red;
                break;
            default:
                pixel[0] = colour.blue;
                pixel[1] = colour.green;
                pixel[2] = colour.red;
                pixel[3] = 0;
                break;
        }
    }
};

// Builds the view anew from the current mode, framebuffer and palette at each call, so that
// drawing after a mode change or RealizePalette meets the present state.
Canvas ScreenCanvas() {
    Desktop& desktop = TheDesktop();
    Canvas canvas;
    canvas.top = desktop.framebuffer.data();
    canvas.width = int(desktop.screen.width);
    canvas.height = int(desktop.screen.height);
    canvas.bitsPerPixel = int(desktop.screen.bitsPerPixel);
    canvas.rowStep = std::ptrdiff_t{canvas.width} * BytesOf(canvas.bitsPerPixel);
    canvas.colours = desktop.screenPalette.data();
    canvas.colourCount = int(desktop.screenPalette.size());
    return canvas;
}

Canvas BitmapCanvas(Bitmap& bitmap) {
    Canvas canvas;
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.bitsPerPixel = bitmap.bitsPerPixel;
    // A bottom-up bitmap has its top row last in memory. With 4 rows of 16 bytes the top row is at
    // 3 * 16 = 48 and the step is -16, so row 3 comes out at byte 0.
    canvas.top = bitmap.pixels.data() + (bitmap.topDown ? 0 : std::ptrdiff_t{bitmap.height - 1} * bitmap.stride);
    canvas.rowStep = bitmap.topDown ? bitmap.stride : -std::ptrdiff_t{bitmap.stride};
    canvas.colours = bitmap.colours.data();
    canvas.colourCount = int(bitmap.colours.size());
    return canvas;
}

Device WholeCanvas(const Canvas& canvas) {
    Device device;
    device.canvas = canvas;
    device.clipRight = canvas.width;
    device.clipBottom = canvas.height;
    return device;
}

// The drawing area of a window, in screen coordinates.
core::Area ClientArea(const Window& window) {
    return core::ClientArea(window.style, {window.x, window.y, window.width, window.height});
}

// What a device context draws on; false when it draws nowhere (a memory context holding only its
// stock bitmap, the context of a window that is hidden or gone).
bool DeviceOf(const Dc& dc, Device* device) {
    // Memory contexts are decided by their bitmap alone. The stock bitmap is not in the table, so
    // drawing into a context that nothing was selected into goes nowhere.
    if (dc.memory) {
        Bitmap* bitmap = LiveBitmap(dc.bitmap);
        if (bitmap == nullptr) return false;
        *device = WholeCanvas(BitmapCanvas(*bitmap));
        return true;
    }
    *device = WholeCanvas(ScreenCanvas());
    // GetDC(nullptr) gives the whole screen: origin 0, no clipping but the screen's edges.
    if (dc.window == 0) return true;
    Window* window = LiveWindow(dc.window);
    // Asked at each drawing call and not in GetDC, as a window can be hidden, moved or destroyed
    // while the program keeps its context.
    if (window == nullptr || !window->visible) return false;
    core::Area client = ClientArea(*window);
    device->originX = client.x;
    device->originY = client.y;
    // The origin stays where the window is, only the clip is cut to the screen. A drawing area at
    // x = -10 and 100 wide gets origin -10 and clip 0 to 90, so its column 10 falls on screen
    // column 0. Other windows on top do not clip it.
    device->clipLeft = std::max(client.x, 0);
    device->clipTop = std::max(client.y, 0);
    device->clipRight = std::min(client.x + client.width, device->canvas.width);
    device->clipBottom = std::min(client.y + client.height, device->canvas.height);
    return true;
}

bool Inside(const Device& device, int x, int y) {
    return x >= device.clipLeft && x < device.clipRight && y >= device.clipTop && y < device.clipBottom;
}

// Copies `width` × `height` pixels from (fromX, fromY) of `from` to (x, y) of `to`, both in the
// coordinates of their device contexts, converting each pixel; what lies outside either is left.
void Transfer(const Device& to, int x, int y, int width, int height, const Device& from, int fromX, int fromY) {
    // A negative width or height draws nothing; there is no mirroring.
    if (width <= 0 || height <= 0) return;
    struct Move {
        int x, y;
        Colour colour;
    };
    // Within one canvas everything is read before anything is written, as the areas may overlap.
    bool sameCanvas = from.canvas.top == to.canvas.top;
    // Filled only for a copy within one canvas. Otherwise each pixel is written as soon as it is
    // read, and the list stays empty.
    std::vector<Move> moves;
    PixelWriter writer{to.canvas, {}};
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            int sourceX = from.originX + fromX + column, sourceY = from.originY + fromY + row;
            int targetX = to.originX + x + column, targetY = to.originY + y + row;
            // Source and target are tested for each pixel, so a rectangle that hangs over an edge
            // of either is cut on the right side without any arithmetic on its corners.
            if (!Inside(from, sourceX, sourceY) || !Inside(to, targetX, targetY)) continue;
            Colour colour = ReadPixel(from.canvas, sourceX, sourceY);
            if (sameCanvas)
                moves.push_back(Move{targetX, targetY, colour});
            else
                writer.Put(targetX, targetY, colour);
        }
    for (const Move& move : moves) writer.Put(move.x, move.y, move.colour);
}

// ---- Messages ----------------------------------------------------------------------------------

LRESULT Send(std::uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls the window's procedure directly, past the queue, and logs it as a call of its own
    // kind. A window that is not alive gets nothing, leaves no log entry and answers 0, so the
    // functions below can send several messages in a row even if the first one destroyed the
    // window.
    Window* target = LiveWindow(window);
    if (target == nullptr) return 0;
    // Taken out before the call: the procedure may destroy its window, and `target` would then
    // point to an erased record.
    WNDPROC procedure = target->procedure;
    std::size_t call = Log(HEADLESS_SEND);
    At(call).window = As<HWND>(window);
    At(call).message = message;
    At(call).wParam = wParam;
    At(call).lParam = lParam;
    return Done(call, procedure(As<HWND>(window), message, wParam, lParam));
}

void Deactivate() {
    // The active window is cleared before the messages go out, so that a procedure which asks, or
    // which hides its window again, already finds it inactive and is not told a second time.
    std::uintptr_t old = TheDesktop().active;
    if (old == 0) return;
    TheDesktop().active = 0;
    Send(old, WM_ACTIVATE, WA_INACTIVE, 0);
    Send(old, WM_KILLFOCUS, 0, 0);
}

// Moves activation in the order the messages depend on: the old window hears of its loss while no
// window is active, then `active` is set, then the new window hears of its gain. Each side is
// given the other's handle, or 0 if there was none. A window that is active already gets no
// messages.
void Activate(std::uintptr_t window) {
    std::uintptr_t old = TheDesktop().active;
    if (old == window) return;
    if (old != 0) {
        TheDesktop().active = 0;
        Send(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(window));
        Send(old, WM_KILLFOCUS, window, 0);
    }
    TheDesktop().active = window;
    Send(window, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
    Send(window, WM_SETFOCUS, old, 0);
}

bool Take(MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    return core::Take(&TheDesktop().queue, &TheDesktop().keys, message, window, filterMin, filterMax, remove);
}

void Post(std::uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam, bool first) {
    // A window of 0 is let through: such a message belongs to no window, and DispatchMessageA
    // answers 0 for it.
    if (window != 0 && LiveWindow(window) == nullptr) {
        Fault("a message 0x%X was posted to window %#zx, which is not alive", message, std::size_t(window));
        return;
    }
    // The message carries the pointer's position at the moment of posting, so HeadlessPointer
    // moves the pointer first. The time is 0 throughout, which keeps runs alike.
    MSG posted{As<HWND>(window), message, wParam, lParam, 0, TheDesktop().cursorPosition};
    if (!core::Post(&TheDesktop().queue, posted, core::HeldModifiers(TheDesktop().keys), first))
        Fault("a message 0x%X was posted to a full queue of %d messages", message, core::QUEUE_SIZE);
}

// A null window means the active one, as for keys typed by a user; with no active window either
// the result is 0.
std::uintptr_t Target(HWND window) { return window != nullptr ? Id(window) : TheDesktop().active; }

void NoteMessage(std::size_t call, const MSG& message) {
    At(call).window = message.hwnd;
    At(call).message = message.message;
    At(call).wParam = message.wParam;
    At(call).lParam = message.lParam;
}

// On Windows the program would hang here. A test that hangs tells nothing, so the process is
// stopped with the log of calls on stderr.
[[noreturn]] void WaitForever() {
    std::fprintf(stderr,
                 "headless desktop: GetMessageA would wait forever: the queue is empty and the test's idle "
                 "script fed nothing.\nCalls so far:\n%s",
                 HeadlessDump().c_str());
    std::abort();
}

// The character TranslateMessage makes of a key-down; 0 for none.
WPARAM CharacterOf(WPARAM key) {
    // Shift and Ctrl are taken from the state that goes with the messages, not from the keys as
    // they are now: the program may read a key long after Shift was let go.
    const bool* down = TheDesktop().keys.messageDown;
    if (key >= 'A' && key <= 'Z') {
        // Ctrl with a letter makes a control character: 'C' is 0x43, less 0x40 gives 3. Ctrl is
        // looked at before Shift, so Ctrl+Shift+C gives 3 as well.
        if (down[VK_CONTROL]) return key - 0x40;
        // Key codes of letters are their capitals; adding 0x20 makes the small letter, 0x41 'A'
        // becoming 0x61 'a'. Caps Lock plays no part.
        return down[VK_SHIFT] ? key : key + 0x20;
    }
    // Shift is not applied to digits, as what it gives depends on the keyboard's layout.
    if (key >= '0' && key <= '9') return key;
    if (key == VK_SPACE) return ' ';
    if (key == VK_RETURN) return '\r';
    if (key == VK_ESCAPE) return 0x1B;
    return 0;
}

void SendKey(HWND window, int virtualKey, bool down) {
    core::KeyState& keys = TheDesktop().keys;
    // Key codes are one byte; higher bits are dropped before the code is used as an index.
    int key = virtualKey & 0xFF;
    bool wasDown = core::KeyArrives(&keys, key, down);
    // Alt itself, and keys pressed while Alt is down without Ctrl, arrive as system key messages.
    // Alt+Enter is thus WM_SYSKEYDOWN, which TranslateMessage makes no character of, while
    // Ctrl+Alt with a key stays an ordinary WM_KEYDOWN.
    bool system = key == VK_MENU || (keys.down[VK_MENU] && !keys.down[VK_CONTROL]);
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(Target(window), message, WPARAM(key), core::KeyFlags(down, wasDown), false);
}

// ---- Modes -------------------------------------------------------------------------------------

const HeadlessMode* ListedMode(DWORD width, DWORD height, DWORD bitsPerPixel, bool anyFrequency, DWORD frequency) {
    // The first match in list order wins, which matters when the frequency is left open: with the
    // same size listed at 60 and then at 75 Hz, the 60 Hz entry is taken. The pointer goes into
    // the desktop's list and is good until the list is replaced.
    for (const HeadlessMode& mode : TheDesktop().modes)
        if (mode.width == width && mode.height == height && mode.bitsPerPixel == bitsPerPixel &&
            (anyFrequency || mode.frequency == frequency))
            return &mode;
    return nullptr;
}

// Shows the null characters inside a text as \0. The Save dialog's filter is a list of strings
// divided by them and would otherwise spoil the line.
void AppendEscaped(std::string* out, const std::string& text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '\0')
            *out += "\\0";
        else if (c == '\n')
            *out += "\\n";
        else
            out->push_back(c);
    }
    out->push_back('"');
}

}  // namespace

// ---- Controls ----------------------------------------------------------------------------------

void HeadlessReset() { TheDesktop() = FreshDesktop(); }

// Sets up the screen as if the user had chosen this mode: it is in force and is also the one
// returned to later. The list of modes is not touched, so the program can ask for this mode by
// name only if HeadlessSetModes lists it.
void HeadlessSetScreen(int width, int height, int bitsPerPixel) {
    HeadlessMode mode{DWORD(width), DWORD(height), DWORD(bitsPerPixel), 60};
    SetScreenMode(TheDesktop(), mode);
    TheDesktop().stored = mode;
}

HeadlessMode HeadlessScreenMode() { return TheDesktop().screen; }

// The raw pixel value, its bytes put together lowest first: the palette index at 8 bits, the
// packed value at 16. HeadlessScreenColour gives the colour instead. Outside the screen both
// answer 0, which cannot be told from a black pixel.
DWORD HeadlessScreenPixel(int x, int y) {
    Canvas screen = ScreenCanvas();
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
    const BYTE* pixel = screen.top + y * screen.rowStep + std::ptrdiff_t{x} * BytesOf(screen.bitsPerPixel);
    DWORD value = 0;
    for (int i = BytesOf(screen.bitsPerPixel) - 1; i >= 0; --i) value = (value << 8) | pixel[i];
    return value;
}

DWORD HeadlessScreenColour(int x, int y) {
    Canvas screen = ScreenCanvas();
    if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
    Colour colour = ReadPixel(screen, x, y);
    return (DWORD{colour.red} << 16) | (DWORD{colour.green} << 8) | colour.blue;
}

PALETTEENTRY HeadlessScreenPaletteEntry(int index) {
    // The mask keeps the index within the 256 entries; 256 reads entry 0 again.
    const RGBQUAD& entry = TheDesktop().screenPalette[index & 0xFF];
    return PALETTEENTRY{entry.rgbRed, entry.rgbGreen, entry.rgbBlue, 0};
}

void HeadlessSetModes(const std::vector<HeadlessMode>& modes) { TheDesktop().modes = modes; }
void HeadlessSetModeAnswer(HeadlessModeAnswer answer) { TheDesktop().modeAnswer = answer; }
// Replaces the whole set: failures named in an earlier call and not in this one are off again, and
// 0 turns all off.
void HeadlessFail(unsigned failures) { TheDesktop().failures = failures; }
void HeadlessDescribeBitmapBits(bool carry) { TheDesktop().describeBits = carry; }

void HeadlessPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Post(Target(window), message, wParam, lParam, false);
}

void HeadlessPointer(HWND window, UINT message, int x, int y, WPARAM buttons) {
    std::uintptr_t target = Target(window);
    if (Window* found = LiveWindow(target)) {
        // x and y count from the drawing area's corner, as in the message itself, while the
        // pointer's position is kept in screen coordinates. With the area at (100, 50), a move to
        // (5, 5) puts the pointer at (105, 55).
        core::Area client = ClientArea(*found);
        TheDesktop().cursorPosition = POINT{client.x + x, client.y + y};
    }
    Post(target, message, buttons, MAKELPARAM(WORD(x), WORD(y)), false);
}

void HeadlessKeyDown(HWND window, int virtualKey) { SendKey(window, virtualKey, true); }
void HeadlessKeyUp(HWND window, int virtualKey) { SendKey(window, virtualKey, false); }

std::size_t HeadlessQueueLength() { return std::size_t(TheDesktop().queue.length); }

// Stands for the message loop that Windows runs inside a box or dialog. It ends as soon as the
// queue is empty, where Windows would wait for the user. Messages are taken straight from the
// queue, so the log shows TranslateMessage and DispatchMessageA but no PeekMessageA. Messages
// posted by the procedures meanwhile are dispatched too.
int HeadlessRunModalLoop() {
    int dispatched = 0;
    MSG message;
    while (Take(&message, nullptr, 0, 0, true)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        ++dispatched;
    }
    return dispatched;
}

void HeadlessSetIdleScript(std::function<void()> script) { TheDesktop().idleScript = std::move(script); }
void HeadlessSetMessageBoxScript(HeadlessMessageBoxScript script) { TheDesktop().messageBoxScript = std::move(script); }
void HeadlessSetSaveDialogScript(HeadlessSaveDialogScript script) { TheDesktop().saveDialogScript = std::move(script); }

// Gives a copy of the part of the record that tests may see, without the procedure and class slot.
// For a window that is not alive it is an empty record.
HeadlessWindow HeadlessWindowInfo(HWND window) {
    Window* found = LiveWindow(Id(window));
    if (found == nullptr) return HeadlessWindow{};
    return *found;
}

HWND HeadlessActiveWindow() { return As<HWND>(TheDesktop().active); }
HCURSOR HeadlessCursor() { return TheDesktop().cursor; }

WORD HeadlessCursorId(HCURSOR cursor) {
    std::uintptr_t id = Id(cursor);
    // Cursor handles hold the system's cursor number where others hold a serial, so it can be read
    // back from the handle. Null and handles of other kinds give 0.
    return (id >> HANDLE_SHIFT) == CURSOR_HANDLE ? WORD(id & 0xFFFF) : 0;
}

// Counts what the program has not given back yet; a test compares the numbers with zero after
// shutdown. Stock objects and cursors are in no table and do not count.
HeadlessLiveObjects HeadlessLive() {
    const Desktop& desktop = TheDesktop();
    int classes = 0;
    for (const core::WindowClass& windowClass : desktop.classes.classes) classes += windowClass.used;
    return HeadlessLiveObjects{int(desktop.windows.size()), int(desktop.dcs.size()), int(desktop.palettes.size()),
                               int(desktop.bitmaps.size()), classes};
}

// The log itself and not a copy: it goes on growing with later calls, so references to single
// entries should not be kept across them.
const std::vector<HeadlessCall>& HeadlessCalls() { return TheDesktop().calls; }

std::vector<HeadlessCall> HeadlessCallsOf(HeadlessCallKind kind) {
    std::vector<HeadlessCall> found;
    for (const HeadlessCall& call : TheDesktop().calls)
        if (call.kind == kind) found.push_back(call);
    return found;
}

std::size_t HeadlessCallCount(HeadlessCallKind kind) {
    std::size_t count = 0;
    for (const HeadlessCall& call : TheDesktop().calls) count += call.kind == kind;
    return count;
}

// The names stand in the order of HeadlessCallKind. The static_assert catches a missing or surplus
// name, but not two that are swapped, so a new kind goes to the same place in both lists.
const char* HeadlessCallName(HeadlessCallKind kind) {
    static const char* const names[] = {
        "RegisterClassExA",     "UnregisterClassA",      "CreateWindowExA",         "DestroyWindow",
        "ShowWindow",           "SetActiveWindow",       "SetWindowPos",            "DefWindowProcA",
        "(sent)",               "LoadCursorA",           "SetCursor",               "GetSystemMetrics",
        "PeekMessageA",         "GetMessageA",           "TranslateMessage",        "DispatchMessageA",
        "GetAsyncKeyState",     "GetKeyState",           "EnumDisplaySettingsA",    "ChangeDisplaySettingsA",
        "GetDC",                "ReleaseDC",             "GetDeviceCaps",           "CreateCompatibleDC",
        "DeleteDC",             "CreatePalette",         "SelectPalette",           "RealizePalette",
        "CreateDIBSection",     "CreateCompatibleBitmap", "GetObjectA",             "SelectObject",
        "DeleteObject",         "BitBlt",                "SetDIBitsToDevice",       "MessageBoxA",
        "GetSaveFileNameA",
    };
    static_assert(sizeof names / sizeof names[0] == HEADLESS_GET_SAVE_FILE_NAME + 1);
    return names[kind];
}

std::string HeadlessDump() {
    std::string out;
    char field[96];
    std::size_t number = 0;
    for (const HeadlessCall& call : TheDesktop().calls) {
        std::snprintf(field, sizeof field, "%4zu %s", number++, HeadlessCallName(call.kind));
        out += field;
        // Fields that are zero are left out, which keeps a line to what its call used. A zero
        // position or flag therefore does not show; the result at the end of the line is printed
        // in any case.
        auto hex = [&](const char* name, std::uintptr_t value) {
            if (value == 0) return;
            std::snprintf(field, sizeof field, " %s=%#zx", name, std::size_t(value));
            out += field;
        };
        auto number_ = [&](const char* name, long long value) {
            if (value == 0) return;
            std::snprintf(field, sizeof field, " %s=%lld", name, value);
            out += field;
        };
        hex("window", Id(call.window));
        hex("dc", Id(call.dc));
        hex("source", Id(call.sourceDc));
        hex("object", Id(call.object));
        hex("instance", Id(call.instance));
        hex("message", call.message);
        hex("wParam", call.wParam);
        hex("lParam", std::uintptr_t(call.lParam));
        number_("index", call.index);
        number_("x", call.x);
        number_("y", call.y);
        number_("width", call.width);
        number_("height", call.height);
        number_("sourceX", call.sourceX);
        number_("sourceY", call.sourceY);
        number_("startScan", call.startScan);
        number_("scanLines", call.scanLines);
        hex("flags", call.flags);
        hex("style", call.style);
        hex("exStyle", call.exStyle);
        hex("pointer", Id(call.pointer));
        const std::string* texts[] = {&call.className, &call.windowName, &call.deviceName, &call.text,       &call.caption,
                                      &call.fileName,  &call.initialFolder, &call.title,   &call.filter};
        for (const std::string* text : texts)
            if (!text->empty()) {
                out += ' ';
                AppendEscaped(&out, *text);
            }
        std::snprintf(field, sizeof field, " -> %#zx\n", std::size_t(call.result));
        out += field;
    }
    for (const std::string& fault : TheDesktop().faults) out += "fault: " + fault + "\n";
    return out;
}

// Hands over the notes and leaves the list empty, so each fault is reported to one taker only.
std::vector<std::string> HeadlessTakeFaults() {
    std::vector<std::string> faults;
    faults.swap(TheDesktop().faults);
    return faults;
}

// ---- Classes and windows -----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    std::size_t call = Log(HEADLESS_REGISTER_CLASS);
    if (windowClass == nullptr) return Done(call, ATOM{0});
    // The record is logged before the failure asked for by the test is applied, so a refused
    // registration can be examined as well.
    Copy(call, windowClass, sizeof *windowClass);
    At(call).className = TextOf(windowClass->lpszClassName);
    At(call).flags = windowClass->style;
    At(call).instance = windowClass->hInstance;
    if (Failing(HEADLESS_FAIL_REGISTER_CLASS)) return Done(call, ATOM{0});
    return Done(call, core::AddClass(&TheDesktop().classes, windowClass, windowClass->hInstance));
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    std::size_t call = Log(HEADLESS_UNREGISTER_CLASS);
    At(call).className = TextOf(className);
    At(call).instance = instance;
    core::WindowClass* found = core::FindClass(&TheDesktop().classes, className, instance);
    if (found != nullptr) {
        // Refused while a window of the class lives, as on Windows. The windows are compared by
        // class slot, since two instances may have classes of the same name.
        for (const auto& [handle, window] : TheDesktop().windows)
            if (window.classIndex == core::ClassIndex(TheDesktop().classes, found)) {
                Fault("UnregisterClassA(\"%s\"): window %#zx of the class is still alive", found->name,
                      std::size_t(handle));
                return Done(call, FALSE);
            }
        // Frees the slot for a later registration; nothing else of the class is wiped here.
        found->used = false;
        return Done(call, TRUE);
    }
    Fault("UnregisterClassA(\"%s\", %p): no such class of that instance", At(call).className.c_str(),
          static_cast<void*>(instance));
    return Done(call, FALSE);
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE instance, void*) {
    std::size_t call = Log(HEADLESS_CREATE_WINDOW);
    // This reference is used only until the first Send below. Send logs further calls, which can
    // move the vector, so from there on the entry is reached by its index.
    HeadlessCall& logged = At(call);
    logged.exStyle = exStyle;
    logged.className = TextOf(className);
    logged.windowName = TextOf(windowName);
    logged.style = style;
    logged.x = x;
    logged.y = y;
    logged.width = width;
    logged.height = height;
    logged.window = parent;
    logged.instance = instance;
    core::WindowClass* found = core::FindClassForWindow(&TheDesktop().classes, className, instance);
    if (found == nullptr || Failing(HEADLESS_FAIL_CREATE_WINDOW)) return Done(call, HWND{nullptr});
    std::uintptr_t window = NewHandle(WINDOW_HANDLE);
    // The window enters the table before WM_CREATE, as Send finds its procedure there and the
    // procedure may already use the handle. It starts hidden whatever its style says, and is shown
    // only once WM_CREATE has been answered.
    TheDesktop().windows[window] = Window{{true, found->name, logged.windowName, style, exStyle, x, y, width, height, false, instance},
                                 found->procedure, core::ClassIndex(TheDesktop().classes, found)};
    // An answer of -1 is the procedure's refusal: the window is told of its end, taken out of the
    // table, and the caller gets null.
    if (Send(window, WM_CREATE, 0, 0) == -1) {
        Send(window, WM_DESTROY, 0, 0);
        TheDesktop().windows.erase(window);
        return Done(call, HWND{nullptr});
    }
    // Looked up again, because the procedure may have destroyed the window while it handled
    // WM_CREATE.
    if ((style & WS_VISIBLE) != 0 && LiveWindow(window) != nullptr) {
        LiveWindow(window)->visible = true;
        Send(window, WM_SHOWWINDOW, TRUE, 0);
        Activate(window);
    }
    return Done(call, As<HWND>(window));
}

BOOL DestroyWindow(HWND window) {
    std::size_t call = Log(HEADLESS_DESTROY_WINDOW);
    At(call).window = window;
    if (LiveWindow(Id(window)) == nullptr) {
        Fault("DestroyWindow(%p): not a live window", static_cast<void*>(window));
        return Done(call, FALSE);
    }
    // The order matters: the window has to be in the table still to hear of its deactivation and
    // then of WM_DESTROY. Only after that does the record go, and with it the window's messages
    // left in the queue. Device contexts of the window are not released here; they stay alive but
    // draw nowhere.
    if (TheDesktop().active == Id(window)) Deactivate();
    Send(Id(window), WM_DESTROY, 0, 0);
    TheDesktop().windows.erase(Id(window));
    core::ForgetWindow(&TheDesktop().queue, window);
    return Done(call, TRUE);
}

BOOL ShowWindow(HWND window, int command) {
    std::size_t call = Log(HEADLESS_SHOW_WINDOW);
    At(call).window = window;
    At(call).index = command;
    Window* found = LiveWindow(Id(window));
    if (found == nullptr) {
        Fault("ShowWindow(%p): not a live window", static_cast<void*>(window));
        return Done(call, FALSE);
    }
    // ShowWindow answers whether the window was visible before, so this is read ahead of any
    // change.
    bool wasVisible = found->visible;
    // SW_HIDE is the only command told apart; each other one shows the window and activates it,
    // even if it was visible already. WM_SHOWWINDOW goes out only when the visibility really
    // changes.
    if (command == SW_HIDE) {
        if (wasVisible) {
            found->visible = false;
            Send(Id(window), WM_SHOWWINDOW, FALSE, 0);
            if (TheDesktop().active == Id(window)) Deactivate();
        }
    } else {
        if (!wasVisible) {
            found->visible = true;
            Send(Id(window), WM_SHOWWINDOW, TRUE, 0);
        }
        Activate(Id(window));
    }
    return Done(call, BOOL{wasVisible});
}

HWND SetActiveWindow(HWND window) {
    std::size_t call = Log(HEADLESS_SET_ACTIVE_WINDOW);
    At(call).window = window;
    if (LiveWindow(Id(window)) == nullptr) {
        Fault("SetActiveWindow(%p): not a live window", static_cast<void*>(window));
        return Done(call, HWND{nullptr});
    }
    HWND previous = As<HWND>(TheDesktop().active);
    Activate(Id(window));
    return Done(call, previous);
}

// Moves and resizes by the two flags and ignores the rest: the order of windows and the other
// flags are only logged, and no message is sent to the window.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    std::size_t call = Log(HEADLESS_SET_WINDOW_POS);
    At(call).window = window;
    At(call).x = x;
    At(call).y = y;
    At(call).width = width;
    At(call).height = height;
    At(call).flags = flags;
    At(call).object = insertAfter;
    Window* found = LiveWindow(Id(window));
    if (found == nullptr) {
        Fault("SetWindowPos(%p): not a live window", static_cast<void*>(window));
        return Done(call, FALSE);
    }
    constexpr UINT SWP_NOMOVE = 0x0002;
    if ((flags & SWP_NOMOVE) == 0) {
        found->x = x;
        found->y = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        found->width = width;
        found->height = height;
    }
    return Done(call, TRUE);
}

// Answers 0 to every message and does nothing about it: WM_CLOSE, for one, does not destroy the
// window here. The log shows which messages the program passed on.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::size_t call = Log(HEADLESS_DEF_WINDOW_PROC);
    At(call).window = window;
    At(call).message = message;
    At(call).wParam = wParam;
    At(call).lParam = lParam;
    return Done(call, LRESULT{0});
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    std::size_t call = Log(HEADLESS_LOAD_CURSOR);
    At(call).instance = instance;
    // The name of a system cursor is a small number in place of a pointer, so it is read as an
    // integer and never followed as text. Only the arrow and the wait cursor exist here, and only
    // with a null instance.
    std::uintptr_t id = reinterpret_cast<std::uintptr_t>(name);
    At(call).index = int(id);
    if (instance != nullptr || (id != IDC_ARROW_ID && id != IDC_WAIT_ID)) return Done(call, HCURSOR{nullptr});
    // The same cursor gets the same handle each time, as it is made of the cursor's number and not
    // of a serial.
    return Done(call, As<HCURSOR>(Handle(CURSOR_HANDLE, id)));
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::size_t call = Log(HEADLESS_SET_CURSOR);
    At(call).object = cursor;
    HCURSOR previous = TheDesktop().cursor;
    TheDesktop().cursor = cursor;
    return Done(call, previous);
}

int GetSystemMetrics(int index) {
    std::size_t call = Log(HEADLESS_GET_SYSTEM_METRICS);
    At(call).index = index;
    return Done(call, core::SystemMetric(index, int(TheDesktop().screen.width), int(TheDesktop().screen.height)));
}

// ---- Messages and input ------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    std::size_t call = Log(HEADLESS_PEEK_MESSAGE);
    At(call).window = window;
    At(call).flags = removeFlags;
    // When nothing waits, the entry keeps the window the program asked for; when a message is
    // found, NoteMessage puts the message's own window in its place.
    if (!Take(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)) return Done(call, FALSE);
    NoteMessage(call, *message);
    return Done(call, TRUE);
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    std::size_t call = Log(HEADLESS_GET_MESSAGE);
    if (!Take(message, window, filterMin, filterMax, true)) {
        // The idle script is the test's user: it runs only when the program would wait, and feeds
        // the next input. It gets one chance per call, after which the queue must hold a message
        // that passes the filter.
        if (TheDesktop().idleScript) {
            // Run from a copy, as the script may set another idle script, which would destroy the
            // function while it is running.
            std::function<void()> script = TheDesktop().idleScript;
            script();
        }
        if (!Take(message, window, filterMin, filterMax, true)) WaitForever();
    }
    NoteMessage(call, *message);
    return Done(call, BOOL{message->message != WM_QUIT});
}

BOOL TranslateMessage(const MSG* message) {
    std::size_t call = Log(HEADLESS_TRANSLATE_MESSAGE);
    NoteMessage(call, *message);
    if (!core::IsKeyMessage(message->message)) return Done(call, FALSE);
    if (message->message == WM_KEYDOWN) {
        WPARAM character = CharacterOf(message->wParam);
        // Put at the front of the queue, so that the character follows its key-down directly and
        // comes before input that was already waiting. Key-ups and system keys pass through
        // without a character but still answer TRUE.
        if (character != 0) Post(Id(message->hwnd), WM_CHAR, character, message->lParam, true);
    }
    return Done(call, TRUE);
}

LRESULT DispatchMessageA(const MSG* message) {
    std::size_t call = Log(HEADLESS_DISPATCH_MESSAGE);
    NoteMessage(call, *message);
    Window* target = LiveWindow(Id(message->hwnd));
    if (target == nullptr) return Done(call, LRESULT{0});
    // Copied out first, as in Send. A window that died after the message was taken is no fault:
    // the message is dropped with the answer 0.
    WNDPROC procedure = target->procedure;
    return Done(call, procedure(message->hwnd, message->message, message->wParam, message->lParam));
}

SHORT GetAsyncKeyState(int virtualKey) {
    std::size_t call = Log(HEADLESS_GET_ASYNC_KEY_STATE);
    At(call).index = virtualKey;
    return Done(call, core::AsyncKeyState(&TheDesktop().keys, virtualKey));
}

SHORT GetKeyState(int virtualKey) {
    std::size_t call = Log(HEADLESS_GET_KEY_STATE);
    At(call).index = virtualKey;
    return Done(call, core::MessageKeyState(TheDesktop().keys, virtualKey));
}

// ---- Display modes -----------------------------------------------------------------------------

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode) {
    std::size_t call = Log(HEADLESS_ENUM_DISPLAY_SETTINGS);
    At(call).deviceName = TextOf(deviceName);
    At(call).index = int(modeNumber);
    At(call).pointer = mode;
    if (mode == nullptr) return Done(call, FALSE);
    // The record is logged as it came in, before it is filled, so a test can see whether the
    // program had prepared it.
    Copy(call, mode, sizeof *mode);
    if (mode->dmSize != sizeof(DEVMODEA)) {
        Fault("EnumDisplaySettingsA: the mode record's dmSize is %u, not %zu", unsigned{mode->dmSize},
              sizeof(DEVMODEA));
        return Done(call, FALSE);
    }
    const HeadlessMode* listed = nullptr;
    // ENUM_CURRENT_SETTINGS asks for the mode in force, other numbers count through the list from
    // 0. The first number past the end answers FALSE, which is how a program finds the end of the
    // list.
    if (modeNumber == ENUM_CURRENT_SETTINGS)
        listed = &TheDesktop().screen;
    else if (modeNumber < TheDesktop().modes.size())
        listed = &TheDesktop().modes[modeNumber];
    if (listed == nullptr) return Done(call, FALSE);
    // Besides dmFields only the four members it names are written; the rest of the record keeps
    // what the caller had in it.
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = listed->bitsPerPixel;
    mode->dmPelsWidth = listed->width;
    mode->dmPelsHeight = listed->height;
    mode->dmDisplayFrequency = listed->frequency;
    return Done(call, TRUE);
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    std::size_t call = Log(HEADLESS_CHANGE_DISPLAY_SETTINGS);
    At(call).flags = flags;
    At(call).pointer = mode;
    Desktop& desktop = TheDesktop();
    if (mode == nullptr) {
        // No record means back to the stored mode. The framebuffer is cleared even if that mode is
        // in force already.
        SetScreenMode(desktop, desktop.stored);
        return Done(call, DISP_CHANGE_SUCCESSFUL);
    }
    Copy(call, mode, sizeof *mode);
    if (mode->dmSize != sizeof(DEVMODEA)) {
        Fault("ChangeDisplaySettingsA: the mode record's dmSize is %u, not %zu", unsigned{mode->dmSize},
              sizeof(DEVMODEA));
        return Done(call, DISP_CHANGE_BADMODE);
    }
    if (desktop.modeAnswer == HEADLESS_MODES_REFUSED) return Done(call, DISP_CHANGE_FAILED);
    // Fields the record does not name keep their value in the mode now in force.
    HeadlessMode wanted = desktop.screen;
    if (mode->dmFields & DM_BITSPERPEL) wanted.bitsPerPixel = mode->dmBitsPerPel;
    if (mode->dmFields & DM_PELSWIDTH) wanted.width = mode->dmPelsWidth;
    if (mode->dmFields & DM_PELSHEIGHT) wanted.height = mode->dmPelsHeight;
    // A frequency is compared only if the record names one. At 1024 × 768 × 32, a record that
    // names just DM_BITSPERPEL with 8 looks for 1024 × 768 × 8 at whatever frequency is listed
    // first.
    bool anyFrequency = (mode->dmFields & DM_DISPLAYFREQUENCY) == 0;
    const HeadlessMode* listed =
        ListedMode(wanted.width, wanted.height, wanted.bitsPerPixel, anyFrequency, mode->dmDisplayFrequency);
    if (listed == nullptr) return Done(call, DISP_CHANGE_BADMODE);
    SetScreenMode(desktop, *listed);
    return Done(call, DISP_CHANGE_SUCCESSFUL);
}

// ---- Device contexts, palettes, bitmaps --------------------------------------------------------

HDC GetDC(HWND window) {
    std::size_t call = Log(HEADLESS_GET_DC);
    At(call).window = window;
    if (window != nullptr && LiveWindow(Id(window)) == nullptr) {
        Fault("GetDC(%p): not a live window", static_cast<void*>(window));
        return Done(call, HDC{nullptr});
    }
    if (Failing(HEADLESS_FAIL_GET_DC)) return Done(call, HDC{nullptr});
    std::uintptr_t dc = NewHandle(DC_HANDLE);
    // Each call makes a new context, also for the same window, so each one needs its own ReleaseDC
    // and a forgotten one shows in HeadlessLive.
    TheDesktop().dcs[dc] = Dc{Id(window), false, STOCK_BITMAP, STOCK_PALETTE};
    return Done(call, As<HDC>(dc));
}

int ReleaseDC(HWND window, HDC dc) {
    std::size_t call = Log(HEADLESS_RELEASE_DC);
    At(call).window = window;
    At(call).dc = dc;
    Dc* found = LiveDc(Id(dc));
    // The window has to be the one given to GetDC, but it need not be alive any more: only the
    // handles are compared.
    if (found == nullptr || found->memory || found->window != Id(window)) {
        Fault("ReleaseDC(%p, %p): not a device context that GetDC gave for that window", static_cast<void*>(window),
              static_cast<void*>(dc));
        return Done(call, 0);
    }
    TheDesktop().dcs.erase(Id(dc));
    return Done(call, 1);
}

int GetDeviceCaps(HDC dc, int index) {
    std::size_t call = Log(HEADLESS_GET_DEVICE_CAPS);
    At(call).dc = dc;
    At(call).index = index;
    if (LiveDc(Id(dc)) == nullptr) {
        Fault("GetDeviceCaps(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, 0);
    }
    // The colour depth is the only capability known here. It is the screen's, for memory contexts
    // too; other indices answer 0.
    return Done(call, index == BITSPIXEL ? int(TheDesktop().screen.bitsPerPixel) : 0);
}

HDC CreateCompatibleDC(HDC dc) {
    std::size_t call = Log(HEADLESS_CREATE_COMPATIBLE_DC);
    At(call).dc = dc;
    // A null context is allowed and stands for the screen; a context that is not null must be
    // alive.
    if (dc != nullptr && LiveDc(Id(dc)) == nullptr) {
        Fault("CreateCompatibleDC(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, HDC{nullptr});
    }
    if (Failing(HEADLESS_FAIL_COMPATIBLE_DC)) return Done(call, HDC{nullptr});
    std::uintptr_t memory = NewHandle(DC_HANDLE);
    TheDesktop().dcs[memory] = Dc{0, true, STOCK_BITMAP, STOCK_PALETTE};
    return Done(call, As<HDC>(memory));
}

BOOL DeleteDC(HDC dc) {
    std::size_t call = Log(HEADLESS_DELETE_DC);
    At(call).dc = dc;
    Dc* found = LiveDc(Id(dc));
    if (found == nullptr || !found->memory) {
        Fault("DeleteDC(%p): not a live memory device context", static_cast<void*>(dc));
        return Done(call, FALSE);
    }
    // Lets go of the bitmap before the context disappears; otherwise it would count as selected
    // into a context that no longer exists and could be neither deleted nor selected elsewhere.
    // The bitmap itself lives on.
    if (Bitmap* held = LiveBitmap(found->bitmap)) held->selectedInto = 0;
    TheDesktop().dcs.erase(Id(dc));
    return Done(call, TRUE);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    std::size_t call = Log(HEADLESS_CREATE_PALETTE);
    At(call).pointer = palette;
    if (palette == nullptr) return Done(call, HPALETTE{nullptr});
    int entries = palette->palNumEntries;
    // The record is a head of 4 bytes, version and count, followed by 4 bytes for each entry; 256
    // entries make 1028 bytes.
    Copy(call, palette, 4 + 4 * std::size_t(entries));
    if (palette->palVersion != 0x300 || entries < 1 || entries > 256 || Failing(HEADLESS_FAIL_CREATE_PALETTE))
        return Done(call, HPALETTE{nullptr});
    std::uintptr_t made = NewHandle(PALETTE_HANDLE);
    TheDesktop().palettes[made].assign(palette->palPalEntry, palette->palPalEntry + entries);
    return Done(call, As<HPALETTE>(made));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    std::size_t call = Log(HEADLESS_SELECT_PALETTE);
    At(call).dc = dc;
    At(call).object = palette;
    At(call).flags = DWORD(forceBackground);
    Dc* found = LiveDc(Id(dc));
    bool known = Id(palette) == STOCK_PALETTE || TheDesktop().palettes.count(Id(palette)) != 0;
    if (found == nullptr || !known) {
        Fault("SelectPalette(%p, %p): not a live device context and palette", static_cast<void*>(dc),
              static_cast<void*>(palette));
        return Done(call, HPALETTE{nullptr});
    }
    // The caller gets the old palette, at first the stock one, and has to select it back before it
    // can delete its own. Selecting changes no colours on the screen; RealizePalette does.
    std::uintptr_t previous = found->palette;
    found->palette = Id(palette);
    return Done(call, As<HPALETTE>(previous));
}

UINT RealizePalette(HDC dc) {
    std::size_t call = Log(HEADLESS_REALIZE_PALETTE);
    At(call).dc = dc;
    Dc* found = LiveDc(Id(dc));
    if (found == nullptr) {
        Fault("RealizePalette(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, UINT{0});
    }
    auto palette = TheDesktop().palettes.find(found->palette);
    // Nothing happens unless a palette of the program's is selected into a screen context and the
    // screen has one byte per pixel. The stock palette is not in the table and also ends here with
    // 0.
    if (palette == TheDesktop().palettes.end() || found->memory || BytesOf(int(TheDesktop().screen.bitsPerPixel)) != 1)
        return Done(call, UINT{0});
    // Entries go to the screen's palette one to one from index 0; those past the end of a short
    // palette keep their colours. The pixels hold indices, so what is already on the screen
    // changes colour at once.
    for (std::size_t i = 0; i < palette->second.size(); ++i) {
        const PALETTEENTRY& entry = palette->second[i];
        TheDesktop().screenPalette[i] = RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0};
    }
    return Done(call, UINT(palette->second.size()));
}

namespace {

// Logs the header with its colour table. A header size below that of BITMAPINFOHEADER is raised to
// it, so the log entry holds at least one whole header; 40 bytes and 256 colours give 40 + 1024 =
// 1064.
void CopyInfo(std::size_t call, const BITMAPINFO* info) {
    if (info == nullptr) return;
    DWORD headerSize = info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ? sizeof(BITMAPINFOHEADER) : info->bmiHeader.biSize;
    Copy(call, info, headerSize + 4 * std::size_t(core::DibColourCount(info->bmiHeader)));
}

}  // namespace

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    std::size_t call = Log(HEADLESS_CREATE_DIB_SECTION);
    At(call).dc = dc;
    At(call).index = int(usage);
    At(call).pointer = info;
    At(call).flags = offset;
    CopyInfo(call, info);
    // Cleared before the checks, so the caller finds null on each failing path and not an old
    // address.
    if (bits != nullptr) *bits = nullptr;
    if (dc != nullptr && LiveDc(Id(dc)) == nullptr) {
        Fault("CreateDIBSection(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, HBITMAP{nullptr});
    }
    if (section != nullptr) Fault("CreateDIBSection: file-mapping sections are not kept here");
    if (!core::UsableDib(info, usage) || bits == nullptr || section != nullptr || Failing(HEADLESS_FAIL_DIB_SECTION))
        return Done(call, HBITMAP{nullptr});
    const BITMAPINFOHEADER& header = info->bmiHeader;
    int height = core::DibHeight(header);
    // 64-bit arithmetic, so that the product with the height is compared with the limit before it
    // could overflow an int.
    std::int64_t stride = core::DibStride(header.biWidth, header.biBitCount);
    if (stride * height > std::int64_t(LARGEST_BITMAP)) return Done(call, HBITMAP{nullptr});
    std::uintptr_t made = NewHandle(BITMAP_HANDLE);
    // The new record is filled in place, in the map, because the address of its pixels goes to the
    // caller below. The pixels are not resized later, so that address holds until DeleteObject,
    // and what the program writes through it is what BitBlt reads.
    Bitmap& bitmap = TheDesktop().bitmaps[made];
    bitmap = Bitmap{header.biWidth, height, header.biBitCount, int(stride), core::DibTopDown(header), true, {}, {}, 0};
    bitmap.pixels.assign(std::size_t(stride * height), 0);
    const RGBQUAD* colours = core::DibColours(info);
    // The colour table is copied, so later changes to the caller's record do not reach the bitmap.
    bitmap.colours.assign(colours, colours + core::DibColourCount(header));
    *bits = bitmap.pixels.data();
    return Done(call, As<HBITMAP>(made));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    std::size_t call = Log(HEADLESS_CREATE_COMPATIBLE_BITMAP);
    At(call).dc = dc;
    At(call).width = width;
    At(call).height = height;
    if (LiveDc(Id(dc)) == nullptr) {
        Fault("CreateCompatibleBitmap(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, HBITMAP{nullptr});
    }
    // The depth is rounded up to whole bytes: on a screen of 15 bits the bitmap gets 8 * 2 = 16.
    int bitsPerPixel = 8 * BytesOf(int(TheDesktop().screen.bitsPerPixel));
    std::int64_t stride = core::DeviceStride(width, bitsPerPixel);
    if (width <= 0 || height <= 0 || stride * height > std::int64_t(LARGEST_BITMAP) ||
        Failing(HEADLESS_FAIL_COMPATIBLE_BITMAP))
        return Done(call, HBITMAP{nullptr});
    std::uintptr_t made = NewHandle(BITMAP_HANDLE);
    Bitmap& bitmap = TheDesktop().bitmaps[made];
    // Top-down rows, and the screen's palette as it is at this moment: a later RealizePalette
    // changes the screen's colours but not this copy.
    bitmap = Bitmap{width, height, bitsPerPixel, int(stride), true, false, {}, TheDesktop().screenPalette, 0};
    bitmap.pixels.assign(std::size_t(stride * height), 0);
    return Done(call, As<HBITMAP>(made));
}

int GetObjectA(HGDIOBJ object, int size, void* description) {
    std::size_t call = Log(HEADLESS_GET_OBJECT);
    At(call).object = object;
    At(call).index = size;
    At(call).pointer = description;
    if (Bitmap* bitmap = LiveBitmap(Id(object))) {
        // Without a buffer the answer is the size needed. A buffer that is too small gets nothing
        // written and the answer 0.
        if (description == nullptr) return Done(call, int(sizeof(BITMAP)));
        if (size < int(sizeof(BITMAP))) return Done(call, 0);
        BITMAP described{0,
                         bitmap->width,
                         bitmap->height,
                         bitmap->stride,
                         1,
                         WORD(bitmap->bitsPerPixel),
                         bitmap->dibSection || TheDesktop().describeBits ? bitmap->pixels.data() : nullptr};
        std::memcpy(description, &described, sizeof described);
        return Done(call, int(sizeof(BITMAP)));
    }
    auto palette = TheDesktop().palettes.find(Id(object));
    // For a palette the description is just its number of entries, in two bytes.
    if (palette != TheDesktop().palettes.end() && description != nullptr && size >= 2) {
        WORD entries = WORD(palette->second.size());
        std::memcpy(description, &entries, sizeof entries);
        return Done(call, 2);
    }
    Fault("GetObjectA(%p): not a live bitmap or palette", object);
    return Done(call, 0);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    std::size_t call = Log(HEADLESS_SELECT_OBJECT);
    At(call).dc = dc;
    At(call).object = object;
    Dc* found = LiveDc(Id(dc));
    Bitmap* bitmap = LiveBitmap(Id(object));
    // Only bitmaps can be selected here. The stock bitmap is accepted as well, since that is how a
    // program takes its own out again.
    if (found == nullptr || (bitmap == nullptr && Id(object) != STOCK_BITMAP)) {
        Fault("SelectObject(%p, %p): not a live device context and bitmap", static_cast<void*>(dc), object);
        return Done(call, HGDIOBJ{nullptr});
    }
    if (!found->memory) {
        Fault("SelectObject(%p, %p): a bitmap goes only into a memory device context", static_cast<void*>(dc), object);
        return Done(call, HGDIOBJ{nullptr});
    }
    // The same context again is allowed and changes nothing in the end. This refusal is a plain
    // null answer without a fault.
    if (bitmap != nullptr && bitmap->selectedInto != 0 && bitmap->selectedInto != Id(dc))
        return Done(call, HGDIOBJ{nullptr});  // a bitmap is in one device context at a time
    std::uintptr_t previous = found->bitmap;
    // The old bitmap is released before the new one is marked. If both are the same, the reverse
    // order would leave a selected bitmap marked as free.
    if (Bitmap* held = LiveBitmap(previous)) held->selectedInto = 0;
    found->bitmap = Id(object);
    if (bitmap != nullptr) bitmap->selectedInto = Id(dc);
    return Done(call, As<HGDIOBJ>(previous));
}

BOOL DeleteObject(HGDIOBJ object) {
    std::size_t call = Log(HEADLESS_DELETE_OBJECT);
    At(call).object = object;
    std::uintptr_t id = Id(object);
    // Deleting a stock object does no harm and succeeds, as on Windows.
    if (id == STOCK_BITMAP || id == STOCK_PALETTE) return Done(call, TRUE);
    if (TheDesktop().palettes.count(id) != 0) {
        // Palettes do not record where they are selected, as one may be in several contexts at
        // once, so all contexts are searched.
        for (const auto& [handle, dc] : TheDesktop().dcs)
            if (dc.palette == id) {
                Fault("DeleteObject(%p): the palette is still selected into device context %#zx", object,
                      std::size_t(handle));
                return Done(call, FALSE);
            }
        TheDesktop().palettes.erase(id);
        return Done(call, TRUE);
    }
    if (Bitmap* bitmap = LiveBitmap(id)) {
        if (bitmap->selectedInto != 0) {
            Fault("DeleteObject(%p): the bitmap is still selected into device context %#zx", object,
                  std::size_t(bitmap->selectedInto));
            return Done(call, FALSE);
        }
        TheDesktop().bitmaps.erase(id);
        return Done(call, TRUE);
    }
    Fault("DeleteObject(%p): not a live palette or bitmap", object);
    return Done(call, FALSE);
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation) {
    std::size_t call = Log(HEADLESS_BIT_BLT);
    HeadlessCall& logged = At(call);
    logged.dc = destination;
    logged.x = x;
    logged.y = y;
    logged.width = width;
    logged.height = height;
    logged.sourceDc = source;
    logged.sourceX = sourceX;
    logged.sourceY = sourceY;
    logged.flags = operation;
    Dc* to = LiveDc(Id(destination));
    Dc* from = LiveDc(Id(source));
    if (to == nullptr || from == nullptr) {
        Fault("BitBlt(%p, ..., %p): not live device contexts", static_cast<void*>(destination),
              static_cast<void*>(source));
        return Done(call, FALSE);
    }
    if (operation != SRCCOPY) {
        Fault("BitBlt: only SRCCOPY is drawn here, not %#x", unsigned{operation});
        return Done(call, FALSE);
    }
    if (Failing(HEADLESS_FAIL_BIT_BLT)) return Done(call, FALSE);
    Device target, origin;
    // If either side draws nowhere, a hidden window for instance, nothing is copied, yet the
    // answer is TRUE: the call itself was right.
    if (DeviceOf(*to, &target) && DeviceOf(*from, &origin))
        Transfer(target, x, y, width, height, origin, sourceX, sourceY);
    return Done(call, TRUE);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    std::size_t call = Log(HEADLESS_SET_DI_BITS_TO_DEVICE);
    HeadlessCall& logged = At(call);
    logged.dc = dc;
    logged.x = x;
    logged.y = y;
    logged.width = int(width);
    logged.height = int(height);
    logged.sourceX = sourceX;
    logged.sourceY = sourceY;
    logged.startScan = startScan;
    logged.scanLines = scanLines;
    logged.pointer = bits;
    logged.index = int(usage);
    CopyInfo(call, info);
    Dc* found = LiveDc(Id(dc));
    if (found == nullptr) {
        Fault("SetDIBitsToDevice(%p): not a live device context", static_cast<void*>(dc));
        return Done(call, 0);
    }
    if (bits == nullptr || !core::UsableDib(info, usage)) return Done(call, 0);
    const BITMAPINFOHEADER& header = info->bmiHeader;
    int imageHeight = core::DibHeight(header);
    // The program has to pass the picture in one piece. Drawing in bands is noted as a fault, so
    // that a test does not take a half-drawn picture for a right one.
    if (startScan != 0 || scanLines < UINT(imageHeight)) {
        Fault("SetDIBitsToDevice: only whole images are drawn here (first scan line 0, all %d lines)", imageHeight);
        return Done(call, 0);
    }
    Canvas image;
    image.width = header.biWidth;
    image.height = imageHeight;
    image.bitsPerPixel = header.biBitCount;
    std::ptrdiff_t stride = std::ptrdiff_t(core::DibStride(header.biWidth, header.biBitCount));
    BYTE* first = static_cast<BYTE*>(const_cast<void*>(bits));  // only read
    image.top = header.biHeight < 0 ? first : first + (imageHeight - 1) * stride;
    image.rowStep = header.biHeight < 0 ? stride : -stride;
    image.colours = core::DibColours(info);
    image.colourCount = core::DibColourCount(header);
    // The source corner is the top-left one of a top-down image and the bottom-left one of a
    // bottom-up image.
    int fromY = header.biHeight < 0 ? sourceY : imageHeight - sourceY - int(height);
    Device target;
    if (DeviceOf(*found, &target)) Transfer(target, x, y, int(width), int(height), WholeCanvas(image), sourceX, fromY);
    // Answers the number of scan lines taken, which is the whole image even if the target was
    // clipped or hidden.
    return Done(call, imageHeight);
}

// ---- Message box and Save dialog ---------------------------------------------------------------

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::size_t call = Log(HEADLESS_MESSAGE_BOX);
    At(call).window = owner;
    At(call).text = TextOf(text);
    At(call).caption = TextOf(caption);
    At(call).flags = type;
    // Without a script the box is answered with OK, after the waiting messages have been
    // dispatched as a box's own loop would do. A script gives the answer itself and runs the loop
    // only if it calls HeadlessRunModalLoop.
    int answer = IDOK;
    if (TheDesktop().messageBoxScript) {
        HeadlessMessageBoxScript script = TheDesktop().messageBoxScript;
        answer = script(owner, text, caption, type);
    } else {
        HeadlessRunModalLoop();
    }
    return Done(call, answer);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    std::size_t call = Log(HEADLESS_GET_SAVE_FILE_NAME);
    if (dialog == nullptr) return Done(call, FALSE);
    HeadlessCall& logged = At(call);
    Copy(call, dialog, sizeof *dialog);
    logged.window = dialog->hwndOwner;
    logged.instance = dialog->hInstance;
    logged.flags = dialog->Flags;
    logged.index = int(dialog->nFilterIndex);
    // The buffer may be full to its end without a terminator, so the length is bounded by
    // nMaxFile.
    if (dialog->lpstrFile != nullptr) logged.fileName.assign(dialog->lpstrFile, strnlen(dialog->lpstrFile, dialog->nMaxFile));
    logged.initialFolder = TextOf(dialog->lpstrInitialDir);
    logged.title = TextOf(dialog->lpstrTitle);
    // The filter is a run of strings closed by two null characters. The log keeps both of them,
    // hence length + 2.
    if (const char* filter = dialog->lpstrFilter) {
        std::size_t length = 0;
        while (filter[length] != '\0' || filter[length + 1] != '\0') ++length;
        logged.filter.assign(filter, length + 2);
    }
    if (dialog->lStructSize != sizeof(OPENFILENAMEA) || dialog->lpstrFile == nullptr || dialog->nMaxFile == 0) {
        Fault("GetSaveFileNameA: the record's size is %u, not %zu, or it has no file buffer",
              unsigned{dialog->lStructSize}, sizeof(OPENFILENAMEA));
        return Done(call, FALSE);
    }
    // Without a script the dialog ends as if it had been cancelled.
    HeadlessSaveAnswer answer{false, {}, 1};
    if (TheDesktop().saveDialogScript) {
        HeadlessSaveDialogScript script = TheDesktop().saveDialogScript;
        answer = script(*dialog);
    } else {
        HeadlessRunModalLoop();
    }
    // The path has to fit with its terminator: 12 characters need nMaxFile of at least 13. A
    // longer one answers FALSE and leaves the caller's buffer as it was.
    if (!answer.chosen || answer.path.size() + 1 > dialog->nMaxFile) return Done(call, FALSE);
    std::memcpy(dialog->lpstrFile, answer.path.c_str(), answer.path.size() + 1);
    dialog->nFilterIndex = answer.filterIndex;
    // Offsets into the path as the system's dialog gives them. For C:\out\a.png the last separator
    // is at 6, so the name starts at 7; the dot is at 8 and the extension starts at 9.
    std::size_t name = answer.path.find_last_of("\\/");
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = answer.path.find_last_of('.');
    dialog->nFileOffset = WORD(name);
    // A dot counts only within the name. In a.b/c the dot is at 1 and the name starts at 4, so
    // there is no extension and the offset is 5, that of the terminator.
    dialog->nFileExtension = WORD(dot != std::string::npos && dot >= name ? dot + 1 : answer.path.size());
    return Done(call, TRUE);
}

}  // namespace platform
