// headless_test.cpp — the headless desktop does what the window system does with each call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"

using namespace platform;

namespace {

// Drives the headless desktop through the ordinary window calls and checks what a program would
// observe: return values, messages, screen pixels and leftover objects. The windows of the fixture
// share one procedure, which appends each message to a global list, so a test can compare exactly
// what arrived and in what order. The Headless functions stand for the user and the screen: they
// queue input, choose modes, script answers and read pixels back. Each test starts from a reset
// desktop and ends by requiring that no fault is left untaken, so a test that misuses a call on
// purpose must collect its faults itself.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> seen;
// What the procedure returns for WM_CREATE: 0 lets the creation go on, -1 makes CreateWindowExA
// give up and return null.
LRESULT createAnswer = 0;

// Records before answering, so even a refused WM_CREATE is in the list. Everything but WM_CREATE
// goes on to DefWindowProcA, which keeps the default handling in play.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back(Seen{window, message, wParam, lParam});
    return message == WM_CREATE ? createAnswer : DefWindowProcA(window, message, wParam, lParam);
}

std::vector<UINT> MessagesSeen() {
    std::vector<UINT> messages;
    for (const Seen& s : seen) messages.push_back(s.message);
    return messages;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        VirtualKernelReset();
        seen.clear();
        createAnswer = 0;
    }
    // Taking the faults also empties the list, so a test that has taken its expected ones passes
    // here. The dump is printed only on failure.
    void TearDown() override { EXPECT_TRUE(HeadlessTakeFaults().empty()) << HeadlessDump(); }

    // The result of the registration is ignored: for a name already registered it fails, and the
    // window is made from the existing class. Position and size are those of the whole window,
    // border and caption included.
    HWND MakeWindow(DWORD style, int x, int y, int width, int height, const char* name = "T") {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = name;
        RegisterClassExA(&windowClass);
        return CreateWindowExA(0, name, "title", style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
    }
};

