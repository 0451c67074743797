// display_test.cpp — OpenDisplay and CloseDisplay on the headless desktop: the calls they make,
// the window, palette and surface they build, and that a close leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/display_state.h"
#include "display/window_proc.h"
#include "platform/headless/headless.h"
#include "platform/virtual/virtual_kernel.h"
#include "surface/surface.h"
#include "tests/display/desktop_fixture.h"

using namespace platform;

namespace {

// Opens and closes the display on the headless desktop and compares the logged platform calls with
// the state left in displayState, displaySurface and inputState. Each test prepares the screen,
// its modes or a forced failure first, then opens through the fixture, which remembers whether a
// close is still owed. Tear-down closes if needed, checks that no window, context, palette,
// bitmap, class or memory block is left, and then lets the base look for faults. The log grows
// until HeadlessReset, so tests that open several times either reset it for each round or count
// across the rounds.
HINSTANCE__* const programInstance = reinterpret_cast<HINSTANCE__*>(std::uintptr_t{0x400000});

// Outlives a single test, so the test that installs the hook empties it first.
std::vector<UINT> hooked;
std::int32_t RecordingHook(HWND, UINT message, WPARAM, LPARAM) {
    hooked.push_back(message);
    return 0;
}

// A width or height of 0 asks for the whole screen. The two names are the ones the tests look for
// in the logged calls, and a test that needs a hook or another class name sets it on the returned
// record.
DisplayConfig Config(std::int32_t width, std::int32_t height, std::uint32_t windowFlags, std::int32_t bits = 0) {
    return DisplayConfig{width,      height, bits,    windowFlags, SURFACE_OWN_BUFFER | SURFACE_DIB_PRESENT,
                         "Raridize", "WKVO", nullptr, nullptr};
}

class DisplayTest : public DesktopTest {
protected:
    // True from Open to Close, so that tear-down closes only what a test left open.
    bool open = false;

