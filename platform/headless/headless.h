// headless.h — the test controls of the headless desktop (window_headless.cpp).
//
// For: tests. The headless desktop is the window system of platform.h held wholly in memory: a
// screen of a chosen size and depth with its own framebuffer, display modes and the answers to
// mode changes, window classes and windows, a message queue that the test feeds, key state,
// device contexts, palettes and bitmaps, and a message box and Save dialog answered by scripts
// the test supplies. Every call is logged with its arguments, and every object it hands out is
// counted while it lives, so a test can assert what a piece of the program asked for and that
// nothing is left once it has closed. It is also the reference of what every window-system
// backend does with each call; its queue, key state, classes, frame metrics and bitmap checks are
// those of window_core.h, which the SDL backend shares.
//
// Depends on: platform.h, window_core.h and the C++ library; no display server and no kernel
// backend (a test links one kernel backend beside it, normally the virtual one).
//
// Does not: run in real time or on more than one thread; clip windows against each other (what
// is drawn through a window's device context lands in its drawing area, whatever lies above it);
// repaint (the screen keeps what was last drawn on it when a window moves, hides or goes); run a
// caption drag or a menu (DefWindowProcA answers 0 and does nothing); draw anything but SRCCOPY
// blits and whole uncompressed 8-, 16-, 24- and 32-bit device-independent images.
//
// How it behaves, where the platform leaves room:
//   - Screen pixels are blue, green, red, 0 at 32 bits; blue, green, red at 24; one 5-5-5 value
//     at 15 and 16; at 8 bits and below, one byte: the index of the nearest colour of the screen
//     palette, which starts as a grey ramp and takes the colours of every palette realised into
//     a window's device context while the screen has 8 bits.
//   - A window's drawing area is the whole window for a popup; for a captioned window it lies
//     inside a border of HEADLESS_EDGE + 1 pixels and, at the top, a caption of HEADLESS_CAPTION
//     pixels more.
//   - CreateWindowExA sends WM_CREATE (lParam 0: there is no creation record); -1 from the
//     procedure fails the creation after WM_DESTROY. A window created visible, or shown by
//     ShowWindow, then gets WM_SHOWWINDOW and, becoming active, WM_ACTIVATE and WM_SETFOCUS; the
//     window it replaces gets WM_ACTIVATE (inactive) and WM_KILLFOCUS first. DestroyWindow
//     deactivates the window that way, sends WM_DESTROY and drops its queued messages. An
//     instance of 0 in CreateWindowExA finds a class of that name of any instance.
//   - Keys fed by the test change the asynchronous key state at once (bit 15 down now, bit 0
//     pressed since the last GetAsyncKeyState of that key) and post WM_KEYDOWN or WM_KEYUP (the
//     SYS forms while Alt is down); the state that GetKeyState reports changes when a message
//     is taken from the queue: its key, and Shift, Ctrl and Alt as they were when it was posted.
//     The queue holds 1024 messages; one more is a fault. TranslateMessage turns the key-down of a letter, a digit,
//     Space, Return or Escape into a WM_CHAR that is taken next (Ctrl+letter gives 1 to 26).
//   - GetMessageA on an empty queue runs the idle script; if the queue is still empty after it,
//     the test is stopped with a message and the call log on standard error, since a real
//     GetMessageA would wait forever.
//   - MessageBoxA and GetSaveFileNameA call their scripts. With no script, the box dispatches
//     what is queued and answers IDOK; the dialog dispatches what is queued and is cancelled.
//   - A device-compatible bitmap has the screen's depth and rows of a whole number of 16-bit
//     words; its description carries no pixel address unless the test asks for one.
//   - Faults of the caller (a handle that is not alive, deleting an object still selected into a
//     device context, releasing a device context through the wrong window, unregistering a class
//     that still has windows) fail the call as the platform does and are listed for
//     HeadlessTakeFaults().
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

// What GetSystemMetrics answers for SM_CXEDGE and SM_CYEDGE, and for SM_CYCAPTION.
constexpr int HEADLESS_EDGE = core::EDGE;
constexpr int HEADLESS_CAPTION = core::CAPTION;

// ---- The desktop as a whole --------------------------------------------------------------------

// Back to the start: no classes, windows, device contexts, palettes or bitmaps; an empty queue,
// every key up; a screen of 1024 × 768 at 32 bits, black, which is also the stored mode and the
// only mode listed; changes to listed modes accepted; no scripts, no planned failures; compatible
// bitmaps described without their pixel address; an empty log and no faults.
void HeadlessReset();

struct HeadlessMode {
    DWORD width;
    DWORD height;
    DWORD bitsPerPixel;
    DWORD frequency;
};