// A top-down image of `width` × 2 at `bitCount` bits, its rows at the DIB stride.
struct Image {
    // The header's 40 bytes followed by 4 bytes for each colour, in one block, because the drawing
    // calls expect the colour table directly behind the header. The vector's zeros leave the
    // compression at BI_RGB and the colour count at 0, which means a full table, so an 8-bit image
    // needs 256 colours here.
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    // A negative height makes the image top-down and a positive one bottom-up; only its size
    // counts for the storage.
    Image(int width, int height, int bitCount, int colours = 0) : info(40 + 4 * colours) {
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        header->biSize = 40;
        header->biWidth = width;
        header->biHeight = height;
        header->biPlanes = 1;
        header->biBitCount = WORD(bitCount);
        // Rows are rounded up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) /
        // 32 = 3 units, so 12 bytes.
        int stride = (width * bitCount + 31) / 32 * 4;
        bits.assign(std::size_t(stride) * (height < 0 ? -height : height), 0);
    }
    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

TEST_F(Headless, CreationAndDestructionSendTheirMessagesInsideTheCalls) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    ASSERT_NE(window, nullptr);
    // No message has been fetched yet, so these four can only have been sent from within
    // CreateWindowExA.
    EXPECT_EQ(MessagesSeen(), (std::vector<UINT>{WM_CREATE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(HeadlessActiveWindow(), window);

    // Leaves one message waiting, so that the empty queue after DestroyWindow proves it was
    // removed.
    HeadlessPointer(window, WM_MOUSEMOVE, 1, 2, 0);
    seen.clear();
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(MessagesSeen(), (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY}));
    EXPECT_EQ(HeadlessQueueLength(), 0u);  // its queued messages go with it
    EXPECT_FALSE(HeadlessWindowInfo(window).alive);
    EXPECT_TRUE(UnregisterClassA("t", nullptr));  // class names ignore letter case
    HeadlessLiveObjects live = HeadlessLive();
    EXPECT_EQ(live.windows + live.classes, 0);
}

TEST_F(Headless, CreationRefusedByTheProcedureFails) {
    // The refused window still gets WM_DESTROY, but it is never shown or activated, and it does
    // not count as live.
    createAnswer = -1;
    EXPECT_EQ(MakeWindow(WS_POPUP, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(MessagesSeen(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
    EXPECT_EQ(HeadlessLive().windows, 0);
    UnregisterClassA("T", nullptr);
}

TEST_F(Headless, ClassesAreCheckedAsThePlatformChecksThem) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "A";
    EXPECT_NE(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);  // the same name and instance twice
    // A structure size that does not match is refused, so B stays unknown and the creation below
    // fails too.
    windowClass.cbSize = 12;
    windowClass.lpszClassName = "B";
    EXPECT_EQ(RegisterClassExA(&windowClass), 0);
    EXPECT_EQ(CreateWindowExA(0, "B", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);

    HWND window = CreateWindowExA(0, "A", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(UnregisterClassA("A", nullptr));  // it still has a window
    // Only the refused unregistering counts as a fault. The duplicate class, the wrong size and
    // the unknown class name above merely fail.
    EXPECT_EQ(HeadlessTakeFaults().size(), 1u);
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA("A", nullptr));
}

TEST_F(Headless, PresentedPixelsLandInTheDrawingAreaAtThirtyTwoBits) {
    // A captioned window's drawing area starts inside the border and below the caption.
    HWND window = MakeWindow(WS_VISIBLE | WS_CAPTION, 100, 50, 40, 40);
    HDC dc = GetDC(window);
    const int left = 100 + HEADLESS_EDGE + 1, top = 50 + HEADLESS_EDGE + 1 + HEADLESS_CAPTION;

    Image image(3, -2, 24);  // rows of 9 bytes padded to 12
    BYTE* pixels = image.bits.data();
    // Pixels are stored blue, green, red, so the bytes 10 20 30 read back as 0x00302010. In the
    // second row, pixel 2 starts at byte 12 + 2 * 3 = 18.
    pixels[0] = 0x10, pixels[1] = 0x20, pixels[2] = 0x30;                 // (0, 0)
    pixels[12 + 6] = 0x01, pixels[12 + 7] = 0x02, pixels[12 + 8] = 0x03;  // (2, 1)
    EXPECT_EQ(SetDIBitsToDevice(dc, 0, 0, 3, 2, 0, 0, 0, 2, image.bits.data(), image.Info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(HeadlessScreenPixel(left, top), 0x00302010u);
    EXPECT_EQ(HeadlessScreenPixel(left + 2, top + 1), 0x00030201u);
    EXPECT_EQ(HeadlessScreenPixel(left - 1, top), 0u);

    // Drawing is clipped to the drawing area.
    Image wide(60, 1, 32);
    for (std::size_t i = 0; i < wide.bits.size(); ++i) wide.bits[i] = 0xFF;
    SetDIBitsToDevice(dc, 0, 0, 60, 1, 0, 0, 0, 1, wide.bits.data(), wide.Info(), DIB_RGB_COLORS);
    // The border is taken off both sides. The 60-pixel row is wider than what remains, so the last
    // column inside turns white and the next one keeps its 0.
    const int clientWidth = 40 - 2 * (HEADLESS_EDGE + 1);
    EXPECT_EQ(HeadlessScreenColour(left + clientWidth - 1, top), 0xFFFFFFu);
    EXPECT_EQ(HeadlessScreenColour(left + clientWidth, top), 0u);
    ReleaseDC(window, dc);
}

TEST_F(Headless, BottomUpImagesAreDrawnTheRightWayUp) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HDC dc = GetDC(window);
    // The positive height makes this image bottom-up. A row is 4 bytes, so byte 4 begins the
    // second row, which must appear at the top.
    Image image(1, 2, 32);
    image.bits[0] = 0xAA;  // the first row in memory is the bottom row
    image.bits[4] = 0xBB;
    SetDIBitsToDevice(dc, 0, 0, 1, 2, 0, 0, 0, 2, image.bits.data(), image.Info(), DIB_RGB_COLORS);
    EXPECT_EQ(HeadlessScreenPixel(0, 0), 0xBBu);
    EXPECT_EQ(HeadlessScreenPixel(0, 1), 0xAAu);
    ReleaseDC(window, dc);
}

TEST_F(Headless, PixelsAreConvertedToTheScreenDepth) {
    struct Case {
        int screenBits;
        DWORD expected;  // the screen's pixel for the colour (r 0xF8, g 0x80, b 0x08)
    };
    // At 16 bits the screen holds 5 bits for each colour, so the low 3 bits are dropped: 0xF8
    // becomes 0x1F, 0x80 becomes 0x10 and 0x08 becomes 1, together 0x7E01.
    const Case cases[] = {{32, 0x00F88008}, {24, 0xF88008}, {16, (0x1F << 10) | (0x10 << 5) | 0x01}};
    for (const Case& c : cases) {
        HeadlessReset();
        HeadlessSetScreen(64, 48, c.screenBits);
        HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 5, 6, 10, 10);
        HDC dc = GetDC(window);
        Image image(1, 1, 32);
        image.bits[0] = 0x08, image.bits[1] = 0x80, image.bits[2] = 0xF8;
        SetDIBitsToDevice(dc, 0, 0, 1, 1, 0, 0, 0, 1, image.bits.data(), image.Info(), DIB_RGB_COLORS);
        // A plain popup has no border, so the image's pixel (0, 0) lands on the window's own
        // corner.
        EXPECT_EQ(HeadlessScreenPixel(5, 6), c.expected) << c.screenBits;
        ReleaseDC(window, dc);
    }
}

TEST_F(Headless, EightBitScreensTakeTheRealisedPalette) {
    HeadlessSetScreen(64, 48, 8);
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HDC dc = GetDC(window);
    // LOGPALETTE declares a single entry, so the room for two is allocated by hand: 4 bytes of
    // version and count, then 4 bytes an entry.
    std::vector<BYTE> block(4 + 4 * 2);
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 2;
    // PALETTEENTRY runs red, green, blue, while the RGBQUAD used further down runs blue, green,
    // red. Entry 0 is therefore blue and entry 1 red.
    logical->palPalEntry[0] = PALETTEENTRY{0, 0, 255, 0};
    logical->palPalEntry[1] = PALETTEENTRY{255, 0, 0, 0};
    HPALETTE palette = CreatePalette(logical);
    HPALETTE previous = SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(RealizePalette(dc), 2u);
    EXPECT_EQ(HeadlessScreenPaletteEntry(1).peRed, 255);

    Image image(2, -1, 8, 256);  // an 8-bit image whose colour 7 is a dark red
    auto* colours = reinterpret_cast<RGBQUAD*>(image.info.data() + 40);
    colours[7] = RGBQUAD{0, 0, 200, 0};
    image.bits[0] = 7;
    SetDIBitsToDevice(dc, 0, 0, 2, 1, 0, 0, 0, 1, image.bits.data(), image.Info(), DIB_RGB_COLORS);
    // Red 200 differs from entry 1 by 55 in one component, but from the blue of entry 0 by 200 in
    // red and 255 in blue.
    EXPECT_EQ(HeadlessScreenPixel(0, 0), 1u);  // the nearest screen colour is entry 1, red

    EXPECT_FALSE(DeleteObject(palette));  // still selected
    // Putting the old palette back releases the new one, and only then can it be deleted. The
    // refused attempt before it is the one fault counted at the end.
    SelectPalette(dc, previous, FALSE);
    EXPECT_TRUE(DeleteObject(palette));
    ReleaseDC(window, dc);
    EXPECT_EQ(HeadlessTakeFaults().size(), 1u);
}

TEST_F(Headless, MemoryBitmapsAreBlittedAndGuardedWhileSelected) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 20, 10, 10, 10);
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    Image image(2, -2, 32);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, image.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    // Two 32-bit pixels make a row of 8 bytes, so pixel (1, 1) is at byte 8 + 4 = 12. Blitted to
    // (3, 4), it lands at (4, 5) in the window.
    static_cast<BYTE*>(bits)[4 * 3] = 0x55;  // pixel (1, 1)
    HGDIOBJ previous = SelectObject(memory, section);
    EXPECT_TRUE(BitBlt(dc, 3, 4, 2, 2, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(HeadlessScreenPixel(20 + 4, 10 + 5), 0x55u);

    BITMAP description{};
    EXPECT_EQ(GetObjectA(section, sizeof description, &description), int(sizeof description));
    EXPECT_EQ(description.bmBits, bits);
    HBITMAP device = CreateCompatibleBitmap(dc, 5, 1);
    GetObjectA(device, sizeof description, &description);
    EXPECT_EQ(description.bmBits, nullptr);  // unless the test asks for it
    // The compatible bitmap takes the screen's 32 bits, so 5 pixels need 20 bytes a row.
    EXPECT_EQ(description.bmWidthBytes, 20);
    EXPECT_EQ(description.bmBitsPixel, 32);

    EXPECT_FALSE(DeleteObject(section));  // still selected
    // The section must leave the memory DC before it can be deleted, so the bitmap that was
    // selected first goes back in.
    SelectObject(memory, previous);
    EXPECT_TRUE(DeleteObject(section));
    EXPECT_TRUE(DeleteObject(device));
    EXPECT_TRUE(DeleteDC(memory));
    // The refused release leaves the DC held, so the proper release after it still succeeds. This
    // and the early DeleteObject are the two faults.
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);  // through the wrong window
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(HeadlessTakeFaults().size(), 2u);
    EXPECT_EQ(HeadlessLive().dcs + HeadlessLive().bitmaps, 0);
}

TEST_F(Headless, AsyncKeyStateKeepsDownNowAndPressedSinceTheLastQuery) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(GetAsyncKeyState('C'), 0);
    HeadlessKeyDown(window, 'C');
    // The result is a signed 16-bit value, negative while the key is down, so it is masked before
    // comparing. The high bit says down now, the low bit pressed since the last query; the query
    // itself clears the low bit.
    EXPECT_EQ(GetAsyncKeyState('C') & 0xFFFF, 0x8001);
    EXPECT_EQ(GetAsyncKeyState('C') & 0xFFFF, 0x8000);
    HeadlessKeyUp(window, 'C');
    EXPECT_EQ(GetAsyncKeyState('C'), 0);
    HeadlessKeyDown(window, 'C');
    HeadlessKeyUp(window, 'C');
    EXPECT_EQ(GetAsyncKeyState('C'), 1);  // pressed and released since the last query

    // GetKeyState follows the messages as they are taken, not the keys as they arrive.
    HeadlessKeyDown(window, VK_CONTROL);
    HeadlessKeyDown(window, 'S');
    EXPECT_EQ(GetKeyState(VK_CONTROL), 0);
    MSG message;
    std::vector<UINT> taken;
    // Taking Ctrl's WM_KEYDOWN is what makes GetKeyState report it down, so it is already down
    // when S is taken. TranslateMessage then queues the WM_CHAR that the next turn of the loop
    // takes.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        taken.push_back(message.message);
        if (message.message == WM_KEYDOWN && message.wParam == 'S') {
            EXPECT_NE(GetKeyState(VK_CONTROL) & 0x8000, 0);
            TranslateMessage(&message);
        }
    }
    // Two key-ups and two key-downs of C, then Ctrl, S and the Ctrl+S character.
    EXPECT_EQ(taken, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYDOWN, WM_CHAR}));
    // The final, failing PeekMessageA leaves the structure alone, so it still holds the WM_CHAR.
    // Ctrl+S gives 0x13, as S is the 19th letter.
    EXPECT_EQ(message.wParam, 0x13u);
}

TEST_F(Headless, GetMessageTakesWhatTheIdleScriptFeeds) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    // GetMessageA finds the queue empty and runs this script, whose queued message it then returns
    // instead of waiting.
    HeadlessSetIdleScript([window] { HeadlessPointer(window, WM_LBUTTONUP, 4, 5, 0); });
    MSG message;
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, WM_LBUTTONUP);
    EXPECT_EQ(message.lParam, MAKELPARAM(4, 5));
    HeadlessPostMessage(window, WM_QUIT, 0, 0);
    // WM_QUIT is what makes GetMessageA return 0, the value that ends a message loop.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
}

