// entry_client.cpp — the Linux process entry under test: a RaridizeEntry of the tests' own behind
// the real main. It shows a full-screen window, says "entered", and runs frames until Escape,
// then returns 7, so a test sees that main hands back the program's exit code. Depends on:
// platform.h and platform_entry_sdl. Does not: draw anything.
#include <cstdio>

#include "platform/platform.h"

namespace platform {

namespace {
LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
}  // namespace

int RaridizeEntry(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {sizeof windowClass, CS_NOCLOSE, Procedure, 0,       0,
                               instance,           nullptr,    nullptr,   nullptr, nullptr,
                               "EntryTest",        nullptr};
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, "EntryTest", "entry test", WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                  instance, nullptr);
    std::printf("entered\n");
    std::fflush(stdout);
    while (!GetAsyncKeyState(VK_ESCAPE)) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(5);
    }
    DestroyWindow(window);
    return 7;
}

}  // namespace platform
