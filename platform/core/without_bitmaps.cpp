// without_bitmaps.cpp — the drawing calls of a device that keeps no bitmaps of its own: no memory
// device contexts, DIB sections, compatible bitmaps or palettes.
//
// For: the browser's canvas and the template (library platform_window_without_bitmaps). Each call
// fails as the real one fails when there is no room, so the program's surface falls back on a
// buffer of its own, which it presents with SetDIBitsToDevice: the one drawing call such a device
// answers itself, with GetDC, ReleaseDC and GetDeviceCaps. Depends on: platform.h alone.
#include "platform/platform.h"

namespace platform {

HDC CreateCompatibleDC(HDC) { return nullptr; }
BOOL DeleteDC(HDC) { return FALSE; }
HPALETTE CreatePalette(const LOGPALETTE*) { return nullptr; }
HPALETTE SelectPalette(HDC, HPALETTE, BOOL) { return nullptr; }
UINT RealizePalette(HDC) { return 0; }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    return nullptr;
}

HBITMAP CreateCompatibleBitmap(HDC, int, int) { return nullptr; }
int GetObjectA(HGDIOBJ, int, void*) { return 0; }
HGDIOBJ SelectObject(HDC, HGDIOBJ) { return nullptr; }
BOOL DeleteObject(HGDIOBJ) { return FALSE; }
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) { return FALSE; }

}  // namespace platform