TEST_F(Headless, GetMessageOnAnEmptyQueueStopsTheTestInsteadOfHanging) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    MSG message;
    // No idle script is set and nothing is queued. The call runs in a child process, so its abrupt
    // end is observed without ending this test run.
    EXPECT_DEATH(GetMessageA(&message, nullptr, 0, 0), "would wait forever");
}

TEST_F(Headless, ModeChangesReallyChangeTheScreen) {
    HeadlessSetModes({{1024, 768, 32, 60}, {640, 480, 8, 60}, {640, 480, 8, 75}});
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    // Modes are numbered from 0, so 2 is the 75 Hz entry and 3 is past the end, where an
    // enumerating loop would stop.
    EXPECT_TRUE(EnumDisplaySettingsA(nullptr, 2, &mode));
    EXPECT_EQ(mode.dmDisplayFrequency, 75u);
    EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 3, &mode));

    // The enumeration has filled the structure, so it is cleared before only the fields named in
    // dmFields are set.
    mode = DEVMODEA{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    mode.dmPelsWidth = 800, mode.dmPelsHeight = 600, mode.dmBitsPerPel = 32;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_BADMODE);
    mode.dmPelsWidth = 640, mode.dmPelsHeight = 480, mode.dmBitsPerPel = 8;
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(HeadlessScreenMode().bitsPerPixel, 8u);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    ReleaseDC(nullptr, screen);

    HeadlessSetModeAnswer(HEADLESS_MODES_REFUSED);
    EXPECT_EQ(ChangeDisplaySettingsA(&mode, 0), DISP_CHANGE_FAILED);
    // A null mode asks for the desktop's own mode back. That works even while requests for a
    // particular mode are refused.
    EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(HeadlessScreenMode().bitsPerPixel, 32u);
}

