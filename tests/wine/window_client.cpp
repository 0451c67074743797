// window_client.cpp — a small program on the Win32 backends, driven by drive-window-client.
//
// Uses platform.h only, as the program does: shows a message box, opens a whole-screen tool
// window, presents four coloured quadrants in every frame, follows the pointer, asks for a name in
// the Save dialog on Ctrl+S and ends on Escape. What it saw goes to window-client.txt in the
// current folder. It exits with status 42, so that the driver sees RaridizeEntry's result come
// through WinMain.
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

using namespace platform;

namespace {

HINSTANCE instance;
HWND window;
int boxResult = -1;
bool createSeen = false;
LONG pointerX = -1, pointerY = -1;
BOOL saveResult = -1;
DWORD filterIndex = 0;
char savedName[1024] = "";

void AskName() {
    std::strcpy(savedName, "Ecran");
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.hInstance = instance;
    dialog.lpstrFilter = "Bitmap\0*.bmp\0";
    dialog.lpstrFile = savedName;
    dialog.nMaxFile = sizeof savedName;
    dialog.lpstrTitle = "Enregistrer";
    dialog.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    saveResult = GetSaveFileNameA(&dialog);
    filterIndex = dialog.nFilterIndex;
}

LRESULT ClientProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: createSeen = hwnd != nullptr; return 0;
        case WM_ERASEBKGND: return 0;
        case WM_MOUSEMOVE:
            pointerX = LOWORD(lParam);
            pointerY = HIWORD(lParam);
            break;
        case WM_KEYDOWN:
            if ((GetKeyState(VK_CONTROL) & 0x8000) && wParam == 'S') AskName();
            break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Top left red, top right green, bottom left blue, bottom right white.
void FillQuadrants(BYTE* bits, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* pixel = bits + (static_cast<SIZE_T>(y) * width + x) * 4;
            bool right = x >= width / 2, bottom = y >= height / 2;
            pixel[0] = bottom ? 255 : 0;           // blue
            pixel[1] = right ? 255 : 0;            // green
            pixel[2] = right == bottom ? 255 : 0;  // red
            pixel[3] = 0;
        }
}

}  // namespace

int platform::RaridizeEntry(HINSTANCE given) {
    instance = given;
    boxResult = MessageBoxA(nullptr, "Raridize window client", "Raridize client", MB_OK);

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_NOCLOSE;
    windowClass.lpfnWndProc = ClientProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = "WKVO";
    RegisterClassExA(&windowClass);

    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    window = CreateWindowExA(WS_EX_TOOLWINDOW, "WKVO", "Raridize", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                             nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetActiveWindow(window);
    HDC dc = GetDC(window);

    auto* bits = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(width) * height * 4));
    FillQuadrants(bits, width, height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    GetAsyncKeyState(VK_ESCAPE);
    for (;;) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, bits, &info, DIB_RGB_COLORS);
        if (GetAsyncKeyState(VK_ESCAPE)) break;
        Sleep(5);
    }

    GlobalFree(bits);
    ReleaseDC(window, dc);
    DestroyWindow(window);
    UnregisterClassA("WKVO", instance);

    if (FILE* log = std::fopen("window-client.txt", "wb")) {
        std::fprintf(log, "box %d\ncreate %d\npointer %ld %ld\nsave %ld %lu %s\n", boxResult, createSeen ? 1 : 0,
                     static_cast<long>(pointerX), static_cast<long>(pointerY), static_cast<long>(saveResult),
                     static_cast<unsigned long>(filterIndex), savedName);
        std::fclose(log);
    }
    return 42;
}
