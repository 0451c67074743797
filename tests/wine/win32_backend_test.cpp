// win32_backend_test.cpp — the Win32 backends against the real system, run under Wine.
//
// Each test makes our calls and checks their effect with the system's own calls, so a record
// converted field by field in the wrong order, a handle mixed up, or a procedure reached with the
// wrong calling convention shows here. Needs a display (Xvfb) for the windows.
#include "platform/platform.h"

#include <windows.h>
#undef ReadTimeStampCounter  // a macro of winnt.h on x86_64; ours is a function

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the platform layer's Win32 calls and compares the outcome with what the system's own
// functions report or with memory the system has written. Names under platform:: are the ones
// tested; names with a leading :: are the system's. The window tests register FirstProc or
// SecondProc for a class, and these log their messages in two global lists that Saw searches, so a
// test clears a list before it counts on what is in it. The drawing tests paint into bitmaps whose
// pixels can be read directly.
struct Seen {
    platform::HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> seenByFirst;
std::vector<Seen> seenBySecond;
void* creationParam;  // what the last WM_CREATE carried, read while its record exists

// From the range that Windows leaves to applications, so the system gives it no meaning of its own
// and the result is FirstProc's alone.
constexpr UINT WM_ECHO = WM_APP + 1;

// Logs before it answers, so messages sent while a window is still being created are in the list
// as soon as the creating call returns.
platform::LRESULT FirstProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                            platform::LPARAM lParam) {
    seenByFirst.push_back({window, message, wParam, lParam});
    // The system's own CREATESTRUCTA is read here, so this works only if the layer hands lParam
    // through unchanged.
    if (message == WM_CREATE) creationParam = reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams;
    if (message == WM_ECHO) return -lParam;  // a negative result must come back whole
    return platform::DefWindowProcA(window, message, wParam, lParam);
}

// Differs from FirstProc in the list it fills, which is how a test tells the procedure a class
// really reaches.
platform::LRESULT SecondProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                             platform::LPARAM lParam) {
    seenBySecond.push_back({window, message, wParam, lParam});
    return platform::DefWindowProcA(window, message, wParam, lParam);
}

// The window counts as well as the message, since a list can hold messages of several windows.
// Order and number of arrivals are not looked at.
bool Saw(const std::vector<Seen>& seen, platform::HWND window, UINT message) {
    for (const Seen& s : seen)
        if (s.window == window && s.message == message) return true;
    return false;
}

// A null name gives the running program's own module. Registering, creating and unregistering must
// name the same instance to find the same class.
platform::HINSTANCE Instance() { return platform::GetModuleHandleA(nullptr); }

// Returns 0 on failure, for example when the name is already registered. The members not set here
// stay zero.
platform::ATOM Register(const char* name, platform::WNDPROC procedure) {
    platform::WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_NOCLOSE;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = Instance();
    windowClass.hCursor = platform::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = name;
    return platform::RegisterClassExA(&windowClass);
}

// A popup without a frame and without WS_VISIBLE: it starts hidden, and its size is exactly 64 by
// 48. ShowMoveAndActivate relies on both. The param comes back in WM_CREATE as lpCreateParams.
platform::HWND Create(const char* className, void* param = nullptr) {
    return platform::CreateWindowExA(WS_EX_TOOLWINDOW, className, "Raridize", WS_POPUP, 10, 20, 64, 48, nullptr,
                                     nullptr, Instance(), param);
}

::HWND Real(platform::HWND window) { return reinterpret_cast<::HWND>(window); }

// A window of a class registered with FirstProc, for the tests of one window.
class Win32Window : public testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown.
    void SetUp() override {
        seenByFirst.clear();
        ASSERT_NE(Register("RaridizeTest", FirstProc), 0);
        window = Create("RaridizeTest");
        ASSERT_NE(window, nullptr);
    }
    // The window goes first because a class with a living window cannot be unregistered, and a
    // class left behind would make the next test's Register fail.
    void TearDown() override {
        platform::DestroyWindow(window);
        platform::UnregisterClassA("RaridizeTest", Instance());
    }
    platform::HWND window = nullptr;
};

// ---- Kernel ------------------------------------------------------------------------------------

