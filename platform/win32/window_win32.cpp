// window_win32.cpp — the window system on the real Windows API (USER, GDI, common dialogs).
//
// For: raridize.exe on 32-bit and 64-bit Windows. Depends on: user32, gdi32, comdlg32, shell32
// (the user's folders). Does not:
// add any behaviour of its own but two (the Save dialog is centred over its owner, where Windows
// may put it in the screen's corner; from a box or the Save dialog until its next key, the tool
// window the box returns to is an ordinary one for the window manager, which so gives it the
// keyboard back: see LendStyle) — every call is the system's, with our records converted to the
// system's field by field where their layouts may differ (WNDCLASSEXA, MSG, DEVMODEA, BITMAP,
// OPENFILENAMEA) and handed over as they are where they are the same (BITMAPINFOHEADER, RGBQUAD,
// LOGPALETTE).
//
// Our window procedures have the plain calling convention of the compiler, the system's have their
// own. So every class is registered with one forwarding procedure of the system's kind, and a small
// table filled by RegisterClassExA maps the class atom to the program's procedure; the forwarding
// procedure finds it by the window's class, which also holds for the messages sent while
// CreateWindowExA runs.
//
// platform.h comes first and <windows.h> after it: from here on the system's constants are macros
// and are written unqualified, and every call of the real API is written with its leading ::,
// since inside namespace platform our names hide the system's.
#include "platform/platform.h"

#include <cstddef>
#include <cstring>

#include <windows.h>
// After windows.h, which they need.
#include <commdlg.h>
#include <shlobj.h>

namespace platform {

// The records handed over without conversion.
static_assert(sizeof(BITMAPINFOHEADER) == sizeof(::BITMAPINFOHEADER));
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == offsetof(::BITMAPINFOHEADER, biHeight));
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == offsetof(::BITMAPINFOHEADER, biClrImportant));
static_assert(sizeof(RGBQUAD) == sizeof(::RGBQUAD));
static_assert(offsetof(BITMAPINFO, bmiColors) == offsetof(::BITMAPINFO, bmiColors));
static_assert(sizeof(PALETTEENTRY) == sizeof(::PALETTEENTRY));
static_assert(offsetof(PALETTEENTRY, peBlue) == offsetof(::PALETTEENTRY, peBlue));
static_assert(offsetof(LOGPALETTE, palPalEntry) == offsetof(::LOGPALETTE, palPalEntry));

