// platform.h — everything Raridize asks of its operating system.
//
// The system's code reaches the operating system only through the calls declared here. They are
// named and shaped after the Windows API calls the program was designed around, so a reader who
// knows that API recognises each one, but every type, constant and record below is our own,
// written for this program: only the calls, fields and values that the layers and julia-render
// use are here. Some serve only what the layers define and the viewer never asks for (display
// modes for the mode matching; memory device contexts, DIB sections and compatible bitmaps for
// three of the four surface kinds); they stay, and the tests exercise them.
//
// Backends are chosen at link time (platform/CMakeLists.txt chooses), a folder each; each
// implements every function of one service:
//   kernel          allocator, ticks, sleep, module path, time-stamp counter, files, the console's ends
//                   (posix/ on Linux and in the browser, win32/, virtual/ for tests)
//   window system   windows, messages, key state, drawing, display modes, message box, Save dialog
//                   (sdl/ on Linux, win32/, web/ in the browser, headless/ for tests, template/ to
//                   start a new one); all but Windows's own share the rules of core/window_core.h,
//                   and all but Windows's own and the headless desktop the calls of
//                   core/window_calls.cpp over a device's hooks (core/device.h)
//
// Everything lives in namespace platform, so that the Win32 backend can include the real
// <windows.h> beside this header. That header defines the constants below as macros: a backend
// that includes it refers to them unqualified, never as platform::NAME.
//
// Records that the program sizes itself (DEVMODEA, OPENFILENAMEA, BITMAP, WNDCLASSEXA) keep the
// field order of their originals, so their sizes are those the program expects on 32-bit Windows
// (148, 76, 24 and 48 bytes); on 64-bit builds the pointer fields make the last three larger.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// ---- Basic types -------------------------------------------------------------------------------

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using BOOL = std::int32_t;
using ATOM = WORD;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Handles are opaque: each backend decides what stands behind them.
struct HWND__;
struct HDC__;
struct HINSTANCE__;
struct HPALETTE__;
struct HBITMAP__;
struct HCURSOR__;
struct HICON__;
struct HBRUSH__;
struct HMENU__;
using HWND = HWND__*;
using HDC = HDC__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HPALETTE = HPALETTE__*;
using HBITMAP = HBITMAP__*;
using HCURSOR = HCURSOR__*;
using HICON = HICON__*;
using HBRUSH = HBRUSH__*;
using HMENU = HMENU__*;
using HGDIOBJ = void*;  // any of HPALETTE, HBITMAP
using HGLOBAL = void*;  // a fixed block: the address of its first byte
using HANDLE = void*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline WORD LOWORD(LPARAM value) { return static_cast<WORD>(static_cast<std::uintptr_t>(value) & 0xFFFF); }
inline WORD HIWORD(LPARAM value) { return static_cast<WORD>((static_cast<std::uintptr_t>(value) >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

// ---- Kernel: global allocator, time, module ----------------------------------------------------

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// A block of `bytes` bytes, zero-filled with GMEM_ZEROINIT, left as it comes otherwise; null when
// the memory cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on success, the block itself on failure.
HGLOBAL GlobalFree(HGLOBAL block);

// Milliseconds since some start, wrapping modulo 2^32.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// The path of the program's own file, cut to `size` − 1 characters and terminated; the number
// of characters written. `module` 0 means the program itself.
DWORD GetModuleFileNameA(HMODULE module, char* path, DWORD size);
// The program's own instance when `name` is null.
HMODULE GetModuleHandleA(const char* name);
// The number of this process, which no other running process has.
DWORD GetCurrentProcessId();

// The low 32 bits of the processor's time-stamp counter (or of the backend's finest counter
// where the processor has none).
DWORD ReadTimeStampCounter();

// ---- Kernel: files and the console's ends --------------------------------------------------------

constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;  // the file may be removed while it is open
constexpr DWORD CREATE_NEW = 1;                  // fails when a file of that name exists
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;  // anything that is neither a file nor a folder
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD LANG_FRENCH = 0x0C;
constexpr DWORD SUBLANG_FRENCH = 0x01;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }
constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// A new file opened for writing (GENERIC_WRITE, CREATE_NEW); INVALID_HANDLE_VALUE when it cannot
// be created. `security` and `templateFile` are null.
HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD creation, DWORD flags,
                   HANDLE templateFile);
// Writes `count` bytes; FALSE unless every byte was written. `overlapped` is null.
BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void* overlapped);
// FALSE when the file could not be closed cleanly (its last bytes may be lost).
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileA(const char* name);
// Renames a file within its volume; over an existing file only with MOVEFILE_REPLACE_EXISTING,
// never over a folder.
BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags);
// FILE_ATTRIBUTE_* bits of what stands under `name` (NORMAL alone for a writable file), or
// INVALID_FILE_ATTRIBUTES when nothing does.
DWORD GetFileAttributesA(const char* name);
// `name` made absolute against the current folder, cut to `size` − 1 characters and terminated;
// `*filePart` (when not null) points at its last component, or is null when the name ends in a
// separator. The length of the full name, or the size needed when it would not fit; 0 on failure.
DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart);
// Why the calling thread's last failed call failed, in the backend's own numbering.
DWORD GetLastError();
// With FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS: the system's text for an error
// of GetLastError, cut to `size` − 1 characters and terminated; its length, 0 when there is none.
// `languageId` 0: the user's language; MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH): French, or 0 with
// ERROR_RESOURCE_LANG_NOT_FOUND where the system has no French text.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments);