TEST(Win32Kernel, ModuleFileNameIsCutAndAlwaysTerminated) {
    char real[1024];
    DWORD realLength = ::GetModuleFileNameA(nullptr, real, sizeof real);
    // The path has to be longer than the 8-byte buffer used below, or nothing would be cut there.
    ASSERT_GT(realLength, 8u);

    char path[1024];
    EXPECT_EQ(platform::GetModuleFileNameA(nullptr, path, sizeof path), realLength);
    EXPECT_STREQ(path, real);
    EXPECT_NE(std::strstr(path, "win32_backend_test.exe"), nullptr);

    // The filling makes a missing terminator show: the string would then run on into the x's. A
    // buffer of 8 holds 7 characters and the zero.
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(platform::GetModuleFileNameA(nullptr, path, 8), 7u);
    EXPECT_EQ(std::string(path), std::string(real, 7));

    std::memset(path, 'x', sizeof path);
    // The boundary case: a buffer as long as the path lacks just the byte for the terminator, so a
    // path of 40 characters comes back as 39.
    EXPECT_EQ(platform::GetModuleFileNameA(nullptr, path, realLength), realLength - 1);
    EXPECT_EQ(std::string(path), std::string(real, realLength - 1));

    path[0] = 'x';
    // Room for the terminator alone: an empty string and a length of 0.
    EXPECT_EQ(platform::GetModuleFileNameA(nullptr, path, 1), 0u);
    EXPECT_EQ(path[0], '\0');

    EXPECT_EQ(reinterpret_cast<::HMODULE>(platform::GetModuleHandleA(nullptr)), ::GetModuleHandleA(nullptr));
}

TEST(Win32Kernel, BlocksTicksAndCounter) {
    auto* block = static_cast<unsigned char*>(platform::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 1 << 20));
    ASSERT_NE(block, nullptr);
    // The system may round a block up, so its size is only bounded from below. That it knows the
    // block at all shows that it is a real global one.
    EXPECT_GE(::GlobalSize(block), SIZE_T{1} << 20);
    // The step is a little less than 4096, so each 4096-byte page of the block is probed at least
    // once, at changing offsets.
    for (int i = 0; i < (1 << 20); i += 4093) EXPECT_EQ(block[i], 0) << i;
    // For GlobalFree null means success; a failure would return the handle.
    EXPECT_EQ(platform::GlobalFree(block), nullptr);

    // Later subtracted as an unsigned 32-bit value, which stays right even if the tick count wraps
    // in between.
    platform::DWORD ticks = platform::GetTickCount();
    platform::DWORD counter = platform::ReadTimeStampCounter();
    platform::Sleep(100);
    // A loose lower bound only: Sleep sleeps, and the tick count moves in steps of about 16 ms.
    EXPECT_GE(platform::GetTickCount() - ticks, 60u);
    // Only a difference is asked for, because a 32-bit counter may wrap during the sleep and come
    // out smaller.
    EXPECT_NE(platform::ReadTimeStampCounter(), counter);
}

// Standard error in a pipe (as the tests run) or a file is no console: julia-render shows no
// progress there.
TEST(Win32Kernel, OnlyAConsoleIsAConsole) {
    platform::DWORD mode = 0;
    EXPECT_FALSE(platform::GetConsoleMode(platform::GetStdHandle(STD_ERROR_HANDLE), &mode));
    char folder[MAX_PATH], name[MAX_PATH];
    ASSERT_NE(::GetTempPathA(sizeof folder, folder), 0u);
    // With 0 as its number the call picks an unused name and creates the file; CREATE_ALWAYS then
    // opens that file anew.
    ASSERT_NE(::GetTempFileNameA(folder, "con", 0, name), 0u);
    ::HANDLE file = ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::GetConsoleMode(file, &mode));
    ::CloseHandle(file);
    ::DeleteFileA(name);
}

// ---- The user's folders ------------------------------------------------------------------------

TEST(Win32Shell, TheUsersPicturesAndHomeAreFolders) {
    for (int folder : {platform::CSIDL_MYPICTURES, platform::CSIDL_PROFILE}) {
        char path[MAX_PATH] = "";
        ASSERT_EQ(platform::SHGetFolderPathA(nullptr, folder, nullptr, platform::SHGFP_TYPE_CURRENT, path), S_OK)
            << folder;
        const ::DWORD attributes = ::GetFileAttributesA(path);
        // Has to be checked by itself: the failure value has all bits set, so the directory test
        // below would pass on it.
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
        EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << path;
        // With a closing backslash, joining a file name on with a separator would double it.
        EXPECT_NE(path[std::strlen(path) - 1], '\\') << path;
    }
}

