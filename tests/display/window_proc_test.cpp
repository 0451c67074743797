// window_proc_test.cpp — DisplayWindowProc: the hook, the input words, dragging and the refused
// move, called as the system calls it on a window of the headless desktop.
#include <gtest/gtest.h>

#include <vector>

#include "display/display_state.h"
#include "display/window_proc.h"
#include "platform/headless/headless.h"
#include "tests/display/desktop_fixture.h"

using namespace platform;

namespace {

// Each test sets displayState, sends messages straight to DisplayWindowProc, and then compares
// inputState and the headless desktop's record of default-procedure and window-position calls. The
// button, pointer and window words persist from one message to the next, so the order of calls
// within a test matters. Hook logs into this vector, and hookAnswer sets its reply.
std::vector<UINT> hooked;
std::int32_t hookAnswer = 0;

// Only a key press gets hookAnswer. Everything else gets 0, so one test can have a key taken and a
// mouse move declined.
std::int32_t Hook(HWND, UINT message, WPARAM, LPARAM) {
    hooked.push_back(message);
    return message == WM_KEYDOWN ? hookAnswer : 0;
}

class WindowProcTest : public DesktopTest {
protected:
    HWND window = nullptr;

    void SetUp() override {
        DesktopTest::SetUp();
        // These are namespace-level variables that outlive a test, so they are cleared before each
        // one.
        hooked.clear();
        hookAnswer = 0;
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DisplayWindowProc;
        windowClass.lpszClassName = "W";
        RegisterClassExA(&windowClass);
        window =
            CreateWindowExA(0, "W", "", WS_POPUP | WS_VISIBLE, 50, 60, 320, 200, nullptr, nullptr, nullptr, nullptr);
        displayState.windowHandle = window;
        // These words must agree with the position given to CreateWindowExA, because a drag works
        // out the new position from them.
        inputState.windowX = 50;
        inputState.windowY = 60;
    }
    void TearDown() override {
        // The window goes before its class, since a class cannot be unregistered while a window of
        // it exists.
        DestroyWindow(window);
        UnregisterClassA("W", nullptr);
        DesktopTest::TearDown();
    }
    // Packs x into the low word and y into the high word of lParam. The default of no buttons
    // suits a release or a plain move.
    LRESULT Mouse(UINT message, int x, int y, WPARAM buttons = 0) {
        return DisplayWindowProc(window, message, buttons, MAKELPARAM(WORD(x), WORD(y)));
    }
    std::size_t Defaults() { return HeadlessCallCount(HEADLESS_DEF_WINDOW_PROC); }
};

TEST_F(WindowProcTest, TheHookSeesEveryMessageFirstAndCanTakeIt) {
    displayState.messageHook = Hook;
    hookAnswer = 1;
    std::size_t before = Defaults();
    EXPECT_EQ(DisplayWindowProc(window, WM_KEYDOWN, 'S', 0), 0);
    EXPECT_EQ(Defaults(), before);  // a key the hook took goes no further
    Mouse(WM_MOUSEMOVE, 3, 4);
    EXPECT_EQ(hooked, (std::vector<UINT>{WM_KEYDOWN, WM_MOUSEMOVE}));
    EXPECT_EQ(inputState.pointerX, 3);  // a message the hook declined is handled as usual

    hookAnswer = 0;
    before = Defaults();
    DisplayWindowProc(window, WM_KEYDOWN, 'S', 0);
    EXPECT_EQ(Defaults(), before + 1);
}

TEST_F(WindowProcTest, MessagesAreAnsweredOrPassedOnAsTheTableSays) {
    struct Case {
        UINT message;
        WPARAM wParam;
        bool coversScreen;
        bool passedOn;
    };
    // The system uses the low four bits of a WM_SYSCOMMAND wParam, so SC_MOVE + 2 must count as
    // SC_MOVE: 0xF012 & 0xFFF0 is 0xF010.
    const Case cases[] = {
        {WM_CREATE, 0, false, false},
        {WM_ERASEBKGND, 0, false, false},
        {WM_KEYDOWN, 'Q', false, true},
        {WM_SYSCOMMAND, SC_MOVE + 2, true, false},  // a caption drag of a whole-screen window
        {WM_SYSCOMMAND, SC_MOVE, true, false},
        {WM_SYSCOMMAND, SC_MOVE + 2, false, true},
        {WM_SYSCOMMAND, SC_CLOSE, true, true},
        {WM_LBUTTONDBLCLK, 0, false, true},
        {WM_CHAR, 'q', false, true},
    };
    for (const Case& c : cases) {
        displayState.coversScreen = c.coversScreen;
        std::size_t before = Defaults();
        // 0x1234 is just a recognisable lParam, checked below to arrive unchanged at the default
        // procedure.
        EXPECT_EQ(DisplayWindowProc(window, c.message, c.wParam, 0x1234), 0);
        EXPECT_EQ(Defaults() - before, c.passedOn ? 1u : 0u) << std::hex << c.message << " " << c.wParam;
        if (c.passedOn) {
            const HeadlessCall passed = HeadlessCallsOf(HEADLESS_DEF_WINDOW_PROC).back();
            EXPECT_EQ(passed.window, window);
            EXPECT_EQ(passed.message, c.message);
            EXPECT_EQ(passed.wParam, c.wParam);
            EXPECT_EQ(passed.lParam, 0x1234);
        }
    }
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_WINDOW_POS), 0u);
}

