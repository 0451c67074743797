// window_web.cpp — the device of the window system in a web page: a canvas that fills the page,
// the browser's pointer and keys, drawing into the canvas. Built from template/.
//
// For: the browser build of the viewer. Implements the hooks of core/device.h, over which
// core/window_calls.cpp answers the calls (classes, window records, the queue, key state,
// dispatch). Depends on: Emscripten's html5.h and threads, the core, the page's script
// (platform/web/page.js: Module.raridizePut draws the pixels that this file converts).
//
// The program runs on a worker thread of its own; the browser's events arrive on the page's thread,
// whose callbacks (html5.h's for the keys; the page's script's, through raridizePointer and
// raridizeKey, for pointer events and the key buttons; raridizeWheel for the wheel and pinches)
// only note them in a small buffer. Every call
// that looks at input reads that buffer into the message queue and key state, as the SDL backend
// reads SDL's events; pointer moves are coalesced into one waiting WM_MOUSEMOVE. A mouse, a finger
// and a pen are one pointer: pressed, it is the left (or right) button. The screen is the page in
// device pixels (its CSS size times devicePixelRatio, rounded) when the program first asks, 32 bits
// a pixel, so that one pixel of the picture is one pixel of the display. A window is drawn on the
// one canvas, whose pixel size becomes the window's drawing area; the canvas may be shown larger
// (full screen on a click: the page's script), so pointer positions are scaled back to canvas
// pixels. Presenting converts the picture to the canvas's RGBA and hands it to the page's thread,
// which puts it into the canvas while the program goes on (a picture handed over is always drawn,
// in order; the program waits only when the page has two to draw).
//
// Does not: make memory device contexts, DIB sections, compatible bitmaps or palettes (they fail
// as the real calls fail when there is no room: the program's surface falls back on a buffer of
// its own, presented with SetDIBitsToDevice); change display modes (the page's one mode is the
// only one); post WM_PAINT (the canvas keeps its pixels).
//
// Limitations: one screen, the page at its size when the program first asks (a page resized
// later shows the canvas scaled); one canvas, on which the window shown last is drawn; keys are
// the page's while a dialog is up, but for their releases.
#include "platform/web/window_web.h"

#include <emscripten/em_asm.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/threading.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

struct HCURSOR__ {
    const char* css;  // the page's name for it
};

struct HDC__ {
    bool used;
    HWND window;  // null: the screen
};

namespace {

constexpr int MAX_DCS = 8;
constexpr char CANVAS[] = "#canvas";

DeviceWindow deviceWindows[core::MAX_WINDOWS];
HDC__ dcs[MAX_DCS];

HCURSOR__ arrowCursor = {"default"};
HCURSOR__ waitCursor = {"wait"};

// The window on the canvas: the one shown last.
HWND CanvasWindow() {
    HWND top = nullptr;
    for (int i = 0; i < core::MAX_WINDOWS; ++i)
        if (HWND window = core::WindowAt(i); window && window->device->visible) top = window;
    return top;
}

// ---- The page's events, as its thread notes them ------------------------------------------------

enum : int { PAGE_KEY, PAGE_MOVE, PAGE_BUTTON, PAGE_WHEEL };

struct PageEvent {
    int kind;
    int key;  // a virtual key; for PAGE_BUTTON 0 left, 1 middle, 2 right (the DOM's numbers); for
              // PAGE_WHEEL its distance (WHEEL_DELTA a notch)
    bool down, repeat;
    int x, y;  // canvas pixels
};

constexpr int PAGE_EVENTS = 512;

struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    PageEvent events[PAGE_EVENTS];
    int count;
    std::atomic<bool> modal;  // a box or dialog of the page has the keys
};

Inbox inbox;

