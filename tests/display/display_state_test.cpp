// display_state_test.cpp — the message pump's flags and StripToFolder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "platform/headless/headless.h"
#include "surface/surface.h"
#include "tests/display/desktop_fixture.h"

using namespace platform;

namespace {

// Runs PumpDisplay against a real window on the headless desktop and checks StripToFolder on plain
// character arrays. For the pump, PumpTest queues messages tagged through their wParam, and the
// window procedure appends each tag it receives to a vector shared by the whole file. A test then
// compares those tags, the queue length and the desktop's call log with what the flags should have
// caused. Set-up clears the shared vector and the nesting flag, so no test sees another's tags.
constexpr UINT WM_USER_TEST = 0x0400;
std::vector<WPARAM> dispatched;
bool pumpInside = false;

// Records the wParam of each message; the first of them pumps again from inside its dispatch.
LRESULT PumpingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER_TEST) {
        dispatched.push_back(wParam);
        if (pumpInside) {
            // Cleared before the inner pump, or the nested dispatch would pump as well and go on
            // until the queue was empty.
            pumpInside = false;
            PumpDisplay(PUMP_POLL);
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class PumpTest : public DesktopTest {
protected:
    HWND window = nullptr;

    void SetUp() override {
        // The base comes first because it resets the desktop and display records that the lines
        // below fill in.
        DesktopTest::SetUp();
        dispatched.clear();
        pumpInside = false;
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = PumpingProc;
        windowClass.lpszClassName = "P";
        RegisterClassExA(&windowClass);
        window = CreateWindowExA(0, "P", "", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        displayState.windowDc = GetDC(window);
        CreateSurface(&displaySurface, SURFACE_OWN_BUFFER | SURFACE_DIB_PRESENT, nullptr, 0, 4, 8, 8, 0, 0,
                      displayState.windowDc);
    }
    void TearDown() override {
        // Release runs in reverse order of creation: the surface goes while its device context is
        // still held, and the class goes after its window, since Windows refuses to unregister a
        // class that still has one. The base comes last so that its check also covers these calls.
        ReleaseSurface(&displaySurface);
        ReleaseDC(window, displayState.windowDc);
        DestroyWindow(window);
        UnregisterClassA("P", nullptr);
        DesktopTest::TearDown();
    }
    void Queue(WPARAM tag) { HeadlessPostMessage(window, WM_USER_TEST, tag, 0); }
};

TEST_F(PumpTest, FlagsChooseWhatOneCallDoes) {
    struct Case {
        std::uint32_t flags;
        int queued;
        std::vector<WPARAM> dispatched;
        std::size_t presented;
    };
    const Case cases[] = {
        {PUMP_POLL | PUMP_PRESENT, 0, {}, 1},   // an empty queue still presents
        {PUMP_POLL, 2, {1}, 0},                 // one message per call, the first
        {0x3C, 1, {1}, 1},                      // 8 and 0x20 do nothing
        {PUMP_WAIT | PUMP_PRESENT, 1, {1}, 0},  // waiting ignores every other flag
        {PUMP_PRESENT | 0x08, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        while (HeadlessQueueLength() != 0) PumpDisplay(PUMP_POLL);
        // Emptied after the drain, because leftovers of the previous row are themselves dispatched
        // and recorded. The second row, for example, queues two messages and takes one.
        dispatched.clear();
        for (int i = 1; i <= c.queued; ++i) Queue(WPARAM(i));
        // The log runs from the start of the test, so only the difference belongs to this row.
        std::size_t before = HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE);
        PumpDisplay(c.flags);
        EXPECT_EQ(dispatched, c.dispatched);
        EXPECT_EQ(HeadlessCallCount(HEADLESS_SET_DI_BITS_TO_DEVICE) - before, c.presented);
    }
}

TEST_F(PumpTest, MessagesAreTranslatedBeforeTheyAreDispatched) {
    HeadlessKeyDown(window, 'C');
    PumpDisplay(PUMP_POLL);
    EXPECT_EQ(
        CallsAmong({HEADLESS_PEEK_MESSAGE, HEADLESS_TRANSLATE_MESSAGE, HEADLESS_DISPATCH_MESSAGE}),
        (std::vector<HeadlessCallKind>{HEADLESS_PEEK_MESSAGE, HEADLESS_TRANSLATE_MESSAGE, HEADLESS_DISPATCH_MESSAGE}));
    EXPECT_EQ(HeadlessCallsOf(HEADLESS_PEEK_MESSAGE)[0].flags, PM_REMOVE);
    EXPECT_EQ(HeadlessQueueLength(), 1u);  // the character the key made
}

TEST_F(PumpTest, WaitingTakesWhatArrives) {
    // The queue is empty when the wait begins, so message 7 can only come from this script.
    HeadlessSetIdleScript([this] { Queue(7); });
    PumpDisplay(PUMP_WAIT);
    EXPECT_EQ(dispatched, (std::vector<WPARAM>{7}));
    EXPECT_EQ(HeadlessCallCount(HEADLESS_GET_MESSAGE), 1u);
}

// The outer pump dispatches 1, whose handler pumps once more and dispatches 2; message 3 stays
// queued.
TEST_F(PumpTest, APumpInsideADispatchTakesTheNextMessage) {
    Queue(1);
    Queue(2);
    Queue(3);
    pumpInside = true;
    PumpDisplay(PUMP_POLL);
    EXPECT_EQ(dispatched, (std::vector<WPARAM>{1, 2}));
    EXPECT_EQ(HeadlessQueueLength(), 1u);
}

TEST(StripToFolder, CutsAfterTheLastSeparatorOrAppendsOne) {
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"C:\\Program\\View.exe", "C:\\Program\\"},
        {"View.exe", "View.exe\\"},
        {"", "\\"},
        {"C:\\Images\\", "C:\\Images\\"},
        {"/home/user/view", "/home/user/"},
        {"a\\b/c", "a\\b/"},
        {"a/b\\c", "a/b\\"},
    };
    for (const Case& c : cases) {
        char buffer[DISPLAY_PATH_BYTES] = {};
        std::strcpy(buffer, c.path);
        // -1 reports success, whether the name was cut or a backslash was added; 0 is the refusal.
        EXPECT_EQ(StripToFolder(buffer, sizeof buffer), -1) << c.path;
        EXPECT_STREQ(buffer, c.folder) << c.path;
    }
}

TEST(StripToFolder, RefusesRatherThanWritePastTheBuffer) {
    // Three characters, a backslash and a terminator make exactly five bytes. The X shows that the
    // last byte really is rewritten.
    char exact[5] = {'a', 'b', 'c', 0, 'X'};
    EXPECT_EQ(StripToFolder(exact, 5), -1);  // the backslash and the end just fit
    EXPECT_EQ(std::string(exact, 5), std::string("abc\\\0", 5));

    // Adding a backslash here would need six bytes.
    char full[5] = {'a', 'b', 'c', 'd', 0};
    EXPECT_EQ(StripToFolder(full, 5), 0);
    EXPECT_EQ(std::string(full, 5), std::string("abcd\0", 5));

    // Without a terminator inside the given size the call refuses, even though there is a
    // separator to cut after, and leaves the bytes as they were.
    char unterminated[4] = {'a', '/', 'c', 'd'};
    EXPECT_EQ(StripToFolder(unterminated, 4), 0);
    EXPECT_EQ(std::string(unterminated, 4), "a/cd");

    char separated[5] = {'a', 'b', 'c', '/', 0};  // full, but nothing is added
    EXPECT_EQ(StripToFolder(separated, 5), -1);
    EXPECT_STREQ(separated, "abc/");

    // A 1023-character name without a separator fills the 1024-byte buffer: no room to add one.
    std::string longName(1023, 'n');
    char buffer[DISPLAY_PATH_BYTES];
    std::memcpy(buffer, longName.c_str(), longName.size() + 1);
    EXPECT_EQ(StripToFolder(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), longName);
}

}  // namespace