TEST_F(Headless, BoxesAndDialogsAreAnsweredByScriptsThatMayDispatch) {
    HWND window = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    seen.clear();
    // Runs inside MessageBoxA, as a user would act while the box is open. The modal loop reports
    // one message dispatched, and the window's procedure has seen it before the box returns.
    HeadlessSetMessageBoxScript([window](HWND, const char* text, const char*, UINT) {
        HeadlessPointer(window, WM_MOUSEMOVE, 1, 1, 0);
        EXPECT_EQ(HeadlessRunModalLoop(), 1);
        return std::string(text) == "ask" ? 7 : 0;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "ask", "caption", MB_OK), 7);
    EXPECT_EQ(MessagesSeen(), (std::vector<UINT>{WM_MOUSEMOVE}));
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_MESSAGE_BOX)[0].caption, "caption");

    char path[8] = "start";
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    // The literal's own terminator supplies the second closing null that ends a filter list.
    dialog.lpstrFilter = "Bitmap\0*.bmp\0";
    std::string answer = "C:\\a.bmp";
    // The answer is captured by reference, so assigning to it later changes the reply without
    // setting a new script. Both calls must find "start" in the buffer, so the refused one may not
    // touch it.
    HeadlessSetSaveDialogScript([&answer](const OPENFILENAMEA& open) {
        EXPECT_STREQ(open.lpstrFile, "start");
        return HeadlessSaveAnswer{true, answer, 2};
    });
    EXPECT_FALSE(GetSaveFileNameA(&dialog));  // 9 bytes do not fit in 8
    EXPECT_STREQ(path, "start");
    // Seven characters and the terminator fill the 8 bytes exactly. The name then starts at offset
    // 3, after the backslash, and the extension at 5, after the dot.
    answer = "C:\\a.bm";
    EXPECT_TRUE(GetSaveFileNameA(&dialog));
    EXPECT_STREQ(path, "C:\\a.bm");
    EXPECT_EQ(dialog.nFilterIndex, 2u);
    EXPECT_EQ(dialog.nFileOffset, 3);
    EXPECT_EQ(dialog.nFileExtension, 5);
    // The length is given because the text holds nulls: 6 + 1 + 5 + 1 characters and the final
    // null make 14.
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_GET_SAVE_FILE_NAME)[0].filter, std::string("Bitmap\0*.bmp\0\0", 14));

    // With no scripts: the box says OK, the dialog is cancelled, both after dispatching.
    HeadlessSetMessageBoxScript(nullptr);
    HeadlessSetSaveDialogScript(nullptr);
    HeadlessPointer(window, WM_MOUSEMOVE, 2, 2, 0);
    EXPECT_EQ(MessageBoxA(nullptr, "", "", MB_OK), IDOK);
    HeadlessPointer(window, WM_MOUSEMOVE, 3, 3, 0);
    EXPECT_FALSE(GetSaveFileNameA(&dialog));
    EXPECT_EQ(HeadlessQueueLength(), 0u);
}

}  // namespace
