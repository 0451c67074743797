// headless_desktop.h — what the files of the headless desktop share: its one record, the log of
// calls and the faults, handles, and where a window draws.
//
// For: window_headless.cpp (classes, windows, messages, modes, box and dialog),
// drawing_headless.cpp (device contexts, palettes, bitmaps, the screen's pixels) and
// headless_log.cpp (the log as tests read it). Tests see headless.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/window_core.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace platform::headless {

// Handles carry their kind in their high bits and are never handed out twice in a process, so a
// handle that is no longer alive is always recognised, even after a reset.
enum HandleKind : std::uintptr_t {
    WINDOW_HANDLE = 1,
    DC_HANDLE,
    PALETTE_HANDLE,
    BITMAP_HANDLE,
    STOCK_HANDLE,
    CURSOR_HANDLE,
};
constexpr int HANDLE_SHIFT = 24;
constexpr std::uintptr_t Handle(HandleKind kind, std::uintptr_t serial) { return (kind << HANDLE_SHIFT) | serial; }
// What a memory device context holds before anything is selected into it.
constexpr std::uintptr_t STOCK_BITMAP = Handle(STOCK_HANDLE, 1);
constexpr std::uintptr_t STOCK_PALETTE = Handle(STOCK_HANDLE, 2);
inline std::uintptr_t nextSerial = 1;

constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;
constexpr std::size_t LARGEST_BITMAP = std::size_t{1} << 30;

struct Colour {
    BYTE red;
    BYTE green;
    BYTE blue;
};

// What a test sees of a window (alive while it is in the desktop's table), its procedure and the
// slot of its class.
struct Window : HeadlessWindow {
    WNDPROC procedure;
    int classIndex;
};

struct Dc {
    std::uintptr_t window;  // GetDC's window; 0 for the screen's and for memory device contexts
    bool memory;
    std::uintptr_t bitmap;
    std::uintptr_t palette;
};

struct Bitmap {
    int width;
    int height;
    int bitsPerPixel;
    int stride;
    bool topDown;
    bool dibSection;
    std::vector<BYTE> pixels;
    std::vector<RGBQUAD> colours;
    std::uintptr_t selectedInto;
};

struct Desktop {
    HeadlessMode screen{};
    HeadlessMode stored{};
    std::vector<BYTE> framebuffer;
    std::vector<RGBQUAD> screenPalette;
    std::vector<HeadlessMode> modes;
    HeadlessModeAnswer modeAnswer = HEADLESS_MODES_LISTED;
    unsigned failures = 0;
    bool describeBits = false;
    core::ClassTable classes{};
    std::map<std::uintptr_t, Window> windows;
    std::map<std::uintptr_t, Dc> dcs;
    std::map<std::uintptr_t, std::vector<PALETTEENTRY>> palettes;
    std::map<std::uintptr_t, Bitmap> bitmaps;
    std::uintptr_t active = 0;
    core::MessageQueue queue{};
    core::KeyState keys{};
    POINT cursorPosition{};
    HCURSOR cursor = nullptr;
    std::function<void()> idleScript;
    HeadlessMessageBoxScript messageBoxScript;
    HeadlessSaveDialogScript saveDialogScript;
    std::map<int, std::string> userFolders;  // SHGetFolderPathA's answers
    std::vector<HeadlessCall> calls;
    std::vector<std::string> faults;
};

inline int BytesOf(int bitsPerPixel) { return bitsPerPixel <= 8 ? 1 : (bitsPerPixel + 7) / 8; }

// A screen in `mode`, black.
void SetScreenMode(Desktop& desktop, const HeadlessMode& mode);
// The desktop as HeadlessReset leaves it.
Desktop FreshDesktop();
// The one desktop of the process.
Desktop& TheDesktop();

// ---- Log and faults ----------------------------------------------------------------------------

inline std::size_t Log(HeadlessCallKind kind) {
    TheDesktop().calls.push_back(HeadlessCall{});
    TheDesktop().calls.back().kind = kind;
    return TheDesktop().calls.size() - 1;
}

inline HeadlessCall& At(std::size_t call) { return TheDesktop().calls[call]; }

template <class T>
T Done(std::size_t call, T result) {
    if constexpr (std::is_pointer_v<T>)
        At(call).result = reinterpret_cast<std::intptr_t>(result);
    else
        At(call).result = static_cast<std::intptr_t>(result);
    return result;
}

inline void Copy(std::size_t call, const void* record, std::size_t size) {
    const BYTE* bytes = static_cast<const BYTE*>(record);
    At(call).data.assign(bytes, bytes + size);
}

// A fault of the caller, for HeadlessTakeFaults.
void Fault(const char* format, ...);

inline bool Failing(HeadlessFailure failure) { return (TheDesktop().failures & failure) != 0; }

// ---- Handles -----------------------------------------------------------------------------------

inline std::uintptr_t Id(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }

template <class H>
H As(std::uintptr_t id) {
    return reinterpret_cast<H>(id);
}

inline std::uintptr_t NewHandle(HandleKind kind) { return Handle(kind, nextSerial++); }

inline Window* LiveWindow(std::uintptr_t window) {
    auto found = TheDesktop().windows.find(window);
    return found == TheDesktop().windows.end() ? nullptr : &found->second;
}

inline Dc* LiveDc(std::uintptr_t dc) {
    auto found = TheDesktop().dcs.find(dc);
    return found == TheDesktop().dcs.end() ? nullptr : &found->second;
}

inline Bitmap* LiveBitmap(std::uintptr_t bitmap) {
    auto found = TheDesktop().bitmaps.find(bitmap);
    return found == TheDesktop().bitmaps.end() ? nullptr : &found->second;
}

inline std::string TextOf(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The drawing area of a window, in screen coordinates.
inline core::Area ClientArea(const Window& window) {
    return core::ClientArea(window.style, {window.x, window.y, window.width, window.height});
}

}  // namespace platform::headless
