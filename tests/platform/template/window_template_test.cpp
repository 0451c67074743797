// window_template_test.cpp — the backend template links whole, keeps the window system's own rules,
// and fails every call that needs a device as the real call fails.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"

using namespace platform;

namespace {

// Runs the backend template through one call after another, with no device behind it. Registering
// and unregistering classes works in full, while windows, DCs, bitmaps, boxes and display modes
// are refused with each call's own failure value. The counter shows that the window procedure is
// never entered.
int procedureCalls = 0;
LRESULT Procedure(HWND, UINT, WPARAM, LPARAM) {
    ++procedureCalls;
    return 0;
}

TEST(WindowTemplate, ClassesWorkAndEveryCallThatNeedsTheDeviceFails) {
    VirtualKernelReset();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = "WKVO";
    EXPECT_NE(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    // The class is registered at this point, under a name that differs only in letter case.
    EXPECT_EQ(CreateWindowExA(0, "wkvo", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(procedureCalls, 0);  // no window, so no WM_CREATE
    EXPECT_TRUE(UnregisterClassA("WKVO", nullptr));
    // The first call removed the class, so there is nothing left to unregister.
    EXPECT_FALSE(UnregisterClassA("WKVO", nullptr));

    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    // -1 is the error answer, distinct from the 0 of WM_QUIT; a loop that tests only for nonzero
    // would take it for a message.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);  // nothing can ever arrive
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_FAILED);
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetDC(nullptr), nullptr);
    EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
    // Starts out non-null, so that the check below proves the failing call wrote null to it.
    void* bits = &message;
    BITMAPINFO info{};
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), 0);
    char path[16] = "";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    EXPECT_FALSE(GetSaveFileNameA(&dialog));
}

}  // namespace
