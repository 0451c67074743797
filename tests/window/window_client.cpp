// window_client.cpp — the real-window tests' own program: it drives a window system through
// platform.h alone, as the viewer does, tells what it receives on standard output, one line each,
// and takes its orders from standard input, one a line. window_test.py runs it under Xvfb.
// Depends on: platform.h, with a window-system and a kernel backend linked in, and POSIX for its
// standard input. Does not: check anything itself; the script judges what it says and shows.
//
// Orders: open full | open popup|caption X Y W H; close; draw BITS dib|section|compatible top|bottom;
// pump on|off; take; async VK; save MAXFILE FOLDER NAME; box CAPTION; cursor arrow|wait; metrics;
// modes; change W H BITS; restore; quit. Messages of the window come out as
// "mouse MESSAGE WPARAM X Y", "key down|up VK CTRL" (CTRL: GetKeyState(VK_CONTROL) bit 15) and
// "paint".
#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

using namespace platform;

namespace {

// Runs one loop that takes turns between window messages and orders read from standard input. The
// loop cuts the input into lines, Obey turns a line into a call such as Open, Draw or Save, and
// the answer goes out through Say. The window, its device context and its client size are shared:
// Open sets them, Draw and FillPattern use them, and Close gives the first two back, so a draw
// order needs an open one before it.
HWND window;
// Taken once in Open and held until Close, so successive draw orders share it.
HDC windowDc;
// Open works this size out itself instead of asking the window system; it is also the size of the
// test picture.
int clientWidth;
int clientHeight;
// While false, the main loop leaves messages in the queue until a take order fetches them or
// pumping is switched on again.
bool pumping = true;

// The flush matters when standard output is a pipe: stdio would hold the line back in its buffer
// while the reader waits for it.
void Say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::putchar('\n');
    std::fflush(stdout);
}

// Null doubles as the answer "not a mouse message", on which Procedure moves on to its other
// cases.
const char* MouseName(UINT message) {
    switch (message) {
        case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
        case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
        case WM_LBUTTONUP: return "WM_LBUTTONUP";
        case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
        case WM_RBUTTONUP: return "WM_RBUTTONUP";
        default: return nullptr;
    }
}