// The process's standard error (STD_ERROR_HANDLE), standard output (STD_OUTPUT_HANDLE); not to be
// closed.
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
HANDLE GetStdHandle(DWORD which);
// TRUE when `console` is a terminal a person reads (a console on Windows, a tty elsewhere), with
// its mode in *mode; FALSE for a file, a pipe or a device such as /dev/null.
BOOL GetConsoleMode(HANDLE console, DWORD* mode);
struct COORD {
    SHORT X, Y;
};
struct SMALL_RECT {
    SHORT Left, Top, Right, Bottom;
};
struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;  // the part on the screen: Right - Left + 1 columns
    COORD dwMaximumWindowSize;
};
// TRUE for a terminal, with the size of the window it shows in srWindow (and dwSize; elsewhere
// than on Windows the cursor, attributes and largest size are 0), asked anew at each call, so
// that a terminal resized since is answered as it is now; FALSE for a file, a pipe or a device.
BOOL GetConsoleScreenBufferInfo(HANDLE console, CONSOLE_SCREEN_BUFFER_INFO* info);

// What ends the process from outside: Ctrl+C (SIGINT), Ctrl+Break (Ctrl+\\, SIGQUIT), the console
// closed (SIGHUP), the system shutting down or the process told to end (SIGTERM).
constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;
// Runs in an asynchronous context (a signal handler, or a thread of its own on Windows): it may
// only read records kept for it and remove or rename files. TRUE keeps the process running;
// FALSE passes the event on, and when no handler keeps it the process ends as the event says.
using PHANDLER_ROUTINE = BOOL (*)(DWORD event);
// Adds (`add` TRUE) or removes a handler; the last one added runs first.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

// ---- Window system: classes and windows --------------------------------------------------------

constexpr UINT CS_NOCLOSE = 0x0200;

constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
    HICON hIconSm;
};

// 0 when the class cannot be registered (a class of that name and instance exists already).
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);

// Sends WM_CREATE to the class's procedure before it returns; null when the class is unknown.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY to the window's procedure before it returns.
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
HWND SetActiveWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// What the system does with a message the procedure does not handle itself.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A cursor of the system's: IDC_ARROW, or IDC_WAIT while the program is busy.
inline const char* MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }
constexpr WORD IDC_ARROW_ID = 32512;
constexpr WORD IDC_WAIT_ID = 32514;
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(IDC_ARROW_ID);
inline const char* const IDC_WAIT = MAKEINTRESOURCEA(IDC_WAIT_ID);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
// Shows `cursor` over the program's windows; the cursor shown before.
HCURSOR SetCursor(HCURSOR cursor);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
int GetSystemMetrics(int index);