int VirtualKey(const EmscriptenKeyboardEvent& event) {
    const char* code = event.code;
    // The digit row is '0' to '9' on every layout; letters follow the layout, and where it has no
    // Latin letters, their place on the keyboard.
    if (std::strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && code[6] == '\0') return code[5];
    if (std::strcmp(code, "Numpad0") == 0) return VK_NUMPAD0;
    if (std::strcmp(code, "NumpadAdd") == 0) return VK_ADD;
    if (std::strcmp(code, "NumpadSubtract") == 0) return VK_SUBTRACT;
    static const struct {
        const char* key;
        int virtualKey;
    } named[] = {{"Escape", VK_ESCAPE},    {"F1", VK_F1},         {"Enter", VK_RETURN},   {"Control", VK_CONTROL},
                 {"Shift", VK_SHIFT},      {"Alt", VK_MENU},      {"+", VK_OEM_PLUS},     {"=", VK_OEM_PLUS},
                 {"-", VK_OEM_MINUS},      {"Home", VK_HOME},     {"ArrowLeft", VK_LEFT}, {"ArrowUp", VK_UP},
                 {"ArrowRight", VK_RIGHT}, {"ArrowDown", VK_DOWN}};
    for (const auto& name : named)
        if (std::strcmp(event.key, name.key) == 0) return name.virtualKey;
    if (event.key[0] != '\0' && event.key[1] == '\0') {
        char c = event.key[0];
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        if (c >= 'A' && c <= 'Z') return c;
        if (c == ' ') return VK_SPACE;
    }
    if (static_cast<unsigned char>(event.key[0]) >= 0x80 && std::strncmp(code, "Key", 3) == 0 && code[3] >= 'A' &&
        code[3] <= 'Z' && code[4] == '\0')
        return code[3];
    return 0;
}

void Note(const PageEvent& event) {
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        if (event.kind == PAGE_MOVE && inbox.count > 0 && inbox.events[inbox.count - 1].kind == PAGE_MOVE)
            inbox.events[inbox.count - 1] = event;  // the latest position is all that matters
        else if (inbox.count < PAGE_EVENTS)
            inbox.events[inbox.count++] = event;
    }
    inbox.arrived.notify_one();
}

// On the page's thread. True: the browser does nothing more with the key (no Save page on
// Ctrl+S, no scrolling on Space); keys that the program does not read are the page's, and so
// are the keys typed while a dialog is up, but for their releases: a key let go in a dialog
// (the Control of Ctrl+S) must not stay down for the program.
EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* event, void*) {
    const int key = VirtualKey(*event);
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    if (key == 0 || (down && inbox.modal.load())) return EM_FALSE;
    Note({PAGE_KEY, key, down, event->repeat != 0, 0, 0});
    return inbox.modal.load() ? EM_FALSE : EM_TRUE;
}

// The canvas is shown at the page's CSS size, its pixels being device pixels, and may be shown
// larger (full screen keeps its proportions: the page's style centres it); a position in CSS
// pixels over the canvas is scaled to its pixels.
void CanvasPoint(double shownX, double shownY, int* x, int* y) {
    double shownWidth = 0, shownHeight = 0;
    int width = 0, height = 0;
    emscripten_get_element_css_size(CANVAS, &shownWidth, &shownHeight);
    emscripten_get_canvas_element_size(CANVAS, &width, &height);  // on the page's thread, which has it
    double scale = 1.0, left = 0.0, top = 0.0;
    if (width > 0 && height > 0 && shownWidth > 0 && shownHeight > 0) {
        scale = shownWidth / width < shownHeight / height ? shownWidth / width : shownHeight / height;
        left = (shownWidth - width * scale) / 2;
        top = (shownHeight - height * scale) / 2;
    }
    *x = static_cast<int>((shownX - left) / scale);
    *y = static_cast<int>((shownY - top) / scale);
}

void ListenToPage() {
    static bool listening = false;
    if (listening) return;
    listening = true;
    const pthread_t page = EM_CALLBACK_THREAD_CONTEXT_MAIN_BROWSER_THREAD;
    emscripten_set_keydown_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey, page);
    emscripten_set_keyup_callback_on_thread(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey, page);
}

// ---- The noted events into the queue and the key state ----------------------------------------