TEST_F(WindowProcTest, ADragMovesTheWindowAndKeepsThePointerWhereItBegan) {
    displayState.dragEnabled = 1;
    Mouse(WM_LBUTTONDOWN, 100, 50, MK_LBUTTON);  // only tracks: the button was up before it
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_WINDOW_POS), 0u);
    EXPECT_EQ(inputState.leftButton, 1);

    // The pointer went from (100, 50) to (110, 45), a step of +10, -5, so the window goes from
    // (50, 60) to (60, 55). Coordinates are relative to the window, so once it has followed, the
    // pointer is at (100, 50) again.
    Mouse(WM_MOUSEMOVE, 110, 45, MK_LBUTTON);
    EXPECT_EQ(inputState.windowX, 60);
    EXPECT_EQ(inputState.windowY, 55);
    EXPECT_EQ(inputState.pointerX, 100);
    EXPECT_EQ(inputState.pointerY, 50);
    ASSERT_EQ(HeadlessCallCount(HEADLESS_SET_WINDOW_POS), 1u);
    const HeadlessCall moved = HeadlessCallsOf(HEADLESS_SET_WINDOW_POS)[0];
    EXPECT_EQ(moved.window, window);
    EXPECT_EQ(moved.object, nullptr);
    EXPECT_EQ(moved.x, 60);
    EXPECT_EQ(moved.y, 55);
    // The flags include SWP_NOSIZE (1) and SWP_NOZORDER (4), so the zero size and null
    // insert-after window have no effect.
    EXPECT_EQ(moved.width, 0);
    EXPECT_EQ(moved.height, 0);
    EXPECT_EQ(moved.flags, 0x605u);
    EXPECT_EQ(HeadlessWindowInfo(window).x, 60);

    // Measured from (100, 50), the step is -10, +10, taking the window from (60, 55) to (50, 65).
    Mouse(WM_LBUTTONUP, 90, 60);  // the release makes the last step, then ends the drag
    EXPECT_EQ(inputState.windowX, 50);
    EXPECT_EQ(inputState.windowY, 65);
    EXPECT_EQ(inputState.leftButton, 0);
    Mouse(WM_MOUSEMOVE, 7, 8);
    EXPECT_EQ(inputState.pointerX, 7);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_WINDOW_POS), 2u);
}

TEST_F(WindowProcTest, WithoutDraggingThePointerIsOnlyTracked) {
    Mouse(WM_LBUTTONDOWN, 100, 50, MK_LBUTTON);
    Mouse(WM_MOUSEMOVE, 110, 45, MK_LBUTTON);
    EXPECT_EQ(inputState.pointerX, 110);
    EXPECT_EQ(inputState.pointerY, 45);
    EXPECT_EQ(inputState.windowX, 50);
    EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_WINDOW_POS), 0u);

    // Coordinates are unsigned 16-bit halves of lParam.
    DisplayWindowProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 0x8000));
    // Sign extension would give -1 here and -32768 below.
    EXPECT_EQ(inputState.pointerX, 65535);
    EXPECT_EQ(inputState.pointerY, 32768);
}

TEST_F(WindowProcTest, ButtonWordsFollowPressesReleasesAndMoves) {
    struct Step {
        UINT message;
        WPARAM buttons;
        int left, right;
    };
    // The rows run in order on one state. In each, the expected words match the MK_ bits sent,
    // even where no release message arrived.
    const Step steps[] = {
        {WM_RBUTTONDOWN, MK_RBUTTON, 0, 1},
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 1, 1},
        {WM_MOUSEMOVE, MK_RBUTTON, 0, 1},  // the left release went to another window
        {WM_LBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 1, 1},
        {WM_MOUSEMOVE, 0, 0, 0},
        {WM_RBUTTONDOWN, MK_RBUTTON, 0, 1},
        {WM_RBUTTONUP, 0, 0, 0},
    };
    for (const Step& step : steps) {
        Mouse(step.message, 5, 5, step.buttons);
        EXPECT_EQ(inputState.leftButton, step.left) << std::hex << step.message;
        EXPECT_EQ(inputState.rightButton, step.right) << std::hex << step.message;
    }
}

}  // namespace
