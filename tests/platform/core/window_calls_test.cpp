// window_calls_test.cpp — the window system's calls written once (core/window_calls.cpp), over a
// device that records what it is asked and hands over the events a case scripts: what each run of
// device events leaves in the queue and the key state (auto-repeat, coalesced moves, a disabled
// owner, input for no window, a full queue), and a window that its procedure refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/window_core.h"
#include "platform/platform.h"
#include "platform/virtual/virtual_kernel.h"

namespace platform {
// Drives the real window calls from scripted steps and compares what comes out the other end. Run
// puts a case's steps in the shared `pending` list, a PeekMessageA makes the core call the
// device's Input, and Input feeds them back through core::KeyInput, core::PointerInput and
// core::SetDisabled. The messages then taken, and the key state left behind, are checked against
// the case's table. The device hooks and the window procedure share one `calls` log, which shows
// the order between them. The fixture creates the program's window before each test, and
// ForgetInput must run before each case because key state outlives a case.
struct DeviceWindow {
    int number;
};
}  // namespace platform

using namespace platform;

namespace {

// ---- The recording device ----------------------------------------------------------------------

// One step of a case: a device event, a change of the owner's state as a modal box makes it, or
// the program taking the next message.
struct Step {
    // TAKE is handled by Run and never reaches the device; the other four kinds are handed over
    // through `pending`.
    enum Kind { KEY, POINTER, DISABLE, ENABLE, TAKE } kind;
    int key;  // KEY: the virtual key; POINTER: the message
    bool down, repeat;
    int x, y;
    bool toNone;  // for none of the program's windows
};

Step Down(int key) { return {Step::KEY, key, true, false, 0, 0, false}; }
Step Repeat(int key) { return {Step::KEY, key, true, true, 0, 0, false}; }
Step Up(int key) { return {Step::KEY, key, false, false, 0, 0, false}; }
Step Pointer(UINT message, int x, int y) { return {Step::POINTER, int(message), false, false, x, y, false}; }
Step Move(int x, int y) { return Pointer(WM_MOUSEMOVE, x, y); }
// Works on its own copy of the step and changes only its target, so it can wrap a key or a pointer
// step.
Step ToNone(Step step) {
    step.toNone = true;
    return step;
}
const Step DISABLE = {Step::DISABLE, 0, false, false, 0, 0, false};
const Step ENABLE = {Step::ENABLE, 0, false, false, 0, 0, false};
const Step TAKE = {Step::TAKE, 0, false, false, 0, 0, false};

// Where the device's screen puts a point of the window's drawing area.
POINT OnScreen(int x, int y) { return {x + 100, y + 200}; }

std::vector<std::string> calls;  // the device's hooks and the procedure's messages, in order
std::vector<Step> pending;       // events the device hands over at its next Input
HWND programWindow = nullptr;
LRESULT createAnswer = 0;
// One entry for each slot the core has, so any index from core::WindowIndex finds its own device
// window.
DeviceWindow deviceWindows[core::MAX_WINDOWS];

}  // namespace