void TranslateMouse(const PageEvent& event) {
    UINT message = WM_MOUSEMOVE;
    if (event.kind == PAGE_WHEEL) {
        core::WheelInput(CanvasWindow(), event.key, {event.x, event.y});
        return;
    }
    if (event.kind == PAGE_BUTTON) {
        static const UINT downs[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        static const UINT ups[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
        message = event.down ? downs[event.key] : ups[event.key];
    }
    core::PointerInput(CanvasWindow(), message, event.x, event.y, {event.x, event.y});
}

void PageInput() {
    PageEvent events[PAGE_EVENTS];
    int count;
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        count = inbox.count;
        std::memcpy(events, inbox.events, sizeof(PageEvent) * static_cast<std::size_t>(count));
        inbox.count = 0;
    }
    for (int k = 0; k < count; ++k) {
        if (events[k].kind == PAGE_KEY)
            core::KeyInput(CanvasWindow(), events[k].key, events[k].down, events[k].repeat);
        else
            TranslateMouse(events[k]);
    }
}

// ---- The screen and the canvas -----------------------------------------------------------------

// The page's size when first asked: the screen of this run.
bool PageScreen(int* width, int* height, int* bitsPerPixel) {
    static int pageWidth = 0, pageHeight = 0;
    if (pageWidth == 0) {
        ListenToPage();
        pageWidth = MAIN_THREAD_EM_ASM_INT({ return Math.round(window.innerWidth * window.devicePixelRatio); });
        pageHeight = MAIN_THREAD_EM_ASM_INT({ return Math.round(window.innerHeight * window.devicePixelRatio); });
    }
    *width = pageWidth;
    *height = pageHeight;
    *bitsPerPixel = 32;
    return pageWidth > 0 && pageHeight > 0;
}

void SizeCanvas(core::Area client) { emscripten_set_canvas_element_size(CANVAS, client.width, client.height); }

}  // namespace

// ---- The page's script's events, on the page's thread ------------------------------------------

// A pointer event over the canvas (a mouse, a finger, a pen), at (x, y) in CSS pixels: `button`
// −1 for a move, 0 (left), 1 (middle) or 2 (right) for a press (`down`) or a release.
extern "C" EMSCRIPTEN_KEEPALIVE void raridizePointer(int button, int down, double x, double y) {
    if (button > 2) return;
    PageEvent noted = {button < 0 ? PAGE_MOVE : PAGE_BUTTON, button, down != 0, false, 0, 0};
    CanvasPoint(x, y, &noted.x, &noted.y);
    Note(noted);
}

// The wheel, or a pinch of a trackpad or of two fingers, over (x, y) in CSS pixels: `distance`
// in WHEEL_DELTA a notch, positive to zoom in.
extern "C" EMSCRIPTEN_KEEPALIVE void raridizeWheel(int distance, double x, double y) {
    if (distance == 0 || inbox.modal.load()) return;
    PageEvent noted = {PAGE_WHEEL, distance, false, false, 0, 0};
    CanvasPoint(x, y, &noted.x, &noted.y);
    Note(noted);
}

// A key button of the page, pressed or released, taken as the keyboard's key: not while a
// dialog has the keys, but for releases.
extern "C" EMSCRIPTEN_KEEPALIVE void raridizeKey(int key, int down) {
    if (key <= 0 || key > 255 || (down && inbox.modal.load())) return;
    Note({PAGE_KEY, key, down != 0, false, 0, 0});
}

// ---- What the other files of the backend share --------------------------------------------------

void web::BeginModal(HWND owner) {
    inbox.modal.store(true);
    core::SetDisabled(owner, true);
}

void web::EndModal(HWND owner) {
    core::SetDisabled(owner, false);
    inbox.modal.store(false);
}

int web::WaitForPage(std::atomic<int>* answer) {
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        if (int given = answer->load()) return given;
        std::unique_lock<std::mutex> hold(inbox.lock);
        inbox.arrived.wait_for(hold, std::chrono::milliseconds(10));
    }
}

// ---- The hooks of the shared calls ------------------------------------------------------------