// Makes `width` × `height` at `bitsPerPixel` (1 to 32) the screen's mode and its stored mode,
// with a black framebuffer; the list of modes is left as it is.
void HeadlessSetScreen(int width, int height, int bitsPerPixel);
// The mode the screen is in now.
HeadlessMode HeadlessScreenMode();

// The screen's pixel at (x, y) as stored, its bytes read as a little-endian number (0 outside
// the screen), and the same pixel as a colour 0xRRGGBB.
DWORD HeadlessScreenPixel(int x, int y);
DWORD HeadlessScreenColour(int x, int y);
// Entry `index` of the screen palette of an 8-bit screen.
PALETTEENTRY HeadlessScreenPaletteEntry(int index);

// ---- Display modes -----------------------------------------------------------------------------

// The modes that EnumDisplaySettingsA lists, in order of their mode numbers.
void HeadlessSetModes(const std::vector<HeadlessMode>& modes);

enum HeadlessModeAnswer {
    HEADLESS_MODES_LISTED,   // a change to a listed mode is made; any other is DISP_CHANGE_BADMODE
    HEADLESS_MODES_REFUSED,  // every change is DISP_CHANGE_FAILED; restoring the stored mode still works
};
void HeadlessSetModeAnswer(HeadlessModeAnswer answer);

// ---- Planned failures --------------------------------------------------------------------------

enum HeadlessFailure : unsigned {
    HEADLESS_FAIL_REGISTER_CLASS = 0x001,
    HEADLESS_FAIL_CREATE_WINDOW = 0x002,
    HEADLESS_FAIL_GET_DC = 0x004,
    HEADLESS_FAIL_COMPATIBLE_DC = 0x008,
    HEADLESS_FAIL_CREATE_PALETTE = 0x010,
    HEADLESS_FAIL_DIB_SECTION = 0x020,
    HEADLESS_FAIL_COMPATIBLE_BITMAP = 0x040,
    HEADLESS_FAIL_BIT_BLT = 0x080,
};
// From now until the reset, the calls named in `failures` fail (0 plans none).
void HeadlessFail(unsigned failures);
// Whether GetObjectA gives the pixel address of a device-compatible bitmap in bmBits.
void HeadlessDescribeBitmapBits(bool carry);

// ---- Input -------------------------------------------------------------------------------------
// `window` null means the active window (or a message of the thread, when none is active).

void HeadlessPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A pointer message (WM_MOUSEMOVE, WM_LBUTTONDOWN, ...) at client position (x, y), with the MK_
// bits in `buttons`.
void HeadlessPointer(HWND window, UINT message, int x, int y, WPARAM buttons);
void HeadlessKeyDown(HWND window, int virtualKey);
void HeadlessKeyUp(HWND window, int virtualKey);

std::size_t HeadlessQueueLength();
// Takes, translates and dispatches every queued message, as the loop of a modal box or dialog
// does while it is open; the number dispatched.
int HeadlessRunModalLoop();
// Run by GetMessageA when the queue is empty, to feed it.
void HeadlessSetIdleScript(std::function<void()> script);

// ---- Message box and Save dialog ---------------------------------------------------------------

// Sees the box while it is "open" (it may feed messages and call HeadlessRunModalLoop) and
// returns what MessageBoxA returns.
using HeadlessMessageBoxScript = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void HeadlessSetMessageBoxScript(HeadlessMessageBoxScript script);

struct HeadlessSaveAnswer {
    bool chosen;       // false: the user cancels
    std::string path;  // written into lpstrFile when it fits nMaxFile
    DWORD filterIndex = 1;
};
// Sees the dialog record while the dialog is "open" and returns what the user does.
using HeadlessSaveDialogScript = std::function<HeadlessSaveAnswer(const OPENFILENAMEA& dialog)>;
void HeadlessSetSaveDialogScript(HeadlessSaveDialogScript script);

// What SHGetFolderPathA answers for `folder` (CSIDL_*): that path, or E_FAIL for null (as after
// the reset, for every folder).
void HeadlessSetUserFolder(int folder, const char* path);

// ---- Windows, cursors, objects -----------------------------------------------------------------

struct HeadlessWindow {
    bool alive;
    std::string className;
    std::string title;
    DWORD style;
    DWORD exStyle;
    int x;
    int y;
    int width;
    int height;
    bool visible;
    HINSTANCE instance;
};
HeadlessWindow HeadlessWindowInfo(HWND window);
HWND HeadlessActiveWindow();

// The cursor last set with SetCursor, and which of IDC_ARROW_ID, IDC_WAIT_ID a cursor is (0: none).
HCURSOR HeadlessCursor();
WORD HeadlessCursorId(HCURSOR cursor);

struct HeadlessLiveObjects {
    int windows;
    int dcs;  // from GetDC and CreateCompatibleDC
    int palettes;
    int bitmaps;
    int classes;
};
HeadlessLiveObjects HeadlessLive();

// ---- The log -----------------------------------------------------------------------------------