namespace {

// Our handles are the system's handles under our opaque types.
::HWND Real(HWND window) { return reinterpret_cast<::HWND>(window); }
::HDC Real(HDC dc) { return reinterpret_cast<::HDC>(dc); }
::HINSTANCE Real(HINSTANCE instance) { return reinterpret_cast<::HINSTANCE>(instance); }
::HPALETTE Real(HPALETTE palette) { return reinterpret_cast<::HPALETTE>(palette); }
HWND Ours(::HWND window) { return reinterpret_cast<HWND>(window); }
HDC Ours(::HDC dc) { return reinterpret_cast<HDC>(dc); }

// One class per registration that succeeded; the program registers one.
struct ClassProcedure {
    ::ATOM atom;
    WNDPROC procedure;
};
ClassProcedure classProcedures[16];

// Atoms name classes by name; the program is one module, so within it an atom is one class.
WNDPROC ProcedureOf(::HWND window) {
    auto atom = static_cast<::ATOM>(::GetClassLongA(window, GCW_ATOM));
    for (const ClassProcedure& entry : classProcedures)
        if (atom != 0 && entry.atom == atom) return entry.procedure;
    return nullptr;
}

::LRESULT CALLBACK ForwardingProc(::HWND window, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    WNDPROC procedure = ProcedureOf(window);
    if (procedure == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
    return procedure(Ours(window), message, wParam, lParam);
}

::MSG Real(const MSG& message) {
    ::MSG real{};
    real.hwnd = Real(message.hwnd);
    real.message = message.message;
    real.wParam = message.wParam;
    real.lParam = message.lParam;
    real.time = message.time;
    real.pt.x = message.pt.x;
    real.pt.y = message.pt.y;
    return real;
}

void CopyOut(const ::MSG& real, MSG* message) {
    message->hwnd = Ours(real.hwnd);
    message->message = real.message;
    message->wParam = real.wParam;
    message->lParam = real.lParam;
    message->time = real.time;
    message->pt.x = real.pt.x;
    message->pt.y = real.pt.y;
}

// Windows gives the keyboard back to the window that was active before a box or dialog once it
// has gone. Under Wine with a window manager the manager chooses, and openbox's choice passes
// over windows that skip the taskbar, as a tool window does (the program's full-screen window);
// nor can Wine before version 10 ask for the keyboard on its own. So while a box is up, that
// window shows itself to the window manager as an ordinary one (WS_EX_APPWINDOW), and the
// manager hands it the keyboard as the box goes; it takes its own style back with its first key:
// the manager may need a few tries, and tries only windows that do not skip the taskbar.
struct LentStyle {
    ::HWND window;  // null while no window is lent
    ::LONG exStyle;
};
LentStyle lent = {nullptr, 0};

void SetExStyle(::HWND window, ::LONG exStyle) {
    ::SetWindowLongA(window, GWL_EXSTYLE, exStyle);
    // A new frame style reaches the window manager only with SWP_FRAMECHANGED.
    ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void GiveStyleBack() {
    if (lent.window != nullptr && ::IsWindow(lent.window)) SetExStyle(lent.window, lent.exStyle);
    lent = {nullptr, 0};
}

// Before a box or dialog: the window it returns to is its owner, or else the thread's active one.
void LendStyle(::HWND owner) {
    ::HWND window = owner != nullptr ? owner : ::GetActiveWindow();
    if (window == nullptr || window == lent.window) return;
    GiveStyleBack();
    const ::LONG exStyle = ::GetWindowLongA(window, GWL_EXSTYLE);
    if ((exStyle & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW)) != WS_EX_TOOLWINDOW) return;
    SetExStyle(window, exStyle | WS_EX_APPWINDOW);
    lent = {window, exStyle};
}

// A key message for the lent window: it has the keyboard again.
void NoteKeyboard(const ::MSG& message) {
    if (lent.window != nullptr && message.hwnd == lent.window && message.message >= WM_KEYFIRST &&
        message.message <= WM_KEYLAST)
        GiveStyleBack();
}

}  // namespace

// ---- Classes and windows -----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    ClassProcedure* slot = nullptr;
    for (ClassProcedure& entry : classProcedures)
        if (entry.atom == 0) {
            slot = &entry;
            break;
        }
    if (slot == nullptr) return 0;

    ::WNDCLASSEXA real{};
    real.cbSize = sizeof real;
    real.style = windowClass->style;
    real.lpfnWndProc = ForwardingProc;
    real.cbClsExtra = windowClass->cbClsExtra;
    real.cbWndExtra = windowClass->cbWndExtra;
    real.hInstance = Real(windowClass->hInstance);
    real.hIcon = reinterpret_cast<::HICON>(windowClass->hIcon);
    real.hCursor = reinterpret_cast<::HCURSOR>(windowClass->hCursor);
    real.hbrBackground = reinterpret_cast<::HBRUSH>(windowClass->hbrBackground);
    real.lpszMenuName = windowClass->lpszMenuName;
    real.lpszClassName = windowClass->lpszClassName;
    real.hIconSm = reinterpret_cast<::HICON>(windowClass->hIconSm);
    ::ATOM atom = ::RegisterClassExA(&real);
    if (atom != 0) *slot = {atom, windowClass->lpfnWndProc};
    return atom;
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    ::WNDCLASSEXA info{};
    info.cbSize = sizeof info;
    // The nonzero result of GetClassInfoExA is the class atom.
    auto atom = static_cast<::ATOM>(::GetClassInfoExA(Real(instance), className, &info));
    if (!::UnregisterClassA(className, Real(instance))) return FALSE;
    for (ClassProcedure& entry : classProcedures)
        if (atom != 0 && entry.atom == atom) entry = {};
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return Ours(::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, Real(parent),
                                  reinterpret_cast<::HMENU>(menu), Real(instance), param));
}

BOOL DestroyWindow(HWND window) { return ::DestroyWindow(Real(window)); }

BOOL ShowWindow(HWND window, int command) { return ::ShowWindow(Real(window), command); }

HWND SetActiveWindow(HWND window) { return Ours(::SetActiveWindow(Real(window))); }

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    return ::SetWindowPos(Real(window), Real(insertAfter), x, y, width, height, flags);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(Real(window), message, wParam, lParam);
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    return reinterpret_cast<HCURSOR>(::LoadCursorA(Real(instance), name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    return reinterpret_cast<HCURSOR>(::SetCursor(reinterpret_cast<::HCURSOR>(cursor)));
}

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

// ---- Messages and input ------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    ::MSG real{};
    BOOL waiting = ::PeekMessageA(&real, Real(window), filterMin, filterMax, removeFlags);
    if (waiting) {
        NoteKeyboard(real);
        CopyOut(real, message);
    }
    return waiting;
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    ::MSG real{};
    BOOL result = ::GetMessageA(&real, Real(window), filterMin, filterMax);
    if (result != -1) {
        NoteKeyboard(real);
        CopyOut(real, message);
    }
    return result;
}

