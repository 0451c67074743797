// window_core.cpp — the window system's own rules for the backends (window_core.h).
#include "platform/core/window_core.h"

#include <cstring>

namespace platform::core {

// ---- The frame of a captioned window -----------------------------------------------------------

bool Captioned(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// An uncaptioned style has no frame here, so its area comes back unchanged. A captioned 200 × 100
// frame at (0, 0) gives an area at (3, 22) of 194 × 75: 3 pixels off each side and 19 more off the
// top.
Area ClientArea(DWORD style, Area frame) {
    if (!Captioned(style)) return frame;
    return Area{frame.x + BORDER, frame.y + BORDER + CAPTION, frame.width - 2 * BORDER,
                frame.height - 2 * BORDER - CAPTION};
}

int SystemMetric(int index, int screenWidth, int screenHeight) {
    switch (index) {
        case SM_CXSCREEN: return screenWidth;
        case SM_CYSCREEN: return screenHeight;
        case SM_CXEDGE:
        case SM_CYEDGE: return EDGE;
        case SM_CYCAPTION: return CAPTION;
        default: return 0;
    }
}

// ---- Key state ---------------------------------------------------------------------------------

namespace {
// Guards the 256-entry arrays of KeyState for the two query functions, which answer 0 for a code
// outside them.
bool KeyInRange(int virtualKey) { return virtualKey >= 0 && virtualKey <= 255; }
}  // namespace

// Moves only `down` and `pressed`. `messageDown` stays behind until TakeKeyState runs for a
// message, so the two views of the keyboard may differ while input waits in the queue.
bool KeyArrives(KeyState* keys, int virtualKey, bool down) {
    int key = virtualKey & 0xFF;
    bool wasDown = keys->down[key];
    keys->down[key] = down;
    // A release leaves `pressed` set, so a key tapped and let go between two queries still shows
    // in bit 0.
    if (down) keys->pressed[key] = true;
    return wasDown;
}

SHORT AsyncKeyState(KeyState* keys, int virtualKey) {
    if (!KeyInRange(virtualKey)) return 0;
    // A key just pressed and still held answers 0x8001, then 0x8000 on the next query, because
    // reading clears its `pressed` flag.
    unsigned state = (keys->down[virtualKey] ? 0x8000u : 0u) | (keys->pressed[virtualKey] ? 1u : 0u);
    keys->pressed[virtualKey] = false;
    return static_cast<SHORT>(state);
}

SHORT MessageKeyState(const KeyState& keys, int virtualKey) {
    if (!KeyInRange(virtualKey)) return 0;
    return static_cast<SHORT>(keys.messageDown[virtualKey] ? 0x8000u : 0u);
}

LPARAM KeyFlags(bool down, bool wasDown) {
    // A first press gives 0x00000001, a repeat while held 0x40000001, and a release of a held key
    // 0xC0000001.
    DWORD flags = 1 | (wasDown ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
    return static_cast<LPARAM>(flags);
}

bool IsKeyMessage(UINT message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

BYTE HeldModifiers(const KeyState& keys) {
    return static_cast<BYTE>((keys.down[VK_SHIFT] ? HELD_SHIFT : 0) | (keys.down[VK_CONTROL] ? HELD_CONTROL : 0) |
                             (keys.down[VK_MENU] ? HELD_MENU : 0));
}

// The modifiers are written first and the message's own key last, so that the key wins: a
// WM_KEYDOWN of VK_SHIFT queued with no HELD_ bits still leaves Shift down.
void TakeKeyState(KeyState* keys, const MSG& message, BYTE modifiers) {
    keys->messageDown[VK_SHIFT] = modifiers & HELD_SHIFT;
    keys->messageDown[VK_CONTROL] = modifiers & HELD_CONTROL;
    keys->messageDown[VK_MENU] = modifiers & HELD_MENU;
    // In other messages wParam is not a key code, so only key messages may write an entry by it.
    if (IsKeyMessage(message.message))
        keys->messageDown[message.wParam & 0xFF] = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
}

// ---- The message queue -------------------------------------------------------------------------

bool Post(MessageQueue* queue, const MSG& message, BYTE modifiers, bool first) {
    // Refusing here, before anything moves, leaves a full queue untouched and guarantees that
    // index `length` is free for either branch below.
    if (queue->length == QUEUE_SIZE) return false;
    if (first) {
        // The source and destination overlap by all but one entry, which memmove allows and memcpy
        // does not.
        std::memmove(&queue->entries[1], &queue->entries[0], std::size_t(queue->length) * sizeof queue->entries[0]);
        queue->entries[0] = QueuedMessage{message, modifiers};
    } else {
        queue->entries[queue->length] = QueuedMessage{message, modifiers};
    }
    ++queue->length;
    return true;
}

// Scans from the front, so the message that has waited longest at that end wins. The window must
// match by handle exactly.
int Find(const MessageQueue& queue, HWND window, UINT filterMin, UINT filterMax) {
    for (int i = 0; i < queue.length; ++i) {
        const MSG& message = queue.entries[i].message;
        if (window != nullptr && message.hwnd != window) continue;
        // One bound other than 0 is enough to switch the filter on: with filterMin 0x100 and
        // filterMax 0 the range is empty and nothing matches.
        if ((filterMin != 0 || filterMax != 0) && (message.message < filterMin || message.message > filterMax))
            continue;
        return i;
    }
    return -1;
}

bool Take(MessageQueue* queue, KeyState* keys, MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    int index = Find(*queue, window, filterMin, filterMax);
    if (index < 0) return false;
    // This refers into the queue itself, so the copy and the key state must both be done before
    // RemoveAt slides other entries over it.
    const QueuedMessage& found = queue->entries[index];
    if (message != nullptr) *message = found.message;
    // Without `remove` neither the queue nor the key state changes, so the same call finds the
    // same message again.
    if (remove) {
        TakeKeyState(keys, found.message, found.modifiers);
        RemoveAt(queue, index);
    }
    return true;
}

// `index` must lie in 0 to length − 1, since it is not checked here. For the last entry the move
// is of zero bytes and only the length drops.
void RemoveAt(MessageQueue* queue, int index) {
    std::memmove(&queue->entries[index], &queue->entries[index + 1],
                 std::size_t(queue->length - index - 1) * sizeof queue->entries[0]);
    --queue->length;
}

void ForgetWindow(MessageQueue* queue, HWND window) {
    // Runs backwards because RemoveAt shifts the later entries down by one: those have been looked
    // at already, so none is skipped.
    for (int i = queue->length - 1; i >= 0; --i)
        if (queue->entries[i].message.hwnd == window) RemoveAt(queue, i);
}

void DropMouseMove(MessageQueue* queue, HWND window) {
    // An empty queue gives −1, which the first test below stops before any entry is read.
    const int last = queue->length - 1;
    if (last >= 0 && queue->entries[last].message.message == WM_MOUSEMOVE &&
        queue->entries[last].message.hwnd == window)
        RemoveAt(queue, last);
}

// ---- Device-independent bitmaps ----------------------------------------------------------------

bool UsableDib(const BITMAPINFO* info, UINT usage) {
    if (info == nullptr || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    WORD bits = header.biBitCount;
    bool depth = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // The order matters: the width is known to be positive before DibStride uses it. Refusing
    // INT32_MIN is what lets DibHeight negate a height, and a larger biSize passes because
    // DibColours steps over the header by that size.
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth > 0 && header.biHeight != 0 &&
           header.biHeight != INT32_MIN && header.biPlanes == 1 && header.biCompression == BI_RGB && depth &&
           DibStride(header.biWidth, bits) < 0x7FFFFFF0;
}

// Three pixels of 24 bits are 72 bits: (72 + 31) / 32 is 3 words, so 12 bytes. The 64-bit width
// keeps the product from overflowing before UsableDib compares it.
std::int64_t DibStride(std::int64_t width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

// The same three pixels take 10 bytes here: (72 + 15) / 16 is 5 words of 2 bytes.
std::int64_t DeviceStride(std::int64_t width, int bitsPerPixel) { return (width * bitsPerPixel + 15) / 16 * 2; }

int DibColourCount(const BITMAPINFOHEADER& header) {
    if (header.biBitCount > 8) return 0;
    int all = 1 << header.biBitCount;
    // A biClrUsed of 0, or one as large as the depth allows or larger, gives the full count, so at
    // 8 bits the answer never exceeds 256.
    return header.biClrUsed != 0 && header.biClrUsed < DWORD(all) ? int(header.biClrUsed) : all;
}

const RGBQUAD* DibColours(const BITMAPINFO* info) {
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + info->bmiHeader.biSize);
}

LONG DibHeight(const BITMAPINFOHEADER& header) { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }

bool DibTopDown(const BITMAPINFOHEADER& header) { return header.biHeight < 0; }

// ---- Blits --------------------------------------------------------------------------------------

int DibSide(DWORD side) { return static_cast<int>(side < 0x7FFFFFFFu ? side : 0x7FFFFFFFu); }

// Bottom-up, with startScan 20, 30 lines, sourceY 25 and height 10, the new sourceY is 20 + 30 −
// 25 − 10 = 15; top-down it is 25 − 20 = 5. It may come out negative or past the rows held, which
// ClipBlit then cuts. When 0 is returned, `blit` is unchanged.
int DibScanLines(const BITMAPINFOHEADER& header, UINT startScan, UINT scanLines, Blit* blit) {
    const UINT imageHeight = static_cast<UINT>(DibHeight(header));
    if (startScan >= imageHeight) return 0;
    // Compares with the rows left instead of adding startScan and scanLines, whose unsigned sum
    // could wrap. The test above keeps the subtraction positive.
    const int lines = static_cast<int>(scanLines < imageHeight - startScan ? scanLines : imageHeight - startScan);
    const int first = static_cast<int>(startScan);
    blit->sourceY = DibTopDown(header) ? blit->sourceY - first : first + lines - blit->sourceY - blit->height;
    return lines;
}

bool ClipBlit(Blit* blit, int pictureWidth, int pictureHeight, int targetWidth, int targetHeight) {
    Blit& b = *blit;
    // Each negative origin moves the other rectangle's origin and shrinks the size by the same
    // amount, and is zeroed last because the earlier steps read it. With sourceX −3, x −5 and
    // width 20, this line gives x −2 and width 17; the cut at x then gives sourceX 2 and width 15.
    if (b.sourceX < 0) b.x -= b.sourceX, b.width += b.sourceX, b.sourceX = 0;
    if (b.sourceY < 0) b.y -= b.sourceY, b.height += b.sourceY, b.sourceY = 0;
    if (b.x < 0) b.sourceX -= b.x, b.width += b.x, b.x = 0;
    if (b.y < 0) b.sourceY -= b.y, b.height += b.y, b.y = 0;
    // The far edges come after the near ones, since the room left depends on the final origins. A
    // rectangle wholly outside ends with a size of 0 or less, and the return value reports it.
    if (b.width > pictureWidth - b.sourceX) b.width = pictureWidth - b.sourceX;
    if (b.width > targetWidth - b.x) b.width = targetWidth - b.x;
    if (b.height > pictureHeight - b.sourceY) b.height = pictureHeight - b.sourceY;
    if (b.height > targetHeight - b.y) b.height = targetHeight - b.y;
    return b.width > 0 && b.height > 0;
}

// ---- Window classes ----------------------------------------------------------------------------

namespace {

// Folds only a to z, so bytes above 0x7F must match exactly. A shorter name differs at its
// terminator, so neither string is read past its end.
bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

WindowClass* Search(ClassTable* table, const char* name, HINSTANCE instance, bool anyInstance) {
    if (name == nullptr) return nullptr;
    for (WindowClass& windowClass : table->classes)
        if (windowClass.used && (anyInstance || windowClass.instance == instance) && SameName(windowClass.name, name))
            return &windowClass;
    return nullptr;
}

}  // namespace

WindowClass* FindClass(ClassTable* table, const char* name, HINSTANCE instance) {
    return Search(table, name, instance, false);
}

WindowClass* FindClassForWindow(ClassTable* table, const char* name, HINSTANCE instance) {
    // Only a null `instance` widens the search, and then the first match in table order wins.
    return Search(table, name, instance, instance == nullptr);
}

ATOM AddClass(ClassTable* table, const WNDCLASSEXA* windowClass, HINSTANCE instance) {
    // The length limit leaves room for the terminator in the strcpy below.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr ||
        std::strlen(windowClass->lpszClassName) >= sizeof table->classes[0].name)
        return 0;
    // Names clash only within one instance, and a null instance counts as one of its own here.
    if (FindClass(table, windowClass->lpszClassName, instance) != nullptr) return 0;
    // Taken only after every check, because NewSlot marks the slot used at once and nothing here
    // gives it back.
    WindowClass* slot = NewSlot(table->classes);
    if (slot == nullptr) return 0;
    std::strcpy(slot->name, windowClass->lpszClassName);
    slot->instance = instance;
    slot->procedure = windowClass->lpfnWndProc;
    slot->cursor = windowClass->hCursor;
    // The slots give atoms 0xC000 to 0xC007, so even slot 0 is distinct from the 0 of a failure.
    return static_cast<ATOM>(0xC000 + ClassIndex(*table, slot));
}

// `windowClass` must point into this very table, as the subtraction means nothing otherwise.
int ClassIndex(const ClassTable& table, const WindowClass* windowClass) {
    return static_cast<int>(windowClass - table.classes);
}

// ---- Text --------------------------------------------------------------------------------------

std::size_t Utf8FromAnsi(const char* text, char* out) {
    // Windows-1252 is Latin-1 but for 0x80 to 0x9F; the five codes it leaves free stay C1 controls.
    static const WORD high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    char* start = out;
    // Read as unsigned because plain char may be signed, which would make bytes from 0x80 up
    // negative and spoil the range tests.
    for (const unsigned char* in = reinterpret_cast<const unsigned char*>(text); *in != 0; ++in) {
        // Byte 0xE9 keeps its value and becomes the two bytes C3 A9; byte 0x80 is looked up as
        // 0x20AC and becomes the three bytes E2 82 AC.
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
    return static_cast<std::size_t>(out - start);
}

char* Utf8Copy(const char* text, void* (*allocate)(std::size_t bytes)) {
    if (text == nullptr) return nullptr;
    char* utf8 = static_cast<char*>(allocate(3 * std::strlen(text) + 1));  // no byte takes more than 3
    if (utf8 != nullptr) Utf8FromAnsi(text, utf8);
    return utf8;
}

}  // namespace platform::core