    void Open(HINSTANCE instance, DisplayConfig config) {
        OpenDisplay(instance, config);
        open = true;
    }
    void Close() {
        CloseDisplay();
        open = false;
    }
    // The close has to come before the count of live objects, and the base check last, so that
    // faults raised while closing are seen too.
    void TearDown() override {
        if (open) Close();
        ExpectNothingAlive();
        DesktopTest::TearDown();
    }
    void ExpectNothingAlive() {
        HeadlessLiveObjects live = HeadlessLive();
        EXPECT_EQ(live.windows, 0);
        EXPECT_EQ(live.dcs, 0);
        EXPECT_EQ(live.palettes, 0);
        EXPECT_EQ(live.bitmaps, 0);
        EXPECT_EQ(live.classes, 0);
        EXPECT_EQ(VirtualKernelLiveBlocks(), 0u);
    }
    // Gives the first window creation in the log, not the latest, so a loop that uses it has to
    // reset the desktop before each Open. With no creation logged, at() throws and the test fails.
    HeadlessCall Created() { return HeadlessCallsOf(HEADLESS_CREATE_WINDOW).at(0); }
};

TEST_F(DisplayTest, TheProgramsConfigurationMakesAWholeScreenToolWindow) {
    DisplayConfig config = Config(0, 0, 0);
    Open(nullptr, config);

    const WNDCLASSEXA registered = HeadlessRecordOf<WNDCLASSEXA>(HeadlessCallsOf(HEADLESS_REGISTER_CLASS).at(0));
    EXPECT_EQ(registered.cbSize, sizeof(WNDCLASSEXA));
    EXPECT_EQ(registered.style, CS_NOCLOSE);
    EXPECT_EQ(registered.lpfnWndProc, &DisplayWindowProc);
    EXPECT_EQ(registered.cbClsExtra + registered.cbWndExtra, 0);
    // The null instance passed to Open is replaced by the module's own for the class; the same
    // value must come back when the class is unregistered.
    EXPECT_EQ(registered.hInstance, programInstance);
    EXPECT_EQ(HeadlessCursorId(registered.hCursor), IDC_ARROW_ID);
    EXPECT_EQ(registered.hIcon, nullptr);
    EXPECT_EQ(registered.hIconSm, nullptr);
    EXPECT_EQ(registered.hbrBackground, nullptr);
    EXPECT_EQ(registered.lpszMenuName, nullptr);
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_REGISTER_CLASS)[0].className, "WKVO");

    const HeadlessCall created = Created();
    EXPECT_EQ(created.exStyle, WS_EX_TOOLWINDOW);
    // WS_POPUP (0x80000000) with WS_VISIBLE (0x10000000): no caption, border or system menu.
    EXPECT_EQ(created.style, 0x90000000u);
    EXPECT_EQ(created.className, "WKVO");
    EXPECT_EQ(created.windowName, "Raridize");
    EXPECT_EQ(created.x, 0);
    EXPECT_EQ(created.y, 0);
    // The configuration asked for 0 by 0, so the size is that of the headless screen.
    EXPECT_EQ(created.width, 1024);
    EXPECT_EQ(created.height, 768);
    EXPECT_EQ(created.instance, nullptr);  // 0 stays 0 here
    EXPECT_EQ(created.window, nullptr);

    // Show, pump, activate, pump, device context, pump; then the depth, the surface, the last pump.
    EXPECT_EQ(CallsAmong({HEADLESS_SHOW_WINDOW, HEADLESS_PEEK_MESSAGE, HEADLESS_SET_ACTIVE_WINDOW, HEADLESS_GET_DC,
                          HEADLESS_GET_DEVICE_CAPS}),
              (std::vector<HeadlessCallKind>{HEADLESS_SHOW_WINDOW, HEADLESS_PEEK_MESSAGE, HEADLESS_SET_ACTIVE_WINDOW,
                                             HEADLESS_PEEK_MESSAGE, HEADLESS_GET_DC, HEADLESS_PEEK_MESSAGE,
                                             HEADLESS_GET_DEVICE_CAPS, HEADLESS_PEEK_MESSAGE}));
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_SHOW_WINDOW)[0].index, SW_SHOWNORMAL);
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_SLEEP), 2u);
    EXPECT_EQ(VirtualKernelClock(), 50u);

    EXPECT_EQ(config.width, 0);  // the caller's record is never changed
    EXPECT_EQ(displayState.instance, programInstance);
    EXPECT_NE(displayState.windowHandle, nullptr);
    EXPECT_EQ(displayState.coversScreen, 1);
    EXPECT_EQ(displayState.dragEnabled, 0);
    EXPECT_EQ(displayState.modeChanged, 0);
    EXPECT_EQ(displayState.palette, nullptr);
    EXPECT_EQ(displaySurface.flags, 11u);
    EXPECT_EQ(displaySurface.bytesPerPixel, 4);
    EXPECT_EQ(displaySurface.width, 1024);
    EXPECT_EQ(displaySurface.height, 768);
    EXPECT_EQ(displaySurface.dc, displayState.windowDc);
    EXPECT_STREQ(displayState.modulePath, "C:\\Raridize\\");
    EXPECT_STREQ(rememberedFolder, "C:\\Raridize\\");
    ASSERT_EQ(VirtualKernelCallCount(KERNEL_GET_MODULE_FILE_NAME), 1u);
    for (const VirtualKernelCall& call : VirtualKernelCalls()) {
        if (call.kind == KERNEL_GET_MODULE_FILE_NAME) {
            // One less than the 1024-byte path buffer, which leaves room for a terminator.
            EXPECT_EQ(call.bytes, 1023u);
        }
    }
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CHANGE_DISPLAY_SETTINGS), 0u);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CREATE_PALETTE), 0u);

    // Kept now because Close sets both fields to null, while the checks below need the old values.
    HWND window = displayState.windowHandle;
    HDC dc = displayState.windowDc;
    // Marks where the log stood after opening, so that the copy below holds only the calls Close
    // makes.
    std::size_t opened = HeadlessCalls().size();
    Close();
    std::vector<HeadlessCall> closing(HeadlessCalls().begin() + std::ptrdiff_t(opened), HeadlessCalls().end());
    std::vector<HeadlessCallKind> order;
    for (const HeadlessCall& call : closing)
        if (call.kind != HEADLESS_SEND && call.kind != HEADLESS_DEF_WINDOW_PROC) order.push_back(call.kind);
    // Messages sent while the window is destroyed are filtered out, which leaves the order that
    // matters: the context is released while its window exists, and the class is unregistered once
    // no window uses it.
    EXPECT_EQ(order, (std::vector<HeadlessCallKind>{HEADLESS_PEEK_MESSAGE, HEADLESS_RELEASE_DC, HEADLESS_DESTROY_WINDOW,
                                                    HEADLESS_UNREGISTER_CLASS}));
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_RELEASE_DC)[0].window, window);
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_RELEASE_DC)[0].dc, dc);
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_UNREGISTER_CLASS)[0].className, "WKVO");
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_UNREGISTER_CLASS)[0].instance, programInstance);
    EXPECT_EQ(displayState.windowHandle, nullptr);
    EXPECT_EQ(displayState.windowDc, nullptr);
    EXPECT_EQ(displaySurface.bits, nullptr);
    ExpectNothingAlive();
}