namespace platform::device {

bool Screen(int* width, int* height, int* bitsPerPixel) {
    *width = 640, *height = 480, *bitsPerPixel = 32;
    return true;
}
// The device part is attached here, before the procedure sees WM_CREATE; the refusal test below
// pins that order in the log.
bool CreateWindow(HWND window, DWORD, core::Area, const char*) {
    calls.push_back("CreateWindow");
    window->device = &deviceWindows[core::WindowIndex(window)];
    return true;
}
void DestroyWindow(HWND) { calls.push_back("DestroyWindow"); }
BOOL ShowWindow(HWND, int) {
    calls.push_back("ShowWindow");
    return FALSE;
}
// The hooks from here on give fixed answers and leave `calls` alone, so the log holds only the
// steps whose order the tests compare.
HWND SetActiveWindow(HWND window) { return window; }
BOOL SetWindowPos(HWND, core::Area, UINT) { return TRUE; }

// Hands over the whole backlog in one go, so events with no TAKE between them meet in the queue,
// where repeats and moves can merge.
void Input() {
    for (const Step& step : pending) {
        // A null target stands for input outside the program's windows. DISABLE and ENABLE ignore
        // it and act on the program's window.
        HWND to = step.toNone ? nullptr : programWindow;
        switch (step.kind) {
            case Step::KEY: core::KeyInput(to, step.key, step.down, step.repeat); break;
            case Step::POINTER: core::PointerInput(to, UINT(step.key), step.x, step.y, OnScreen(step.x, step.y)); break;
            case Step::DISABLE: core::SetDisabled(programWindow, true); break;
            case Step::ENABLE: core::SetDisabled(programWindow, false); break;
            case Step::TAKE: break;
        }
    }
    // Without this the same events would arrive again at the next Input, which runs while the
    // messages are still being drained.
    pending.clear();
}
bool WaitForInput() { return false; }
HCURSOR LoadCursor(std::uintptr_t) { return nullptr; }
HCURSOR SetCursor(HCURSOR cursor) { return cursor; }
BOOL DisplayMode(DWORD, DEVMODEA*) { return FALSE; }
LONG ChangeDisplayMode(DEVMODEA*) { return DISP_CHANGE_FAILED; }

}  // namespace platform::device

namespace {

// Logs creation and destruction only, so that other messages do not disturb the exact comparison
// of `calls`. A createAnswer of -1 makes the procedure refuse its window.
LRESULT Procedure(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_CREATE) calls.push_back("WM_CREATE");
    if (message == WM_DESTROY) calls.push_back("WM_DESTROY");
    return message == WM_CREATE ? createAnswer : 0;
}

struct Taken {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    POINT pt;
};

// The cast goes from an unsigned DWORD, so 0xC0000001 stays positive where LPARAM is wider than 32
// bits.
LPARAM Flags(DWORD flags) { return static_cast<LPARAM>(flags); }
// The low 16 bits of the flags are the repeat count and bit 30 says the key was already down: 3 is
// one press and two repeats merged, 0x40000001 a single repeat on its own. The default point is
// the screen's corner, where ForgetInput leaves the pointer.
Taken KeyDown(int key, DWORD flags = 1, POINT pt = {}) { return {WM_KEYDOWN, WPARAM(key), Flags(flags), pt}; }
Taken KeyUp(int key, POINT pt = {}) { return {WM_KEYUP, WPARAM(key), Flags(0xC0000001), pt}; }
// The position appears twice, in window coordinates in lParam and in screen coordinates in pt: a
// move to (4, 5) has pt (104, 205).
Taken Mouse(UINT message, WPARAM buttons, int x, int y) {
    return {message, buttons, MAKELPARAM(WORD(x), WORD(y)), OnScreen(x, y)};
}

// GetAsyncKeyState and GetKeyState of one key once every message is taken.
struct KeyCheck {
    int key;
    // Bit 0x8000 is down now and bit 0x0001 is pressed since the last query, so a key pressed and
    // let go gives 0x0001 and one still held gives 0x8001.
    SHORT async;
    SHORT message;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Taken> taken;
    std::vector<KeyCheck> keys;
};

std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const std::vector<Step>& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Step> Times(int count, std::vector<Step> steps) {
    std::vector<Step> all;
    for (int k = 0; k < count; ++k) all.insert(all.end(), steps.begin(), steps.end());
    return all;
}

// The counterpart for expected messages, so that a long script and its expectation are built from
// the same count.
std::vector<Taken> Times(int count, std::vector<Taken> messages) {
    std::vector<Taken> all;
    for (int k = 0; k < count; ++k) all.insert(all.end(), messages.begin(), messages.end());
    return all;
}

