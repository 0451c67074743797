// window_core.h — the window system's own rules, written once for every backend that is not
// Windows itself: the message queue and its filters, key state with its asynchronous bits, the
// checks and layout of device-independent bitmaps, the rows and clipping of a blit, the frame of a
// captioned window, the table of window classes, and the program's Windows-1252 texts as UTF-8.
//
// For: core/window_calls.cpp, the headless desktop and every backend built on them. A
// backend keeps its own records and calls these plain functions on them; what it adds is only
// what talks to its device (its windows, its screen, its input events). Depends on: platform.h.
// Does not: log, hold any state of its own, or allocate (Utf8Copy asks the caller's allocator):
// every record here belongs to the backend that declares it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace platform::core {

// ---- Slot tables -------------------------------------------------------------------------------
// A backend's handles may name slots of fixed tables of records that have a `used` flag: a stale
// or foreign handle is then refused instead of followed.

template <typename T, int N>
T* LiveSlot(T (&table)[N], const void* handle) {
    if (handle == nullptr) return nullptr;
    for (T& slot : table)
        if (&slot == handle && slot.used) return &slot;
    return nullptr;
}

// A cleared slot marked used; null when the table is full.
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

// ---- The frame of a captioned window -----------------------------------------------------------

// What GetSystemMetrics answers for SM_CXEDGE and SM_CYEDGE, and for SM_CYCAPTION. The frame
// around a captioned window's drawing area is an edge and one pixel more on every side, with the
// caption above.
constexpr int EDGE = 2;
constexpr int CAPTION = 19;
constexpr int BORDER = EDGE + 1;

struct Area {
    int x;
    int y;
    int width;
    int height;
};

bool Captioned(DWORD style);
// The drawing area of a window of `style` whose frame is `frame`, in the same coordinates.
Area ClientArea(DWORD style, Area frame);
// GetSystemMetrics on a screen of `screenWidth` × `screenHeight`; 0 for metrics not kept.
int SystemMetric(int index, int screenWidth, int screenHeight);

// ---- Key state ---------------------------------------------------------------------------------

struct KeyState {
    bool down[256];         // as input arrives
    bool pressed[256];      // pressed since the last GetAsyncKeyState of that key
    bool messageDown[256];  // as of the messages taken from the queue: what GetKeyState reports
};

// A key goes down or up as input arrives; whether it was down before.
bool KeyArrives(KeyState* keys, int virtualKey, bool down);
// GetAsyncKeyState: bit 15 down now, bit 0 pressed since the last query, which clears it.
SHORT AsyncKeyState(KeyState* keys, int virtualKey);
// GetKeyState: bit 15 down as of the message being handled.
SHORT MessageKeyState(const KeyState& keys, int virtualKey);
// The lParam of a key message: repeat count 1, bit 30 the key was down before, bit 31 released.
LPARAM KeyFlags(bool down, bool wasDown);
bool IsKeyMessage(UINT message);

// Which modifiers are down as input arrives: what GetKeyState reports for them while a message
// queued at that moment is handled.
constexpr BYTE HELD_SHIFT = 1;
constexpr BYTE HELD_CONTROL = 2;
constexpr BYTE HELD_MENU = 4;
BYTE HeldModifiers(const KeyState& keys);
// The key state moves on as a message is taken, or lost: its modifiers as they were held when
// it was queued, and its own key.
void TakeKeyState(KeyState* keys, const MSG& message, BYTE modifiers);

// ---- The message queue -------------------------------------------------------------------------

constexpr int QUEUE_SIZE = 1024;

struct QueuedMessage {
    MSG message;
    BYTE modifiers;  // HELD_ bits when it was queued
};

struct MessageQueue {
    QueuedMessage entries[QUEUE_SIZE];
    int length;
};

// Queues a message at the end, or at the front to be taken next; false when the queue is full.
bool Post(MessageQueue* queue, const MSG& message, BYTE modifiers, bool first);
// The first message of `window` (null: any) whose number lies in filterMin to filterMax (0, 0:
// any); −1 for none.
int Find(const MessageQueue& queue, HWND window, UINT filterMin, UINT filterMax);
// PeekMessageA's choice: copies the message found into `*message` (when not null) and, with
// `remove`, takes it from the queue and moves the key state on.
bool Take(MessageQueue* queue, KeyState* keys, MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove);
void RemoveAt(MessageQueue* queue, int index);
// A window that goes takes its queued messages with it.
void ForgetWindow(MessageQueue* queue, HWND window);
// A new WM_MOUSEMOVE replaces one of `window` that is the last message waiting, as Windows
// coalesces them; a move that waits ahead of other input (a key pressed after it) stays there.
void DropMouseMove(MessageQueue* queue, HWND window);