BOOL TranslateMessage(const MSG* message) {
    ::MSG real = Real(*message);
    return ::TranslateMessage(&real);
}

LRESULT DispatchMessageA(const MSG* message) {
    ::MSG real = Real(*message);
    return ::DispatchMessageA(&real);
}

SHORT GetAsyncKeyState(int virtualKey) { return ::GetAsyncKeyState(virtualKey); }

SHORT GetKeyState(int virtualKey) { return ::GetKeyState(virtualKey); }

// ---- Display modes -----------------------------------------------------------------------------

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode) {
    ::DEVMODEA real{};
    real.dmSize = sizeof real;
    if (!::EnumDisplaySettingsA(deviceName, modeNumber, &real)) return FALSE;
    // The whole record is written: the fields we carry from the system's, the rest cleared.
    *mode = {};
    std::memcpy(mode->dmDeviceName, real.dmDeviceName, sizeof mode->dmDeviceName);
    mode->dmSpecVersion = real.dmSpecVersion;
    mode->dmDriverVersion = real.dmDriverVersion;
    mode->dmSize = sizeof(DEVMODEA);
    mode->dmFields = real.dmFields;
    mode->dmBitsPerPel = real.dmBitsPerPel;
    mode->dmPelsWidth = real.dmPelsWidth;
    mode->dmPelsHeight = real.dmPelsHeight;
    mode->dmDisplayFlags = real.dmDisplayFlags;
    mode->dmDisplayFrequency = real.dmDisplayFrequency;
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (mode == nullptr) return ::ChangeDisplaySettingsA(nullptr, flags);
    ::DEVMODEA real{};
    real.dmSize = sizeof real;
    std::memcpy(real.dmDeviceName, mode->dmDeviceName, sizeof real.dmDeviceName);
    real.dmSpecVersion = mode->dmSpecVersion;
    real.dmDriverVersion = mode->dmDriverVersion;
    real.dmFields = mode->dmFields;
    real.dmBitsPerPel = mode->dmBitsPerPel;
    real.dmPelsWidth = mode->dmPelsWidth;
    real.dmPelsHeight = mode->dmPelsHeight;
    real.dmDisplayFlags = mode->dmDisplayFlags;
    real.dmDisplayFrequency = mode->dmDisplayFrequency;
    return ::ChangeDisplaySettingsA(&real, flags);
}

// ---- Device contexts, palettes, bitmaps --------------------------------------------------------

HDC GetDC(HWND window) { return Ours(::GetDC(Real(window))); }

int ReleaseDC(HWND window, HDC dc) { return ::ReleaseDC(Real(window), Real(dc)); }

int GetDeviceCaps(HDC dc, int index) { return ::GetDeviceCaps(Real(dc), index); }

HDC CreateCompatibleDC(HDC dc) { return Ours(::CreateCompatibleDC(Real(dc))); }

BOOL DeleteDC(HDC dc) { return ::DeleteDC(Real(dc)); }

HPALETTE CreatePalette(const LOGPALETTE* palette) {
    return reinterpret_cast<HPALETTE>(::CreatePalette(reinterpret_cast<const ::LOGPALETTE*>(palette)));
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    return reinterpret_cast<HPALETTE>(::SelectPalette(Real(dc), Real(palette), forceBackground));
}

UINT RealizePalette(HDC dc) { return ::RealizePalette(Real(dc)); }

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    return reinterpret_cast<HBITMAP>(
        ::CreateDIBSection(Real(dc), reinterpret_cast<const ::BITMAPINFO*>(info), usage, bits, section, offset));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    return reinterpret_cast<HBITMAP>(::CreateCompatibleBitmap(Real(dc), width, height));
}

int GetObjectA(HGDIOBJ object, int size, void* description) {
    if (::GetObjectType(object) != OBJ_BITMAP || size < static_cast<int>(sizeof(BITMAP))) return 0;
    ::BITMAP real{};
    if (::GetObjectA(object, sizeof real, &real) == 0) return 0;
    BITMAP ours{};
    ours.bmType = real.bmType;
    ours.bmWidth = real.bmWidth;
    ours.bmHeight = real.bmHeight;
    ours.bmWidthBytes = real.bmWidthBytes;
    ours.bmPlanes = real.bmPlanes;
    ours.bmBitsPixel = real.bmBitsPixel;
    ours.bmBits = real.bmBits;
    std::memcpy(description, &ours, sizeof ours);
    return sizeof ours;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) { return ::SelectObject(Real(dc), object); }