namespace device {

bool Screen(int* width, int* height, int* bitsPerPixel) { return PageScreen(width, height, bitsPerPixel); }

bool CreateWindow(HWND window, DWORD, core::Area frame, const char* title) {
    core::Area client = core::ClientArea(window->style, frame);
    if (client.width <= 0 || client.height <= 0) return false;
    if (char* utf8 = core::Utf8Copy(title, std::malloc)) {
        MAIN_THREAD_EM_ASM({ document.title = UTF8ToString($0); }, utf8);
        std::free(utf8);
    }
    window->device = &deviceWindows[core::WindowIndex(window)];
    *window->device = {client, false};
    return true;
}

void DestroyWindow(HWND window) {
    for (HDC__& dc : dcs)
        if (dc.used && dc.window == window) dc.window = nullptr;
    *window->device = {};
}

BOOL ShowWindow(HWND window, int command) {
    bool was = window->device->visible;
    window->device->visible = command != SW_HIDE;
    if (window->device->visible && CanvasWindow() == window) SizeCanvas(window->device->client);
    return was ? TRUE : FALSE;
}

// The page's keys go to the canvas's window whenever no dialog is up.
HWND SetActiveWindow(HWND) { return CanvasWindow(); }

BOOL SetWindowPos(HWND window, core::Area frame, UINT flags) {
    core::Area moved = core::ClientArea(window->style, frame);
    core::Area& client = window->device->client;
    client.x = moved.x;
    client.y = moved.y;
    if (!(flags & SWP_NOSIZE) && moved.width > 0 && moved.height > 0) {
        client.width = moved.width;
        client.height = moved.height;
        if (CanvasWindow() == window) SizeCanvas(client);
    }
    return TRUE;
}

void Input() { PageInput(); }

// The program's thread may wait: it waits for the page's next event.
bool WaitForInput() {
    std::unique_lock<std::mutex> hold(inbox.lock);
    if (inbox.count == 0) inbox.arrived.wait(hold);
    return true;
}

HCURSOR LoadCursor(std::uintptr_t id) {
    return id == IDC_ARROW_ID ? &arrowCursor : id == IDC_WAIT_ID ? &waitCursor : nullptr;
}

// No cursor hides the pointer over the canvas, as over a full-screen window.
HCURSOR SetCursor(HCURSOR cursor) {
    if (cursor != &arrowCursor && cursor != &waitCursor) cursor = nullptr;
    MAIN_THREAD_ASYNC_EM_ASM({ document.getElementById('canvas').style.cursor = UTF8ToString($0); },
                             cursor ? cursor->css : "none");
    return cursor;
}

// The page's one mode.
BOOL DisplayMode(DWORD modeNumber, DEVMODEA* mode) {
    int width, height, bits;
    if ((modeNumber != ENUM_CURRENT_SETTINGS && modeNumber != 0) || !PageScreen(&width, &height, &bits)) return FALSE;
    core::FillMode(mode, width, height, bits, -1, nullptr);
    return TRUE;
}

// The mode in force is the only one: asking for it succeeds, any other is refused.
LONG ChangeDisplayMode(DEVMODEA* mode) {
    if (!mode) return DISP_CHANGE_SUCCESSFUL;
    DEVMODEA current;
    if (!DisplayMode(ENUM_CURRENT_SETTINGS, &current)) return DISP_CHANGE_FAILED;
    DEVMODEA wanted = core::AskedMode(*mode, current);
    if (wanted.dmPelsWidth != current.dmPelsWidth || wanted.dmPelsHeight != current.dmPelsHeight ||
        wanted.dmBitsPerPel != current.dmBitsPerPel)
        return DISP_CHANGE_BADMODE;
    return DISP_CHANGE_SUCCESSFUL;
}

}  // namespace device

// ---- Device contexts and drawing ---------------------------------------------------------------

HDC GetDC(HWND window) {
    if (window && !core::LiveWindow(window)) return nullptr;
    HDC dc = core::NewSlot(dcs);
    if (dc) dc->window = window;
    return dc;
}

int ReleaseDC(HWND, HDC dc) {
    HDC__* context = core::LiveSlot(dcs, dc);
    if (!context) return 0;
    context->used = false;
    return 1;
}

int GetDeviceCaps(HDC dc, int index) { return core::LiveSlot(dcs, dc) && index == BITSPIXEL ? 32 : 0; }

// Memory device contexts, DIB sections, compatible bitmaps and palettes: core/without_bitmaps.cpp.