// ---- Device-independent bitmaps ----------------------------------------------------------------

// A header that can be drawn or allocated: DIB_RGB_COLORS, uncompressed, one plane, 8, 16, 24 or
// 32 bits, a positive width, a height that is neither 0 nor the one with no opposite, and rows
// that fit an int.
bool UsableDib(const BITMAPINFO* info, UINT usage);
// Bytes from one row to the next: rows rounded up to 32-bit words.
std::int64_t DibStride(std::int64_t width, int bitsPerPixel);
// Bytes a row of a device-compatible bitmap: rows rounded up to 16-bit words.
std::int64_t DeviceStride(std::int64_t width, int bitsPerPixel);
// The colour table after the header: biClrUsed entries, or all of the depth; none above 8 bits.
int DibColourCount(const BITMAPINFOHEADER& header);
const RGBQUAD* DibColours(const BITMAPINFO* info);
LONG DibHeight(const BITMAPINFOHEADER& header);  // the number of rows, either way up
bool DibTopDown(const BITMAPINFOHEADER& header);

// ---- Blits --------------------------------------------------------------------------------------

// A rectangle copied from a picture to a window: `width` × `height` pixels from (sourceX,
// sourceY) of the picture, its rows counted from its top, to (x, y) of the window's drawing area.
struct Blit {
    int x;
    int y;
    int width;
    int height;
    int sourceX;
    int sourceY;
};

// A side of SetDIBitsToDevice's rectangle, unsigned in the call: at most what an int holds.
int DibSide(DWORD side);
// SetDIBitsToDevice's rows: `bits` holds scan lines startScan to startScan + scanLines − 1,
// counted from the top of a top-down picture and from the bottom of a bottom-up one, whose source
// origin is its lower-left corner. Returns how many rows `bits` holds, and turns blit->sourceY
// into a row counted from the top of those; 0 when it holds none of the picture's.
int DibScanLines(const BITMAPINFOHEADER& header, UINT startScan, UINT scanLines, Blit* blit);
// Cuts `blit` to a picture of pictureWidth × pictureHeight and a drawing area of targetWidth ×
// targetHeight; false when nothing of it is left.
bool ClipBlit(Blit* blit, int pictureWidth, int pictureHeight, int targetWidth, int targetHeight);

// ---- Window classes ----------------------------------------------------------------------------

constexpr int MAX_CLASSES = 8;

struct WindowClass {
    bool used;
    char name[256];
    HINSTANCE instance;
    WNDPROC procedure;
    HCURSOR cursor;
};

struct ClassTable {
    WindowClass classes[MAX_CLASSES];
};

// The class of that name, in any letter case, and of that instance.
WindowClass* FindClass(ClassTable* table, const char* name, HINSTANCE instance);
// The same, of any instance when `instance` is null (CreateWindowExA's search).
WindowClass* FindClassForWindow(ClassTable* table, const char* name, HINSTANCE instance);
// RegisterClassExA under `instance`: 0 for a record that is not whole (cbSize, procedure, a name
// of fewer than 256 characters), a name already taken by that instance, or a full table.
ATOM AddClass(ClassTable* table, const WNDCLASSEXA* windowClass, HINSTANCE instance);
int ClassIndex(const ClassTable& table, const WindowClass* windowClass);

// ---- Text --------------------------------------------------------------------------------------

// The program's texts are Windows-1252; SDL, GTK and browsers take UTF-8. `out` has room for
// 3 × strlen(text) + 1 bytes; the length written, its terminating zero not counted.
std::size_t Utf8FromAnsi(const char* text, char* out);
// The same in a new block from `allocate`, which the caller frees as that allocator frees; null
// when `text` is null or the block cannot be had.
char* Utf8Copy(const char* text, void* (*allocate)(std::size_t bytes));

}  // namespace platform::core