// ---- Classes, windows, messages ----------------------------------------------------------------

TEST(Win32Class, ProcedureSeesTheMessagesOfCreationAndIsReplacedWithItsClass) {
    seenByFirst.clear();
    seenBySecond.clear();
    ASSERT_NE(Register("RaridizeClass", FirstProc), 0);
    // The refusal must also leave the first registration intact, as the window created next is
    // expected to reach FirstProc.
    EXPECT_EQ(Register("RaridizeClass", SecondProc), 0) << "a class of that name exists already";

    // Only its address matters, as a value that must come back unchanged.
    int creationData = 0;
    platform::HWND window = Create("RaridizeClass", &creationData);
    ASSERT_NE(window, nullptr);
    // Both messages are sent inside CreateWindowExA, before the caller has the handle, so the
    // layer has to deliver them with the right window already.
    EXPECT_TRUE(Saw(seenByFirst, window, WM_NCCREATE));
    EXPECT_TRUE(Saw(seenByFirst, window, WM_CREATE));
    EXPECT_EQ(creationParam, &creationData);
    // An unknown class is reported as a null handle.
    EXPECT_EQ(
        platform::CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, Instance(), nullptr),
        nullptr);

    EXPECT_FALSE(platform::UnregisterClassA("RaridizeClass", Instance())) << "its window still exists";
    EXPECT_TRUE(platform::DestroyWindow(window));
    EXPECT_TRUE(Saw(seenByFirst, window, WM_DESTROY));
    EXPECT_TRUE(platform::UnregisterClassA("RaridizeClass", Instance()));

    // Registered again, the class reaches its new procedure, not the one of before.
    seenByFirst.clear();
    // Same name, other procedure: had the layer kept the procedure of the first registration, the
    // messages would land in seenByFirst.
    ASSERT_NE(Register("RaridizeClass", SecondProc), 0);
    window = Create("RaridizeClass");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Saw(seenBySecond, window, WM_CREATE));
    EXPECT_TRUE(seenByFirst.empty());
    platform::DestroyWindow(window);
    EXPECT_TRUE(platform::UnregisterClassA("RaridizeClass", Instance()));
}

TEST_F(Win32Window, PostedMessagesComeThroughPeekAndDispatchWhole) {
    // Both values use the full width: in a 64-bit build wParam is 0xFFFFFFFFFFFFFFFA and lParam
    // has its upper half set by the sign, so a detour through 32 bits would show.
    const WPARAM wParam = ~WPARAM{0} - 5;
    const LPARAM lParam = -123456789;
    ASSERT_TRUE(::PostMessageA(Real(window), WM_ECHO, wParam, lParam));

    platform::MSG message{};
    // This peek leaves the message in the queue, so the next one can take the same message. There
    // the pair 0, 0 stands for no filter on the message number.
    ASSERT_TRUE(platform::PeekMessageA(&message, nullptr, WM_ECHO, WM_ECHO, PM_NOREMOVE));
    ASSERT_TRUE(platform::PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window);
    EXPECT_EQ(message.message, WM_ECHO);
    EXPECT_EQ(message.wParam, wParam);
    EXPECT_EQ(message.lParam, lParam);
    // Shows that the message was removed. The record is dispatched below, so this unsuccessful
    // peek must leave its content alone.
    EXPECT_FALSE(platform::PeekMessageA(&message, window, WM_ECHO, WM_ECHO, PM_REMOVE));

    // Creation has filled the list already; cleared, it must hold exactly the one dispatched
    // message.
    seenByFirst.clear();
    EXPECT_EQ(platform::DispatchMessageA(&message), -lParam);
    ASSERT_EQ(seenByFirst.size(), 1u);
    EXPECT_EQ(seenByFirst[0].window, window);
    EXPECT_EQ(seenByFirst[0].wParam, wParam);
    EXPECT_EQ(seenByFirst[0].lParam, lParam);

    // Sent by the system, the procedure's result goes back to the sender.
    EXPECT_EQ(::SendMessageA(Real(window), WM_ECHO, 0, 77), -77);
}