BOOL DeleteObject(HGDIOBJ object) { return ::DeleteObject(object); }

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD operation) {
    return ::BitBlt(Real(destination), x, y, width, height, Real(source), sourceX, sourceY, operation);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    return ::SetDIBitsToDevice(Real(dc), x, y, width, height, sourceX, sourceY, startScan, scanLines, bits,
                               reinterpret_cast<const ::BITMAPINFO*>(info), usage);
}

// ---- Message box and Save dialog ---------------------------------------------------------------

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    LendStyle(Real(owner));
    return ::MessageBoxA(Real(owner), text, caption, type);
}

namespace {

// The Save dialog's owner while it opens, and the hook that centres the dialog over it when the
// dialog is first activated. A hook of the thread's, not the dialog's own: a dialog with a hook of
// its own takes the old look.
::HWND dialogOwner = nullptr;
::HHOOK centringHook = nullptr;

::LRESULT CALLBACK CentreDialog(int code, ::WPARAM wParam, ::LPARAM lParam) {
    const ::HHOOK hook = centringHook;
    if (code == HCBT_ACTIVATE && hook != nullptr) {
        const auto window = reinterpret_cast<::HWND>(wParam);
        char className[16] = "";
        ::GetClassNameA(window, className, sizeof className);
        ::RECT owner, own;
        if (std::strcmp(className, "#32770") == 0 && ::GetWindowRect(dialogOwner, &owner) &&
            ::GetWindowRect(window, &own)) {
            centringHook = nullptr;
            ::UnhookWindowsHookEx(hook);
            const int x = owner.left + ((owner.right - owner.left) - (own.right - own.left)) / 2;
            const int y = owner.top + ((owner.bottom - owner.top) - (own.bottom - own.top)) / 2;
            ::SetWindowPos(window, nullptr, x > 0 ? x : 0, y > 0 ? y : 0, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    ::OPENFILENAMEA real{};
    real.lStructSize = sizeof real;
    real.hwndOwner = Real(dialog->hwndOwner);
    real.hInstance = Real(dialog->hInstance);
    real.lpstrFilter = dialog->lpstrFilter;
    real.lpstrCustomFilter = dialog->lpstrCustomFilter;
    real.nMaxCustFilter = dialog->nMaxCustFilter;
    real.nFilterIndex = dialog->nFilterIndex;
    real.lpstrFile = dialog->lpstrFile;
    real.nMaxFile = dialog->nMaxFile;
    real.lpstrFileTitle = dialog->lpstrFileTitle;
    real.nMaxFileTitle = dialog->nMaxFileTitle;
    real.lpstrInitialDir = dialog->lpstrInitialDir;
    real.lpstrTitle = dialog->lpstrTitle;
    real.Flags = dialog->Flags;
    real.nFileOffset = dialog->nFileOffset;
    real.nFileExtension = dialog->nFileExtension;
    real.lpstrDefExt = dialog->lpstrDefExt;
    real.lCustData = dialog->lCustData;
    // Our record gives a hook no calling convention, so none is handed to the system.
    real.lpTemplateName = dialog->lpTemplateName;
    LendStyle(real.hwndOwner);
    dialogOwner = real.hwndOwner;
    if (dialogOwner != nullptr)
        centringHook = ::SetWindowsHookExA(WH_CBT, CentreDialog, nullptr, ::GetCurrentThreadId());
    BOOL chosen = ::GetSaveFileNameA(&real);
    if (centringHook != nullptr) ::UnhookWindowsHookEx(centringHook);
    centringHook = nullptr;
    // The dialog writes the name into the caller's buffer itself; the rest comes back here.
    dialog->nFilterIndex = real.nFilterIndex;
    dialog->Flags = real.Flags;
    dialog->nFileOffset = real.nFileOffset;
    dialog->nFileExtension = real.nFileExtension;
    return chosen;
}

HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE, DWORD flags, char* path) {
    // S_FALSE: a folder the system knows of, but that does not exist.
    return ::SHGetFolderPathA(Real(owner), folder, nullptr, flags, path) == S_OK ? S_OK : E_FAIL;
}

}  // namespace platform