TEST_F(DisplayTest, RequestedSizesPlaceAndSizeTheWindow) {
    struct Case {
        std::int32_t width, height;
        std::uint32_t flags;
        int x, y, windowWidth, windowHeight, clientWidth, clientHeight;
        bool covers;
    };
    const int edge = HEADLESS_EDGE, caption = HEADLESS_CAPTION;
    // Smaller windows are centred, with halves rounded down: (1024 - 640) / 2 is 192 and (768 -
    // 480) / 2 is 144, while 641 by 481 gives 191.5 and 143.5 and so lands at 191, 143. A zero in
    // either dimension, or a width beyond the screen, takes the whole screen. With a caption the
    // outer size stays as requested and the drawing area shrinks by the edge and one more pixel on
    // both sides, and by the caption in height.
    const Case cases[] = {
        {0, 600, 0, 0, 0, 1024, 768, 1024, 768, true},
        {800, 0, 0, 0, 0, 1024, 768, 1024, 768, true},
        {1024, 768, 0, 0, 0, 1024, 768, 1024, 768, true},  // exactly the screen is the whole screen
        {1100, 500, 0, 0, 0, 1024, 768, 1024, 768, true},
        {640, 480, 0, 192, 144, 640, 480, 640, 480, false},
        {641, 481, 0, 191, 143, 641, 481, 641, 481, false},
        {640, 480, DISPLAY_CAPTION, 192, 144, 640, 480, 640 - 2 * edge - 2, 480 - 2 * edge - 2 - caption, false},
        {0, 0, DISPLAY_CAPTION, 0, 0, 1024, 768, 1024 - 2 * edge - 2, 768 - 2 * edge - 2 - caption, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
        // Empties the call log, so that Created() finds this row's window and not the first row's.
        HeadlessReset();
        Open(nullptr, Config(c.width, c.height, c.flags));
        const HeadlessCall created = Created();
        bool captioned = (c.flags & DISPLAY_CAPTION) != 0;
        // 0x10CA0000 is WS_VISIBLE, WS_CAPTION, WS_SYSMENU and WS_MINIMIZEBOX; it has no sizing
        // border and no maximize box.
        EXPECT_EQ(created.style, captioned ? 0x10CA0000u : 0x90000000u);
        EXPECT_EQ(created.exStyle, captioned ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW);
        EXPECT_EQ(created.x, c.x);
        EXPECT_EQ(created.y, c.y);
        EXPECT_EQ(created.width, c.windowWidth);
        EXPECT_EQ(created.height, c.windowHeight);
        EXPECT_EQ(inputState.windowX, c.x);
        EXPECT_EQ(inputState.windowY, c.y);
        EXPECT_EQ(displayState.coversScreen, c.covers ? 1 : 0);
        EXPECT_EQ(displayState.clientWidth, c.clientWidth);
        EXPECT_EQ(displayState.clientHeight, c.clientHeight);
        // The surface follows the drawing area, not the outer window, so a captioned window gets a
        // smaller surface than the size requested.
        EXPECT_EQ(displaySurface.width, c.clientWidth);
        EXPECT_EQ(displaySurface.height, c.clientHeight);
        Close();
        ExpectNothingAlive();
    }
}

TEST_F(DisplayTest, AChangedModeMakesAWholeScreenPopupAndIsRestoredOnce) {
    struct Case {
        std::uint32_t flags;
        bool dragging;
    };
    // Both rows ask for dragging, but only the best match keeps it; an exact mode that succeeds
    // switches it off. The first row also asks for a caption, which a changed mode drops.
    for (const Case& c : {Case{DISPLAY_CHANGE_MODE | DISPLAY_CAPTION | DISPLAY_DRAGGABLE, true},
                          Case{DISPLAY_CHANGE_MODE | DISPLAY_EXACT_MODE | DISPLAY_DRAGGABLE, false}}) {
        SCOPED_TRACE(c.flags);
        HeadlessReset();
        // Set after the reset and before Open, which picks from this list. The first entry is the
        // mode the screen should return to after Close.
        HeadlessSetModes({{1024, 768, 32, 60}, {800, 600, 16, 60}});
        Open(nullptr, Config(800, 600, c.flags, 16));
        const HeadlessCall created = Created();
        EXPECT_EQ(created.exStyle, WS_EX_TOOLWINDOW);
        EXPECT_EQ(created.style, 0x90000000u);
        EXPECT_EQ(created.x, 0);
        EXPECT_EQ(created.y, 0);
        EXPECT_EQ(created.width, 800);
        EXPECT_EQ(created.height, 600);
        EXPECT_EQ(displayState.coversScreen, 1);
        EXPECT_EQ(displayState.modeChanged, 1);
        EXPECT_EQ(displayState.dragEnabled, c.dragging ? 1 : 0);
        // The mode has 16 bits per pixel, hence two bytes.
        EXPECT_EQ(displaySurface.bytesPerPixel, 2);
        EXPECT_EQ(HeadlessScreenMode().width, 800u);

        // A drag moves the window only while dragging is on; the move is the pointer's travel.
        HeadlessPointer(displayState.windowHandle, WM_LBUTTONDOWN, 100, 50, MK_LBUTTON);
        HeadlessPointer(displayState.windowHandle, WM_MOUSEMOVE, 110, 45, MK_LBUTTON);
        // One poll takes one message, so the button press and the move need a call each.
        PumpDisplay(PUMP_POLL);
        PumpDisplay(PUMP_POLL);
        // The pointer goes from (100, 50) to (110, 45), a travel of 10 and -5, and the window
        // starts at 0, 0.
        EXPECT_EQ(HeadlessWindowInfo(displayState.windowHandle).x, c.dragging ? 10 : 0);
        EXPECT_EQ(HeadlessWindowInfo(displayState.windowHandle).y, c.dragging ? -5 : 0);

        std::size_t before = HeadlessCallCount(HEADLESS_CHANGE_DISPLAY_SETTINGS);
        Close();
        std::vector<HeadlessCall> settings = HeadlessCallsOf(HEADLESS_CHANGE_DISPLAY_SETTINGS);
        // Exactly one more settings call than before the close. A null mode with flags 0 is how
        // Windows is asked to return to the mode stored in the registry.
        ASSERT_EQ(settings.size(), before + 1);
        EXPECT_EQ(settings.back().pointer, nullptr);
        EXPECT_EQ(settings.back().flags, 0u);
        EXPECT_EQ(HeadlessScreenMode().width, 1024u);
        EXPECT_EQ(displayState.modeChanged, 0);
        ExpectNothingAlive();
    }
}

TEST_F(DisplayTest, ARefusedModeSizesTheWindowByTheOrdinaryRules) {
    // 640 by 480 is not a mode the default desktop offers, so the exact request fails. The window
    // is then centred at 192 as if no change had been asked for, and dragging stays on because
    // only a successful exact change ends it.
    Open(nullptr, Config(640, 480, DISPLAY_CHANGE_MODE | DISPLAY_EXACT_MODE | DISPLAY_DRAGGABLE | DISPLAY_CAPTION));
    EXPECT_EQ(displayState.modeChanged, 0);
    EXPECT_EQ(displayState.dragEnabled, 1);
    EXPECT_EQ(displayState.coversScreen, 0);
    EXPECT_EQ(Created().x, 192);
    EXPECT_EQ(Created().width, 640);
    EXPECT_EQ(Created().exStyle, WS_EX_TOOLWINDOW);  // the caption goes whether the change succeeds or not
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CHANGE_DISPLAY_SETTINGS), 2u);  // the request and the restore
    Close();
    // The restore already happened during opening and modeChanged is 0, so closing has nothing to
    // undo.
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CHANGE_DISPLAY_SETTINGS), 2u);  // none at close
}