namespace {

// The canvas's pixels for one picture: red, green, blue, opaque. The page's thread draws a
// picture while the program computes the next one, so there are two; `drawing` is 1 from the
// hand-over until the page's thread has put the picture into the canvas.
struct Rgba {
    BYTE* bytes;
    std::size_t size;
    std::atomic<int> drawing;
};

Rgba staging[2];
int nextStaging;

// The next picture's pixels, once the page's thread is done with what they held.
Rgba* StagingFor(std::size_t bytes) {
    Rgba& picture = staging[nextStaging];
    while (picture.drawing.load() != 0)
        emscripten_futex_wait(reinterpret_cast<volatile void*>(&picture.drawing), 1, 100.0);
    if (picture.size < bytes) {
        BYTE* grown = static_cast<BYTE*>(std::realloc(picture.bytes, bytes));
        if (!grown) return nullptr;
        picture.bytes = grown;
        picture.size = bytes;
    }
    nextStaging ^= 1;
    return &picture;
}

// A row of 32-bit pixels (blue, green, red, unused) as red, green, blue, opaque.
void RowToRgba(const BYTE* in, int width, BYTE* out) {
    for (int column = 0; column < width; ++column) {
        std::uint32_t p;
        std::memcpy(&p, in + 4 * column, 4);
        p = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        std::memcpy(out + 4 * column, &p, 4);
    }
}

// One pixel of a DIB row of `bitCount` bits as red, green, blue.
void ToRgb(const BYTE* row, int column, int bitCount, const RGBQUAD* colours, BYTE* out) {
    switch (bitCount) {
        case 8: {
            const RGBQUAD& colour = colours[row[column]];
            out[0] = colour.rgbRed, out[1] = colour.rgbGreen, out[2] = colour.rgbBlue;
            return;
        }
        case 16: {
            const unsigned value = row[2 * column] | (row[2 * column + 1] << 8);  // 5 bits each, red highest
            const unsigned red = (value >> 10) & 31, green = (value >> 5) & 31, blue = value & 31;
            out[0] = BYTE(red << 3 | red >> 2), out[1] = BYTE(green << 3 | green >> 2),
            out[2] = BYTE(blue << 3 | blue >> 2);
            return;
        }
        default: {  // 24 and 32 bits: blue, green, red (, unused)
            const BYTE* pixel = row + column * (bitCount / 8);
            out[0] = pixel[2], out[1] = pixel[1], out[2] = pixel[0];
            return;
        }
    }
}

}  // namespace

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    HDC__* context = core::LiveSlot(dcs, dc);
    HWND window = context ? core::LiveWindow(context->window) : nullptr;
    if (!window || window != CanvasWindow() || !bits || !core::UsableDib(info, usage) || scanLines == 0) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    core::Blit blit = {x, y, core::DibSide(width), core::DibSide(height), sourceX, sourceY};
    const int lines = core::DibScanLines(header, startScan, scanLines, &blit);
    const core::Area& client = window->device->client;
    if (lines == 0 || !core::ClipBlit(&blit, header.biWidth, lines, client.width, client.height)) return 0;
    const int w = blit.width, h = blit.height;
    Rgba* picture = StagingFor(std::size_t(w) * std::size_t(h) * 4);
    if (!picture) return 0;

    const std::int64_t stride = core::DibStride(header.biWidth, header.biBitCount);
    const RGBQUAD* colours = core::DibColours(info);
    for (int row = 0; row < h; ++row) {
        const int stored = core::DibTopDown(header) ? blit.sourceY + row : lines - 1 - (blit.sourceY + row);
        const BYTE* in = static_cast<const BYTE*>(bits) + stored * stride;
        BYTE* out = picture->bytes + std::size_t(row) * std::size_t(w) * 4;
        if (header.biBitCount == 32) {
            RowToRgba(in + std::size_t(blit.sourceX) * 4, w, out);
            continue;
        }
        for (int column = 0; column < w; ++column, out += 4) {
            ToRgb(in, blit.sourceX + column, header.biBitCount, colours, out);
            out[3] = 255;
        }
    }
    // The page's thread draws it in the order of the hand-overs, the program's goes on.
    picture->drawing.store(1);
    MAIN_THREAD_ASYNC_EM_ASM({ Module.raridizePut($0, $1, $2, $3, $4, $5); }, picture->bytes, blit.x, blit.y, w, h,
                             &picture->drawing);
    return h;
}

}  // namespace platform