// ---- Window system: messages and input ---------------------------------------------------------

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
// The wheel: the high word of wParam a signed distance, WHEEL_DELTA a notch (finer wheels send
// parts of one), the low word the MK_ bits; lParam the pointer's screen position.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_CLOSE = 0xF060;

// Virtual-key codes; letters and digits are their upper-case character codes.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_ADD = 0x6B;       // the keypad's +
constexpr int VK_SUBTRACT = 0x6D;  // the keypad's -
constexpr int VK_F1 = 0x70;
constexpr int VK_OEM_PLUS = 0xBB;   // the main keyboard's + (= unshifted on most layouts)
constexpr int VK_OEM_MINUS = 0xBD;  // the main keyboard's -

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Nonzero when a message of the thread was waiting (and, with PM_REMOVE, was taken). `window` 0
// and filters 0, 0: any message of the thread.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a message of the thread; 0 for WM_QUIT, −1 on error, nonzero otherwise.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);
// Runs the procedure of the message's window with it; the procedure's result.
LRESULT DispatchMessageA(const MSG* message);

// Bit 15: the key is down now; bit 0: it was pressed since the previous query of that key.
SHORT GetAsyncKeyState(int virtualKey);
// Bit 15: the key was down when the message being handled was sent.
SHORT GetKeyState(int virtualKey);

// ---- Window system: display modes --------------------------------------------------------------

constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFF;

constexpr LONG DISP_CHANGE_SUCCESSFUL = 0;
constexpr LONG DISP_CHANGE_FAILED = -1;
constexpr LONG DISP_CHANGE_BADMODE = -2;

// A display mode record, 148 bytes, with the fields the program reads and writes at their places.
struct DEVMODEA {
    BYTE dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    BYTE dmUnusedPrinterFields[60];
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    BYTE dmUnusedTail[24];
};
static_assert(sizeof(DEVMODEA) == 148);

// Mode number `modeNumber` of the display named `deviceName` (null: the current display) into
// `mode`; 0 past the last mode.
BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode);
// Applies `mode` (its dmFields say which fields count); null and 0 restore the stored mode.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// ---- Window system: device contexts, palettes, bitmaps -----------------------------------------

constexpr int BITSPIXEL = 12;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD BI_RGB = 0;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: the first row in memory is the top row
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The header, then for 8 bits per pixel a colour table of 256 entries.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;  // null when the system does not say where the pixels are
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// palNumEntries entries follow palVersion and palNumEntries; the block is allocated for them.
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);

// A bitmap whose pixels the program writes directly; `*bits` receives their address.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// For a bitmap: its BITMAP description; the number of bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int size, void* description);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation);
// The number of scan lines drawn, 0 on failure.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);

// ---- Window system: message box and Save dialog ------------------------------------------------

constexpr UINT MB_OK = 0x0000;
constexpr int IDOK = 1;

// Modal: runs the system's own message loop (the program's windows still get their messages)
// until the user closes the box.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter;  // pairs of description and pattern, each ended by 0, the list by 0
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // 1-based index of the chosen filter, read back after the dialog
    char* lpstrFile;     // the initial name on entry, the chosen path on return
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
};

// Modal like MessageBoxA; nonzero when the user chose a name (then in lpstrFile), 0 on cancel or
// when the name would not fit nMaxFile.
BOOL GetSaveFileNameA(OPENFILENAMEA* dialog);

// The user's own folders, where a Save dialog may open.
using HRESULT = LONG;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr DWORD MAX_PATH = 260;
constexpr int CSIDL_MYPICTURES = 0x0027;  // the user's pictures (on Linux the XDG user directory PICTURES)
constexpr int CSIDL_PROFILE = 0x0028;     // the user's home folder
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
// The folder's path, without a separator at its end, into `path` (MAX_PATH bytes); S_OK, or
// E_FAIL where the user has no such folder (it names no existing folder, or it would not fit).
// `owner` and `token` are null, `flags` SHGFP_TYPE_CURRENT.
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, char* path);

// ---- The program -------------------------------------------------------------------------------

// The program's own entry, written once for every backend: each backend's process entry (main,
// or WinMain on Windows) calls it with the program's instance and returns its exit code.
int RaridizeEntry(HINSTANCE instance);

}  // namespace platform