struct WindowCalls : ::testing::Test {
    void SetUp() override {
        VirtualKernelReset();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = "WKVO";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        // Must be 0 before the window is made: a -1 left by an earlier test would have the
        // fixture's own window refused.
        createAnswer = 0;
        programWindow = CreateWindowExA(0, "WKVO", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(programWindow, nullptr);
        // Drops the entries of the fixture's window, so a test's log starts with its own calls.
        calls.clear();
    }
    void TearDown() override {
        // The window goes before its class, since Windows does not unregister a class that still
        // has windows.
        DestroyWindow(programWindow);
        UnregisterClassA("WKVO", nullptr);
    }

    // Nothing held, nothing pressed, the pointer at the screen's corner and no button down.
    static void ForgetInput() {
        // Key-ups sent to no window change the key state without queuing a message.
        for (int key = 0; key < 256; ++key) core::KeyInput(nullptr, key, false, false);
        core::PointerInput(nullptr, WM_MOUSEMOVE, 0, 0, {0, 0});
        core::PointerButtons(0);
        // Asking clears the pressed-since-last-query bit that a key-up leaves set. Without it, an
        // 'A' pressed in one case would show up in the next case's check.
        for (int key = 0; key < 256; ++key) GetAsyncKeyState(key);
    }

    // Steps pile up in `pending` until a TAKE or the end of the script, and the first PeekMessageA
    // after that delivers them together. A TAKE that finds no message adds nothing, which shows
    // later as a list that is too short.
    static std::vector<Taken> Run(const std::vector<Step>& steps) {
        std::vector<Taken> taken;
        auto takeOne = [&taken] {
            MSG message{};
            if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
            EXPECT_EQ(message.hwnd, programWindow);
            taken.push_back({message.message, message.wParam, message.lParam, message.pt});
            return true;
        };
        for (const Step& step : steps) {
            if (step.kind == Step::TAKE)
                takeOne();
            else
                pending.push_back(step);
        }
        // Drains what is left. It peeks at least once, so steps that yield no message, such as
        // those for a disabled owner, are still delivered.
        while (takeOne()) {
        }
        return taken;
    }
};

TEST_F(WindowCalls, DeviceEventsBecomeTheMessagesTakenAndTheKeyState) {
    const POINT corner = OnScreen(4, 5);
    // In the 65535 case the first key-down counts itself and 65534 repeats, and the last repeat
    // has to start a message of its own. In the full-queue case QUEUE_SIZE / 2 pairs of down and
    // up take all the room, so 'B' is missing from the messages but still reads as held.
    const std::vector<Case> cases = {
        {"auto-repeat counts up the key-down that waits",
         {Down('A'), Repeat('A'), Repeat('A'), Up('A')},
         {KeyDown('A', 3), KeyUp('A')},
         {{'A', 0x0001, 0}}},
        {"a repeat after its key-down was taken is a key-down of a key already down",
         {Down('A'), TAKE, Repeat('A')},
         {KeyDown('A'), KeyDown('A', 0x40000001)},
         {{'A', SHORT(0x8001), SHORT(0x8000)}}},
        {"a repeat behind another message is a key-down of its own",
         {Down('A'), Move(4, 5), Repeat('A')},
         {KeyDown('A'), Mouse(WM_MOUSEMOVE, 0, 4, 5), KeyDown('A', 0x40000001, corner)},
         {}},
        {"a repeat count stops at 65535",
         Join({{Down('A')}, Times(65535, {Repeat('A')})}),
         {KeyDown('A', 0xFFFF), KeyDown('A', 0x40000001)},
         {}},
        {"moves are coalesced into one at the latest position",
         {Move(1, 1), Move(2, 2), Move(3, 3)},
         {Mouse(WM_MOUSEMOVE, 0, 3, 3)},
         {}},
        {"a move behind a button stays behind it: only a move waiting last is replaced",
         {Move(1, 1), Pointer(WM_LBUTTONDOWN, 2, 2), Move(3, 3)},
         {Mouse(WM_MOUSEMOVE, 0, 1, 1), Mouse(WM_LBUTTONDOWN, MK_LBUTTON, 2, 2), Mouse(WM_MOUSEMOVE, MK_LBUTTON, 3, 3)},
         {}},
        {"buttons and modifiers held ride on pointer messages, the pointer's place on every message",
         {Down(VK_SHIFT), Pointer(WM_RBUTTONDOWN, 4, 5), Pointer(WM_RBUTTONUP, 4, 5), Down('B')},
         {KeyDown(VK_SHIFT), Mouse(WM_RBUTTONDOWN, MK_RBUTTON | MK_SHIFT, 4, 5), Mouse(WM_RBUTTONUP, MK_SHIFT, 4, 5),
          KeyDown('B', 1, corner)},
         {{VK_SHIFT, SHORT(0x8001), SHORT(0x8000)}, {'B', SHORT(0x8001), SHORT(0x8000)}}},
        {"a disabled owner takes nothing, and the key state moves as if it had",
         {DISABLE, Down(VK_CONTROL), Down('S'), Move(1, 1), ENABLE},
         {},
         {{VK_CONTROL, SHORT(0x8001), SHORT(0x8000)}, {'S', SHORT(0x8001), SHORT(0x8000)}}},
        {"enabled again, the owner takes what comes next",
         {DISABLE, Down('A'), ENABLE, Up('A')},
         {KeyUp('A')},
         {{'A', 0x0001, 0}}},
        {"input for none of the program's windows is lost, the key state moves",
         {ToNone(Down('A')), ToNone(Move(1, 1))},
         {},
         {{'A', SHORT(0x8001), SHORT(0x8000)}}},
        {"a full queue loses what comes next, the key state moves",
         Join({Times(core::QUEUE_SIZE / 2, {Down('A'), Up('A')}), {Down('B')}}),
         Times(core::QUEUE_SIZE / 2, {KeyDown('A'), KeyUp('A')}),
         {{'A', 0x0001, 0}, {'B', SHORT(0x8001), SHORT(0x8000)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetInput();
        std::vector<Taken> taken = Run(c.steps);
        // Fatal, because the loop below indexes both lists by the same k.
        ASSERT_EQ(taken.size(), c.taken.size());
        for (std::size_t k = 0; k < taken.size(); ++k) {
            SCOPED_TRACE("message " + std::to_string(k));
            EXPECT_EQ(taken[k].message, c.taken[k].message);
            EXPECT_EQ(taken[k].wParam, c.taken[k].wParam);
            EXPECT_EQ(taken[k].lParam, c.taken[k].lParam);
            EXPECT_EQ(taken[k].pt.x, c.taken[k].pt.x);
            EXPECT_EQ(taken[k].pt.y, c.taken[k].pt.y);
        }
        for (const KeyCheck& check : c.keys) {
            // Each key is asked once, as the query itself clears the low bit.
            EXPECT_EQ(GetAsyncKeyState(check.key), check.async) << "key " << check.key;
            EXPECT_EQ(GetKeyState(check.key), check.message) << "key " << check.key;
        }
    }
}

TEST_F(WindowCalls, AWindowItsProcedureRefusesIsNeverShownAndFreesItsSlot) {
    createAnswer = -1;
    EXPECT_EQ(CreateWindowExA(0, "WKVO", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // ShowWindow is absent although WS_VISIBLE was asked for, and the device's window is released
    // only after WM_DESTROY.
    EXPECT_EQ(calls, (std::vector<std::string>{"CreateWindow", "WM_CREATE", "WM_DESTROY", "DestroyWindow"}));

    createAnswer = 0;
    calls.clear();
    std::vector<HWND> made;
    // Makes MAX_WINDOWS - 1 windows, which fills the table exactly. Had the refused window kept
    // its slot, the last of these would come back null.
    for (int k = 1; k < core::MAX_WINDOWS; ++k)  // the fixture's window holds one slot
        made.push_back(
            CreateWindowExA(0, "WKVO", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr));
    for (HWND window : made) EXPECT_NE(window, nullptr);
    EXPECT_EQ(calls[0], "CreateWindow");
    EXPECT_EQ(calls[1], "WM_CREATE");
    EXPECT_EQ(calls[2], "ShowWindow");  // after WM_CREATE
    // With every slot taken, one more window is refused even though its procedure would accept it.
    EXPECT_EQ(CreateWindowExA(0, "WKVO", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr), nullptr);
    for (HWND window : made) DestroyWindow(window);
}

}  // namespace