TEST_F(Win32Window, TranslateMakesCharactersAndGetMessageEndsOnQuit) {
    ASSERT_TRUE(::PostMessageA(Real(window), WM_KEYDOWN, 'A', 0x001E0001));
    platform::MSG message{};
    ASSERT_TRUE(platform::PeekMessageA(&message, window, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    // Translation does not change the record; it queues a separate WM_CHAR, which the next peek
    // fetches.
    platform::TranslateMessage(&message);
    platform::MSG character{};
    ASSERT_TRUE(platform::PeekMessageA(&character, window, WM_CHAR, WM_CHAR, PM_REMOVE));
    // Lower case, since Shift is not held.
    EXPECT_EQ(character.wParam, static_cast<WPARAM>('a'));

    ::PostQuitMessage(3);
    platform::MSG quit{};
    // GetMessageA returns 0 for WM_QUIT alone, and the exit code travels in wParam. Taking it here
    // also keeps the quit out of later tests on this thread.
    EXPECT_EQ(platform::GetMessageA(&quit, nullptr, 0, 0), 0);
    EXPECT_EQ(quit.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(quit.wParam, 3u);
}

TEST_F(Win32Window, DefaultProcessingIsTheSystems) {
    // FirstProc does not answer this message itself, so the title changes only if the layer's
    // DefWindowProcA reaches the system's. Otherwise it would still be "Raridize".
    EXPECT_TRUE(::SendMessageA(Real(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Zelvane")));
    char title[32] = {};
    ::GetWindowTextA(Real(window), title, sizeof title);
    EXPECT_STREQ(title, "Zelvane");
}

TEST_F(Win32Window, ShowMoveAndActivate) {
    // ShowWindow returns whether the window was visible before, not whether the call worked.
    EXPECT_FALSE(platform::ShowWindow(window, SW_SHOWNORMAL)) << "it was hidden";
    EXPECT_TRUE(::IsWindowVisible(Real(window)));
    platform::SetActiveWindow(window);
    EXPECT_EQ(::GetActiveWindow(), Real(window));

    // SWP_NOSIZE makes the two zeros for width and height count for nothing, so the size checked
    // below is still the one from Create.
    EXPECT_TRUE(platform::SetWindowPos(window, nullptr, 30, 40, 0, 0,
                                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING));
    RECT rect{};
    ::GetWindowRect(Real(window), &rect);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right - rect.left, 64);
    EXPECT_EQ(rect.bottom - rect.top, 48);

    EXPECT_EQ(platform::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(platform::GetSystemMetrics(SM_CYCAPTION), ::GetSystemMetrics(SM_CYCAPTION));
    platform::HCURSOR arrow = platform::LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_NE(arrow, nullptr);
    EXPECT_EQ(reinterpret_cast<::HCURSOR>(arrow), ::LoadCursorA(nullptr, IDC_ARROW));
    platform::HCURSOR wait = platform::LoadCursorA(nullptr, IDC_WAIT);
    // SetCursor returns the cursor it replaces, so this first call only sets up a known one for
    // the second to return.
    platform::SetCursor(wait);
    EXPECT_EQ(platform::SetCursor(arrow), wait);
}

TEST_F(Win32Window, KeyStateFollowsTheKeyboard) {
    // Keyboard input goes to the active window, so the window has to be shown and activated before
    // a key is sent.
    platform::ShowWindow(window, SW_SHOWNORMAL);
    platform::SetActiveWindow(window);
    platform::GetAsyncKeyState(VK_F9);  // forget any earlier press

    INPUT press{};
    press.type = INPUT_KEYBOARD;
    press.ki.wVk = VK_F9;
    // SendInput feeds the system's input as a real key would. GetAsyncKeyState follows it at once,
    // while GetKeyState waits until the message is taken.
    ASSERT_EQ(::SendInput(1, &press, sizeof press), 1u);
    EXPECT_NE(platform::GetAsyncKeyState(VK_F9) & 0x8000, 0);

    // The thread's key state changes as the key's message is taken.
    seenByFirst.clear();
    platform::MSG message{};
    // The key message may arrive late, so the queue is drained and polled again up to 200 times, 5
    // ms apart: about one second before the test gives up.
    for (int i = 0; i < 200 && !Saw(seenByFirst, window, WM_KEYDOWN); ++i) {
        while (platform::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) platform::DispatchMessageA(&message);
        if (!Saw(seenByFirst, window, WM_KEYDOWN)) platform::Sleep(5);
    }
    EXPECT_TRUE(Saw(seenByFirst, window, WM_KEYDOWN));
    EXPECT_NE(platform::GetKeyState(VK_F9) & 0x8000, 0);

    // A copy of the press with only the flag changed, so that it releases the same key. Without it
    // F9 would stay down for the tests that follow.
    INPUT release = press;
    release.ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(::SendInput(1, &release, sizeof release), 1u);
    EXPECT_EQ(platform::GetAsyncKeyState(VK_F9) & 0x8000, 0);
}

// ---- Display modes -----------------------------------------------------------------------------

TEST(Win32Display, ModesDescribeTheScreen) {
    platform::DEVMODEA current{};
    ASSERT_TRUE(platform::EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(current.dmSize, sizeof(platform::DEVMODEA));
    // The system's own metrics serve as the reference: a member converted into the wrong place
    // would not match the real screen.
    EXPECT_EQ(static_cast<int>(current.dmPelsWidth), ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(static_cast<int>(current.dmPelsHeight), ::GetSystemMetrics(SM_CYSCREEN));
    ::HDC screen = ::GetDC(nullptr);
    EXPECT_EQ(static_cast<int>(current.dmBitsPerPel), ::GetDeviceCaps(screen, BITSPIXEL));
    ::ReleaseDC(nullptr, screen);

    platform::DWORD count = 0;
    platform::DEVMODEA mode{};
    // The limit ends the loop if the enumeration never reports its end; the check on 1000 below
    // then fails.
    while (count < 1000 && platform::EnumDisplaySettingsA(nullptr, count, &mode)) {
        EXPECT_GT(mode.dmPelsWidth, 0u);
        EXPECT_GT(mode.dmBitsPerPel, 0u);
        ++count;
    }
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, 1000u);

    // The screen's own mode is accepted, a mode no display has is not. Only tested (CDS_TEST):
    // Wine cannot change the mode of a virtual X server.
    current.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    EXPECT_EQ(platform::ChangeDisplaySettingsA(&current, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
    // The depth is an ordinary one, so the refusal must come from the size.
    platform::DEVMODEA absurd{};
    absurd.dmSize = sizeof absurd;
    absurd.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    absurd.dmBitsPerPel = 32;
    absurd.dmPelsWidth = 12345;
    absurd.dmPelsHeight = 777;
    EXPECT_EQ(platform::ChangeDisplaySettingsA(&absurd, CDS_TEST), DISP_CHANGE_BADMODE);
}

// ---- Device contexts, bitmaps, palettes --------------------------------------------------------

// A bitmap-info block as the surfaces build it: the header and, at 8 bits, a grey colour table.
struct Info {
    platform::BITMAPINFOHEADER header;
    platform::RGBQUAD colours[256];
};

// A negative height puts the top row first in memory. The members not set stay zero, which means
// uncompressed pixels and, at 8 bits, a full table of 256 colours. The grey table is filled at
// every depth but used only at 8 bits.
Info MakeInfo(int width, int height, int bytesPerPixel) {
    Info info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<platform::WORD>(8 * bytesPerPixel);
    for (int i = 0; i < 256; ++i) {
        auto v = static_cast<platform::BYTE>(i);
        info.colours[i] = {v, v, v, 0};
    }
    return info;
}

// Points into the caller's Info, which must outlive the use. It relies on the colour table
// following the header directly, as in BITMAPINFO.
const platform::BITMAPINFO* AsInfo(const Info& info) { return reinterpret_cast<const platform::BITMAPINFO*>(&info); }

TEST(Win32Gdi, BitmapsDescribeThemselves) {
    platform::HDC screen = platform::GetDC(nullptr);
    platform::HDC memory = platform::CreateCompatibleDC(screen);
    ASSERT_NE(memory, nullptr);

    Info info = MakeInfo(5, 2, 1);
    void* bits = nullptr;
    platform::HBITMAP section = platform::CreateDIBSection(memory, AsInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);

    platform::BITMAP description{};
    // GetObjectA returns the number of bytes it wrote.
    ASSERT_EQ(platform::GetObjectA(section, sizeof description, &description), int{sizeof description});
    EXPECT_EQ(description.bmWidth, 5);
    // Reported as positive, although MakeInfo gave -2 to ask for top-down rows.
    EXPECT_EQ(description.bmHeight, 2);
    // 5 pixels of one byte, padded to the next multiple of 4.
    EXPECT_EQ(description.bmWidthBytes, 8);
    EXPECT_EQ(description.bmPlanes, 1);
    EXPECT_EQ(description.bmBitsPixel, 8);
    EXPECT_EQ(description.bmBits, bits);
    // A buffer one byte too small gets nothing at all, not a shortened record.
    EXPECT_EQ(platform::GetObjectA(section, sizeof description - 1, &description), 0);

    // The colour table reached the system entry by entry.
    platform::HGDIOBJ previous = platform::SelectObject(memory, section);
    EXPECT_NE(previous, nullptr);
    ::RGBQUAD table[256] = {};
    // The system reads the table of the bitmap selected into the device context, hence the
    // selection just before.
    ASSERT_EQ(::GetDIBColorTable(reinterpret_cast<::HDC>(memory), 0, 256, table), 256u);
    // Each grey entry equals its index, so entry 200 must read 200; a table shifted by one entry
    // or one byte would not.
    EXPECT_EQ(table[200].rgbRed, 200);
    EXPECT_EQ(table[200].rgbBlue, 200);
    EXPECT_EQ(table[200].rgbReserved, 0);
    // Returns the object it replaces, and frees the section for its deletion below.
    EXPECT_EQ(platform::SelectObject(memory, previous), section);

    // Made from the screen, not from the memory context: a new memory context holds a monochrome
    // bitmap, and one compatible with it would have a single bit a pixel.
    platform::HBITMAP device = platform::CreateCompatibleBitmap(screen, 7, 3);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(platform::GetObjectA(device, sizeof description, &description), int{sizeof description});
    EXPECT_EQ(description.bmWidth, 7);
    EXPECT_EQ(description.bmHeight, 3);
    EXPECT_EQ(description.bmBitsPixel, platform::GetDeviceCaps(screen, BITSPIXEL));
    EXPECT_EQ(description.bmBits, nullptr) << "a device bitmap does not say where its pixels are";

    EXPECT_TRUE(platform::DeleteObject(device));
    EXPECT_TRUE(platform::DeleteObject(section));
    EXPECT_TRUE(platform::DeleteDC(memory));
    platform::ReleaseDC(nullptr, screen);
}

// A 32-bit DIB section in a memory DC: what is drawn into it can be read back exactly.
struct Target {
    platform::HDC dc;
    platform::HBITMAP bitmap;
    // Has to be selected back before the bitmap can be deleted; Release does so.
    platform::HGDIOBJ previous;
    // Memory of the bitmap, valid only until Release.
    platform::BYTE* bits;
};

// Leaves the bitmap selected, so drawing to dc lands in bits. The caller ends its use with
// Release.
Target MakeTarget(platform::HDC screen, int width, int height) {
    Target target{};
    target.dc = platform::CreateCompatibleDC(screen);
    Info info = MakeInfo(width, height, 4);
    void* bits = nullptr;
    target.bitmap = platform::CreateDIBSection(target.dc, AsInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
    target.bits = static_cast<platform::BYTE*>(bits);
    target.previous = platform::SelectObject(target.dc, target.bitmap);
    // Zeroed so that a pixel nobody drew can be recognised. Rows of 4-byte pixels need no padding,
    // so width * height * 4 covers them exactly.
    std::memset(bits, 0, static_cast<size_t>(width) * height * 4);
    return target;
}

// The order matters: the bitmap is deselected first, since it cannot be deleted while the context
// holds it.
void Release(const Target& target) {
    platform::SelectObject(target.dc, target.previous);
    platform::DeleteObject(target.bitmap);
    platform::DeleteDC(target.dc);
}

TEST(Win32Gdi, PixelsArriveWhereAndAsTheyWereDrawn) {
    platform::HDC screen = platform::GetDC(nullptr);
    // Larger than the picture on all sides, so that one drawn at the wrong place shows.
    constexpr int W = 8, H = 5;
    Target first = MakeTarget(screen, W, H);
    Target second = MakeTarget(screen, W, H);
    ASSERT_NE(first.bits, nullptr);
    ASSERT_NE(second.bits, nullptr);

    // A 3 x 2 picture at every depth the surfaces present, rows padded to 4 bytes, drawn at (2, 1).
    for (int bytesPerPixel : {1, 3, 4}) {
        SCOPED_TRACE(bytesPerPixel);
        constexpr int w = 3, h = 2;
        // Rounds up to a multiple of 4: rows of 3, 9 and 12 bytes become 4, 12 and 12.
        const int stride = (w * bytesPerPixel + 3) & ~3;
        // The padding keeps 0xEE, which is none of the expected values, so a row read with the
        // wrong length shows.
        std::vector<platform::BYTE> pixels(static_cast<size_t>(stride) * h, 0xEE);
        auto expected = [&](int x, int y, int channel) {  // blue, green, red of source pixel (x, y)
            // Distinct for each pixel and colour channel, and below 256. For pixel (2, 1) it gives
            // 40 * 5 + 10 = 210 at 8 bits, and for its red channel 30 * 5 + 20 + 5 = 175
            // otherwise.
            return bytesPerPixel == 1 ? 40 * (y * w + x) + 10 : 30 * (y * w + x) + 10 * channel + 5;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < bytesPerPixel; ++c)
                    pixels[y * stride + x * bytesPerPixel + c] = static_cast<platform::BYTE>(expected(x, y, c));

        Info info = MakeInfo(w, h, bytesPerPixel);
        // Returns the number of lines set. GDI may hold drawing back in a batch, so the flush that
        // follows is needed before the memory is read.
        EXPECT_EQ(
            platform::SetDIBitsToDevice(first.dc, 2, 1, w, h, 0, 0, 0, h, pixels.data(), AsInfo(info), DIB_RGB_COLORS),
            h);
        ::GdiFlush();
        // Picture pixel (0, 0) lies at (2, 1) in the target, byte (1 * 8 + 2) * 4 = 40. At 8 bits
        // the grey table gives all three channels the same value, so each is compared with channel
        // 0.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(first.bits[((1 + y) * W + 2 + x) * 4 + c], expected(x, y, bytesPerPixel == 1 ? 0 : c))
                        << "pixel " << x << "," << y << " channel " << c;
        EXPECT_EQ(first.bits[(1 * W + 1) * 4], 0) << "nothing left of the picture";
    }

    EXPECT_TRUE(platform::BitBlt(second.dc, 0, 0, W, H, first.dc, 0, 0, SRCCOPY));
    ::GdiFlush();
    // The fourth byte is left out, as it carries no colour.
    for (int i = 0; i < W * H; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(second.bits[i * 4 + c], first.bits[i * 4 + c]) << i;

    Release(first);
    Release(second);
    platform::ReleaseDC(nullptr, screen);
}

TEST(Win32Gdi, GreyPaletteKeepsItsEntries) {
    // LOGPALETTE declares a single entry, so the whole palette is laid out in a byte block of 4 +
    // 1024 bytes.
    std::vector<platform::BYTE> block(4 + 256 * 4, 0);  // palVersion, palNumEntries, 256 entries
    auto* palette = reinterpret_cast<platform::LOGPALETTE*>(block.data());
    palette->palVersion = 0x300;
    palette->palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        auto v = static_cast<platform::BYTE>(i);
        palette->palPalEntry[i] = {v, v, v, 0};
    }
    platform::HPALETTE grey = platform::CreatePalette(palette);
    ASSERT_NE(grey, nullptr);
    ::PALETTEENTRY entries[256] = {};
    ASSERT_EQ(::GetPaletteEntries(reinterpret_cast<::HPALETTE>(grey), 0, 256, entries), 256u);
    EXPECT_EQ(entries[77].peRed, 77);
    EXPECT_EQ(entries[77].peGreen, 77);
    EXPECT_EQ(entries[77].peBlue, 77);
    EXPECT_EQ(entries[255].peFlags, 0);
    // Asked about a palette, the system's own function would write its entry count and report
    // success, so the layer has to tell the kinds of object apart itself.
    EXPECT_EQ(platform::GetObjectA(grey, sizeof(platform::BITMAP), entries), 0) << "not a bitmap";

    platform::HDC screen = platform::GetDC(nullptr);
    // Returns the palette held before, which in a fresh device context is the stock one.
    platform::HPALETTE previous = platform::SelectPalette(screen, grey, FALSE);
    EXPECT_EQ(reinterpret_cast<::HGDIOBJ>(previous), ::GetStockObject(DEFAULT_PALETTE));
    // The number of entries this maps depends on the display's depth, so it is not compared.
    platform::RealizePalette(screen);
    // Puts the stock palette back, without which the grey one would still be in use when it is
    // deleted.
    EXPECT_EQ(platform::SelectPalette(screen, previous, FALSE), grey);
    platform::ReleaseDC(nullptr, screen);
    EXPECT_TRUE(platform::DeleteObject(grey));
}

}  // namespace