enum HeadlessCallKind {
    HEADLESS_REGISTER_CLASS,
    HEADLESS_UNREGISTER_CLASS,
    HEADLESS_CREATE_WINDOW,
    HEADLESS_DESTROY_WINDOW,
    HEADLESS_SHOW_WINDOW,
    HEADLESS_SET_ACTIVE_WINDOW,
    HEADLESS_SET_WINDOW_POS,
    HEADLESS_DEF_WINDOW_PROC,
    HEADLESS_SEND,  // not a call: the desktop itself runs a window procedure with a message
    HEADLESS_LOAD_CURSOR,
    HEADLESS_SET_CURSOR,
    HEADLESS_GET_SYSTEM_METRICS,
    HEADLESS_PEEK_MESSAGE,
    HEADLESS_GET_MESSAGE,
    HEADLESS_TRANSLATE_MESSAGE,
    HEADLESS_DISPATCH_MESSAGE,
    HEADLESS_GET_ASYNC_KEY_STATE,
    HEADLESS_GET_KEY_STATE,
    HEADLESS_ENUM_DISPLAY_SETTINGS,
    HEADLESS_CHANGE_DISPLAY_SETTINGS,
    HEADLESS_GET_DC,
    HEADLESS_RELEASE_DC,
    HEADLESS_GET_DEVICE_CAPS,
    HEADLESS_CREATE_COMPATIBLE_DC,
    HEADLESS_DELETE_DC,
    HEADLESS_CREATE_PALETTE,
    HEADLESS_SELECT_PALETTE,
    HEADLESS_REALIZE_PALETTE,
    HEADLESS_CREATE_DIB_SECTION,
    HEADLESS_CREATE_COMPATIBLE_BITMAP,
    HEADLESS_GET_OBJECT,
    HEADLESS_SELECT_OBJECT,
    HEADLESS_DELETE_OBJECT,
    HEADLESS_BIT_BLT,
    HEADLESS_SET_DI_BITS_TO_DEVICE,
    HEADLESS_MESSAGE_BOX,
    HEADLESS_GET_SAVE_FILE_NAME,
    HEADLESS_SH_GET_FOLDER_PATH,
};

// One call as it was made, logged when it starts (so what it sends follows it) with its result
// filled in when it returns. Fields a call does not use stay 0 or empty.
struct HeadlessCall {
    HeadlessCallKind kind;
    HWND window;     // the window named; for message calls, the message's window
    HDC dc;          // the device context named; the destination of a blit
    HDC sourceDc;    // BitBlt: the source
    HGDIOBJ object;  // the palette or bitmap named
    HINSTANCE instance;
    UINT message;  // message calls and HEADLESS_SEND: the message taken, dispatched or sent
    WPARAM wParam;
    LPARAM lParam;
    int index;  // metric, capability, virtual key, mode number, show command, usage
    int x;
    int y;
    int width;
    int height;
    int sourceX;
    int sourceY;
    UINT startScan;
    UINT scanLines;
    DWORD flags;  // class style, SWP_, PM_, display-settings and box flags, raster operation,
                  // dialog Flags, SelectPalette's forceBackground
    DWORD style;
    DWORD exStyle;
    const void* pointer;        // the pixels or record handed over (or its address)
    std::string className;      // classes, CreateWindowExA
    std::string windowName;     // CreateWindowExA
    std::string deviceName;     // EnumDisplaySettingsA
    std::string text;           // MessageBoxA
    std::string caption;        // MessageBoxA
    std::string fileName;       // GetSaveFileNameA: the name on entry
    std::string initialFolder;  // GetSaveFileNameA
    std::string title;          // GetSaveFileNameA
    std::string filter;         // GetSaveFileNameA: the filter list, its inner zeros included
    std::vector<BYTE> data;     // a copy of the record handed over: WNDCLASSEXA, DEVMODEA, LOGPALETTE,
                                // BITMAPINFO (header and colours), OPENFILENAMEA
    std::intptr_t result;
};

const std::vector<HeadlessCall>& HeadlessCalls();
std::vector<HeadlessCall> HeadlessCallsOf(HeadlessCallKind kind);
std::size_t HeadlessCallCount(HeadlessCallKind kind);
const char* HeadlessCallName(HeadlessCallKind kind);
// Every call of the log, one line each, for a failure message.
std::string HeadlessDump();
// The record a call was handed, as its type (zero where the copy is shorter).
template <class Record>
Record HeadlessRecordOf(const HeadlessCall& call) {
    Record record{};
    if (!call.data.empty())
        std::memcpy(&record, call.data.data(), call.data.size() < sizeof record ? call.data.size() : sizeof record);
    return record;
}

// What the callers did wrong since the reset or the last call of this, one text each; the list
// is emptied.
std::vector<std::string> HeadlessTakeFaults();

}  // namespace platform