// Reported messages still go on to the default procedure. By the Win32 rules it is what validates
// the window after WM_PAINT; returning early would bring the same paint again and again.
LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const char* name = MouseName(message)) {
        // The position is two 16-bit halves of lParam. The SHORT casts keep the sign: a low word
        // of 0xFFFB prints as -5, not 65531.
        Say("mouse %s %u %d %d", name, static_cast<unsigned>(wParam), static_cast<SHORT>(LOWORD(lParam)),
            static_cast<SHORT>(HIWORD(lParam)));
    } else if (message == WM_PAINT) {
        Say("paint");
    } else if (message == WM_KEYDOWN || message == WM_KEYUP) {
        Say("key %s %u %d", message == WM_KEYDOWN ? "down" : "up", static_cast<unsigned>(wParam),
            (GetKeyState(VK_CONTROL) & 0x8000) ? 1 : 0);
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The picture every test knows: each channel its own function of the position, so that a swapped
// channel, a flipped row order or a shifted column shows.
void Pixel(int x, int y, BYTE* blue, BYTE* green, BYTE* red) {
    *blue = static_cast<BYTE>(x);
    *green = static_cast<BYTE>(y);
    *red = static_cast<BYTE>(x ^ y);
}

// Writes the picture in picture coordinates and leaves the row order to the address of each row.
// The caller provides stride * clientHeight bytes, stride counting bytes with padding. A depth
// without a case leaves the memory as it was.
void FillPattern(BYTE* bits, int bitsPixel, int stride, bool topDown) {
    for (int y = 0; y < clientHeight; ++y) {
        // Bottom-up, picture row 0 is the last in memory: at height 100 it starts at 99 * stride.
        BYTE* row = bits + static_cast<ptrdiff_t>(topDown ? y : clientHeight - 1 - y) * stride;
        for (int x = 0; x < clientWidth; ++x) {
            BYTE blue, green, red;
            Pixel(x, y, &blue, &green, &red);
            switch (bitsPixel) {
                case 32:
                    row[4 * x] = blue, row[4 * x + 1] = green, row[4 * x + 2] = red;
                    row[4 * x + 3] = 0xA5;  // unused: must not show
                    break;
                case 24: row[3 * x] = blue, row[3 * x + 1] = green, row[3 * x + 2] = red; break;
                case 16: {
                    // Five bits a channel, with the unused top bit set so that it shows if it is
                    // taken for colour. At x 50, y 100 the channels are blue 50, green 100, red
                    // 86, cut to 6, 12 and 10, which gives 0xA986.
                    WORD value = static_cast<WORD>(0x8000 | (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
                    row[2 * x] = static_cast<BYTE>(value), row[2 * x + 1] = static_cast<BYTE>(value >> 8);
                    break;
                }
                // Here the byte is an index into Draw's grey table, not a colour from Pixel. It
                // wraps at 256: x 100, y 100 gives 300, stored as 44.
                case 8: row[x] = static_cast<BYTE>(x + 2 * y); break;
            }
        }
    }
}

// BITMAPINFO declares room for one colour only. This has the same start with the full 256 entries
// right behind the header, so its address can stand for a BITMAPINFO.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// Brings the picture to the window by one of three routes: straight from memory, through a DIB
// section, or, for any other method word, through a compatible bitmap. The last route ignores
// bitsPixel and topDown.
void Draw(int bitsPixel, const char* method, bool topDown) {
    static DibInfo info;
    // A negative height is how a DIB says that its first row in memory is the top one.
    info.header = {sizeof(BITMAPINFOHEADER),
                   clientWidth,
                   topDown ? -clientHeight : clientHeight,
                   1,
                   static_cast<WORD>(bitsPixel),
                   BI_RGB,
                   0,
                   0,
                   0,
                   0,
                   0};
    for (int i = 0; i < 256; ++i) {
        BYTE grey = static_cast<BYTE>(i);
        info.colours[i] = {grey, grey, grey, 0};
    }
    const BITMAPINFO* bitmapInfo = reinterpret_cast<const BITMAPINFO*>(&info);
    // DIB rows are padded to whole 32-bit units: 5 pixels at 24 bits are 120 bits, so the row
    // takes 16 bytes though 15 are used.
    int stride = (clientWidth * bitsPixel + 31) / 32 * 4;
    if (std::strcmp(method, "dib") == 0) {
        // With GMEM_FIXED the handle is the pointer itself, so the same value is filled here and
        // freed below.
        BYTE* bits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(stride) * clientHeight));
        FillPattern(bits, bitsPixel, stride, topDown);
        int lines = SetDIBitsToDevice(windowDc, 0, 0, clientWidth, clientHeight, 0, 0, 0, clientHeight, bits,
                                      bitmapInfo, DIB_RGB_COLORS);
        GlobalFree(bits);
        Say("drawn %d", lines);
        return;
    }
    HDC memory = CreateCompatibleDC(windowDc);
    HBITMAP bitmap;
    if (std::strcmp(method, "section") == 0) {
        // The section's pixels belong to the bitmap and go with DeleteObject; they are not freed
        // separately.
        void* bits = nullptr;
        bitmap = CreateDIBSection(memory, bitmapInfo, DIB_RGB_COLORS, &bits, nullptr, 0);
        FillPattern(static_cast<BYTE*>(bits), bitsPixel, stride, topDown);
    } else {
        bitmap = CreateCompatibleBitmap(windowDc, clientWidth, clientHeight);
        // The display decides the depth and row length of a compatible bitmap, so both are read
        // from the bitmap along with its pixel address.
        BITMAP description;
        GetObjectA(bitmap, sizeof description, &description);
        FillPattern(static_cast<BYTE*>(description.bmBits), description.bmBitsPixel, description.bmWidthBytes, true);
    }
    // The earlier bitmap is kept to be selected again before the deletion, because a bitmap still
    // selected into a device context cannot be deleted.
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BOOL done = BitBlt(windowDc, 0, 0, clientWidth, clientHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    BOOL deleted = DeleteObject(bitmap) && DeleteDC(memory);
    Say("drawn %d %d", done, deleted);
}

// For "caption" the size given is that of the whole window, frame included; for a popup, which has
// no frame, it is also the client size; "full" replaces position and size by the screen's.
void Open(const char* kind, int x, int y, int width, int height) {
    // A class name can be registered only once while it exists, and Close leaves the class in
    // place. After a failed registration the flag stays false, so the next open tries again.
    static bool registered;
    if (!registered) {
        WNDCLASSEXA windowClass = {sizeof windowClass,
                                   CS_NOCLOSE,
                                   Procedure,
                                   0,
                                   0,
                                   GetModuleHandleA(nullptr),
                                   nullptr,
                                   LoadCursorA(nullptr, IDC_ARROW),
                                   nullptr,
                                   nullptr,
                                   "TestClass",
                                   nullptr};
        registered = RegisterClassExA(&windowClass) != 0;
    }
    DWORD style = WS_POPUP | WS_VISIBLE;
    clientWidth = width;
    clientHeight = height;
    if (std::strcmp(kind, "full") == 0) {
        x = y = 0;
        clientWidth = width = GetSystemMetrics(SM_CXSCREEN);
        clientHeight = height = GetSystemMetrics(SM_CYSCREEN);
    } else if (std::strcmp(kind, "caption") == 0) {
        style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        // With edges of 2 and a caption of 19, a window of 200 by 100 leaves a client area of 194
        // by 75.
        clientWidth = width - 2 * GetSystemMetrics(SM_CXEDGE) - 2;
        clientHeight = height - 2 * GetSystemMetrics(SM_CYEDGE) - 2 - GetSystemMetrics(SM_CYCAPTION);
    }
    window = CreateWindowExA(std::strcmp(kind, "caption") == 0 ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW, "TestClass",
                             "window test", style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetActiveWindow(window);
    windowDc = GetDC(window);
    Say("opened %d %d", clientWidth, clientHeight);
}

// The device context goes back while its window still exists. The null handle then stops the
// pumping in main and keeps quit from closing a second time.
void Close() {
    ReleaseDC(window, windowDc);
    DestroyWindow(window);
    window = nullptr;
    Say("closed");
}

// The path buffer works both ways: it carries the proposed name in and the chosen file out, so it
// is printed only when the dialog was confirmed.
void Save(DWORD maxFile, const char* folder, const char* name) {
    static char path[4096];
    std::snprintf(path, sizeof path, "%s", name);
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.hInstance = GetModuleHandleA(nullptr);
    // The filter is a list of strings ended by an empty one; the literal's own terminator supplies
    // the second of the two final zeros.
    dialog.lpstrFilter = "Bitmap\0*.bmp\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = maxFile;
    dialog.lpstrInitialDir = folder;
    dialog.lpstrTitle = "Enregistrer";
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    BOOL chosen = GetSaveFileNameA(&dialog);
    Say("save %d %u %s", chosen, static_cast<unsigned>(dialog.nFilterIndex), chosen ? path : "-");
}

// The index runs from 0 until the call fails, so it ends as the number of modes.
void Modes() {
    DEVMODEA mode;
    DWORD count = 0;
    while (EnumDisplaySettingsA(nullptr, count, &mode)) {
        Say("mode %u %u %u", static_cast<unsigned>(mode.dmPelsWidth), static_cast<unsigned>(mode.dmPelsHeight),
            static_cast<unsigned>(mode.dmBitsPerPel));
        ++count;
    }
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    Say("current %u %u %u", static_cast<unsigned>(mode.dmPelsWidth), static_cast<unsigned>(mode.dmPelsHeight),
        static_cast<unsigned>(mode.dmBitsPerPel));
    Say("modes %u", static_cast<unsigned>(count));
}

// One order; false for quit.
bool Obey(char* line) {
    char word[32] = "", text[1024] = "", more[1024] = "";
    int a = 0, b = 0, c = 0, d = 0;
    std::sscanf(line, "%31s", word);
    // The rest is kept whole, so a box caption may contain spaces, while the folder and name of
    // save end at the first blank. An order has to start in the first column, since the skip
    // counts only the word's length.
    char* rest = line + std::strlen(word);
    while (*rest == ' ') ++rest;
    if (std::strcmp(word, "open") == 0) {
        std::sscanf(rest, "%31s %d %d %d %d", text, &a, &b, &c, &d);
        Open(text, a, b, c, d);
    } else if (std::strcmp(word, "close") == 0) {
        Close();
    } else if (std::strcmp(word, "draw") == 0) {
        std::sscanf(rest, "%d %31s %31s", &a, text, more);
        Draw(a, text, std::strcmp(more, "top") == 0);
    } else if (std::strcmp(word, "pump") == 0) {
        pumping = std::strcmp(rest, "on") == 0;
        Say("pump %s", pumping ? "on" : "off");
    } else if (std::strcmp(word, "take") == 0) {
        MSG message;
        int taken = 0;
        // Empties the queue whether pumping is on or off, so the count tells how many messages had
        // been waiting.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            ++taken;
        }
        Say("taken %d", taken);
    } else if (std::strcmp(word, "async") == 0) {
        a = std::atoi(rest);
        // Without the WORD cast a pressed key's negative SHORT would be widened and print as
        // ffff8000 instead of 8000.
        Say("async %d %04x", a, static_cast<unsigned>(static_cast<WORD>(GetAsyncKeyState(a))));
    } else if (std::strcmp(word, "save") == 0) {
        std::sscanf(rest, "%d %1023s %1023s", &a, text, more);
        Save(static_cast<DWORD>(a), text, more);
    } else if (std::strcmp(word, "box") == 0) {
        // The answer comes only after the box is closed, as the call waits for it.
        Say("box %d", MessageBoxA(nullptr, "Zelvane\nMultiplications 603 Millions", rest, MB_OK));
    } else if (std::strcmp(word, "cursor") == 0) {
        SetCursor(LoadCursorA(nullptr, std::strcmp(rest, "wait") == 0 ? IDC_WAIT : IDC_ARROW));
        Say("cursor %s", rest);
    } else if (std::strcmp(word, "metrics") == 0) {
        HDC screen = GetDC(nullptr);
        Say("metrics %d %d %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
            GetDeviceCaps(screen, BITSPIXEL));
        ReleaseDC(nullptr, screen);
    } else if (std::strcmp(word, "modes") == 0) {
        Modes();
    } else if (std::strcmp(word, "change") == 0) {
        std::sscanf(rest, "%d %d %d", &a, &b, &c);
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        // Names the members the call is to heed.
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        mode.dmPelsWidth = static_cast<DWORD>(a);
        mode.dmPelsHeight = static_cast<DWORD>(b);
        mode.dmBitsPerPel = static_cast<DWORD>(c);
        Say("change %d", static_cast<int>(ChangeDisplaySettingsA(&mode, 0)));
    } else if (std::strcmp(word, "restore") == 0) {
        // A null mode asks for the default display mode again.
        Say("restore %d", static_cast<int>(ChangeDisplaySettingsA(nullptr, 0)));
    } else if (std::strcmp(word, "quit") == 0) {
        if (window) Close();
        return false;
    } else {
        Say("unknown %s", word);
    }
    return true;
}

}  // namespace

int main() {
    char buffer[4096];
    size_t held = 0;
    for (;;) {
        if (pumping && window) {
            MSG message;
            // One message a pass, and messages go first: orders are read only once the queue is
            // empty.
            if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
                continue;
            }
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        // The timeout bounds how long a new message waits while no order comes: 5 ms when pumping.
        // A timeout or an interrupted poll just starts the next pass.
        if (poll(&input, 1, pumping ? 5 : 50) <= 0) continue;
        // One byte is held back for the terminator that strchr needs.
        ssize_t got = read(STDIN_FILENO, buffer + held, sizeof buffer - 1 - held);
        if (got <= 0) return 0;
        held += static_cast<size_t>(got);
        buffer[held] = '\0';
        char* end;
        // One read may bring several orders or only part of one; an unfinished line stays in the
        // buffer until its newline arrives.
        while ((end = std::strchr(buffer, '\n')) != nullptr) {
            *end = '\0';
            if (!Obey(buffer)) return 0;
            held -= static_cast<size_t>(end + 1 - buffer);
            // Moves the terminator too: with "close" and its newline followed by "qu", held drops
            // from 8 to 2 and 3 bytes move.
            std::memmove(buffer, end + 1, held + 1);
        }
    }
}