TEST_F(DisplayTest, AnEightBitScreenGetsTheGreyPaletteAndGreyPixels) {
    // The depth is set before Open, which reads it from the window's device context to decide on a
    // palette and on the surface's pixel size.
    HeadlessSetScreen(1024, 768, 8);
    Open(nullptr, Config(0, 0, 0));
    HDC dc = displayState.windowDc;
    std::vector<VirtualKernelCall> blocks;
    for (const VirtualKernelCall& call : VirtualKernelCalls())
        if (call.kind == KERNEL_GLOBAL_ALLOC) blocks.push_back(call);
    ASSERT_GE(blocks.size(), 1u);
    // A 4-byte LOGPALETTE header and 256 entries of 4 bytes: 4 + 1024 = 1028.
    EXPECT_EQ(blocks[0].bytes, 1028u);
    EXPECT_EQ(blocks[0].flags, GMEM_ZEROINIT);

    std::vector<HeadlessCall> made = HeadlessCallsOf(HEADLESS_CREATE_PALETTE);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0].data.size(), 1028u);
    // The header is two little-endian words, put together from bytes here: the version 0x300 and
    // then the number of entries.
    EXPECT_EQ(made[0].data[0] | (made[0].data[1] << 8), 0x300);
    EXPECT_EQ(made[0].data[2] | (made[0].data[3] << 8), 256);
    for (int i : {0, 1, 127, 255}) {
        // Entry i starts after the header at 4 + 4 * i, so entry 127 is at byte 512. Its red,
        // green and blue all equal the index and its flags byte is 0, which makes a pixel value
        // its own grey level.
        const BYTE* entry = &made[0].data[4 + 4 * i];
        EXPECT_EQ(std::vector<BYTE>(entry, entry + 4), (std::vector<BYTE>{BYTE(i), BYTE(i), BYTE(i), 0}));
    }
    EXPECT_EQ(CallsAmong({HEADLESS_SELECT_PALETTE, HEADLESS_REALIZE_PALETTE}),
              (std::vector<HeadlessCallKind>{HEADLESS_SELECT_PALETTE, HEADLESS_REALIZE_PALETTE}));
    const HeadlessCall selected = HeadlessCallsOf(HEADLESS_SELECT_PALETTE)[0];
    EXPECT_EQ(selected.dc, dc);
    EXPECT_EQ(selected.object, displayState.palette);
    EXPECT_EQ(selected.flags, DWORD(FALSE));
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_REALIZE_PALETTE)[0].result, 256);
    EXPECT_EQ(displaySurface.bytesPerPixel, 1);

    // Pixel value 0x80 selects entry 128, whose three components are 0x80, so the screen shows
    // 0x808080.
    displaySurface.bits[0] = 0x80;
    PumpDisplay(PUMP_PRESENT);
    EXPECT_EQ(HeadlessScreenColour(0, 0), 0x808080u);

    Close();  // the desktop refuses to delete a palette still selected, and the fixture sees faults
    std::vector<HeadlessCall> selections = HeadlessCallsOf(HEADLESS_SELECT_PALETTE);
    ASSERT_EQ(selections.size(), 2u);
    // The first selection returned the palette the context held before. Closing selects that one
    // again, and only then deletes its own.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(selections[1].object), selections[0].result);
    EXPECT_EQ(
        CallsAmong({HEADLESS_SELECT_PALETTE, HEADLESS_DELETE_OBJECT}),
        (std::vector<HeadlessCallKind>{HEADLESS_SELECT_PALETTE, HEADLESS_SELECT_PALETTE, HEADLESS_DELETE_OBJECT}));
}

TEST_F(DisplayTest, NoPaletteWithoutItsBlock) {
    HeadlessSetScreen(1024, 768, 8);
    // Failing by size hits the palette's 1028-byte block and lets allocations of other sizes
    // succeed, so the rest of the opening can go on.
    VirtualKernelFailAllocationsOfSize(1028);
    Open(nullptr, Config(0, 0, 0));
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CREATE_PALETTE) + HeadlessCallCount(HEADLESS_SELECT_PALETTE), 0u);
    EXPECT_EQ(displayState.paletteBlock, nullptr);
    EXPECT_EQ(displaySurface.flags, 11u);  // the display still opens
}

TEST_F(DisplayTest, NoPaletteOnADeeperScreen) {
    HeadlessSetScreen(1024, 768, 16);
    Open(nullptr, Config(0, 0, 0));
    EXPECT_EQ(HeadlessCallCount(HEADLESS_CREATE_PALETTE), 0u);
    EXPECT_EQ(displaySurface.bytesPerPixel, 2);
}

TEST_F(DisplayTest, OnlyTheFirst31CharactersNameTheClass) {
    const char* longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";  // 40
    DisplayConfig config = Config(0, 0, 0);
    config.className = longName;
    Open(nullptr, config);
    // The 26 letters and the digits 0 to 4. Registration, creation and unregistration must all use
    // this shortened name, or the later calls would not find the class.
    const std::string used(longName, 31);
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_REGISTER_CLASS)[0].className, used);
    EXPECT_EQ(Created().className, used);
    // The name fills indexes 0 to 30, and the terminator takes the last of 32 places.
    EXPECT_EQ(displayState.classNameBuffer[31], '\0');
    Close();
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_UNREGISTER_CLASS)[0].className, used);
}

TEST_F(DisplayTest, AGivenInstanceIsUsedThroughout) {
    HINSTANCE given = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x10000});
    Open(given, Config(0, 0, 0));
    // The module is looked up only when the instance passed in is null.
    EXPECT_EQ(VirtualKernelCallCount(KERNEL_GET_MODULE_HANDLE), 0u);
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_REGISTER_CLASS)[0].instance, given);
    EXPECT_EQ(Created().instance, given);
    Close();
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_UNREGISTER_CLASS)[0].instance, given);
}

TEST_F(DisplayTest, TheHookIsInPlaceForTheMessagesOfCreation) {
    hooked.clear();
    DisplayConfig config = Config(0, 0, 0);
    // Windows sends WM_CREATE from inside the creation call, so a hook installed after that call
    // returned would miss it. The last check shows that it also stays until the window is
    // destroyed.
    config.messageHook = RecordingHook;
    Open(nullptr, config);
    ASSERT_FALSE(hooked.empty());
    EXPECT_EQ(hooked[0], WM_CREATE);
    Close();
    EXPECT_EQ(hooked.back(), WM_DESTROY);
}

TEST_F(DisplayTest, APresentedFrameLandsInTheWindowsDrawingArea) {
    Open(nullptr, Config(640, 480, DISPLAY_CAPTION));
    // The window is centred at 192, 144. Its drawing area begins one edge and one pixel further
    // in, and below the caption, matching the margins taken off the client size.
    const int left = 192 + HEADLESS_EDGE + 1, top = 144 + HEADLESS_EDGE + 1 + HEADLESS_CAPTION;
    std::uint8_t* pixel = displaySurface.bits + 2 * displaySurface.stride + 3 * 4;  // (3, 2)
    // Bytes lie in memory as blue, green, red, so 0x11, 0x22, 0x33 reads back as 0x332211.
    pixel[0] = 0x11, pixel[1] = 0x22, pixel[2] = 0x33;
    HeadlessPointer(displayState.windowHandle, WM_MOUSEMOVE, 30, 40, 0);
    // One call does both jobs: it dispatches the queued move and presents the frame.
    PumpDisplay(PUMP_POLL | PUMP_PRESENT);
    EXPECT_EQ(HeadlessScreenPixel(left + 3, top + 2), 0x332211u);
    EXPECT_EQ(inputState.pointerX, 30);  // the pump dispatched to the display's own procedure
    EXPECT_EQ(inputState.pointerY, 40);
}

TEST_F(DisplayTest, ItOpensAgainAfterAClose) {
    // The desktop is not reset between the rounds, so a class left registered by the first close
    // would make the second registration fail.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Open(nullptr, Config(0, 0, 0));
        EXPECT_NE(displayState.windowHandle, nullptr);
        EXPECT_EQ(displaySurface.flags, 11u);
        HeadlessLiveObjects live = HeadlessLive();
        EXPECT_EQ(live.windows, 1);
        EXPECT_EQ(live.dcs, 1);
        EXPECT_EQ(live.classes, 1);
        Close();
        ExpectNothingAlive();
    }
    EXPECT_EQ(HeadlessCallCount(HEADLESS_REGISTER_CLASS), 2u);
    for (const HeadlessCall& call : HeadlessCallsOf(HEADLESS_REGISTER_CLASS)) EXPECT_NE(call.result, 0);
}

TEST_F(DisplayTest, AWindowThatCannotBeMadeLeavesTheLayerEmptyButRunning) {
    HeadlessFail(HEADLESS_FAIL_CREATE_WINDOW);
    Open(nullptr, Config(0, 0, 0));
    EXPECT_EQ(displayState.windowHandle, nullptr);
    EXPECT_EQ(displayState.windowDc, nullptr);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_GET_DC), 0u);  // not the whole screen's context instead
    EXPECT_EQ(displaySurface.bits, nullptr);
    // With neither window nor surface, a pump that is asked to present must return without
    // drawing.
    PumpDisplay(PUMP_POLL | PUMP_PRESENT);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE), 0u);
    Close();
    ExpectNothingAlive();
    HeadlessTakeFaults();  // the calls on the missing window failed, as they would on the platform
}

}  // namespace
