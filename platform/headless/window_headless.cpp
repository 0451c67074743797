// window_headless.cpp — the window system of platform.h as a virtual desktop held in memory:
// classes, windows, messages and input, display modes, the message box and the Save dialog.
//
// For: tests, through the controls of headless.h, whose top comment tells what the desktop does
// with each call. Depends on: platform.h, headless.h, window_core.h and the C++ library; its
// drawing is drawing_headless.cpp, its log headless_log.cpp. Does not: show anything, wait for
// anything, or guard its state against other threads.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/window_core.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_desktop.h"
#include "platform/platform.h"

namespace platform {

using namespace headless;

// ---- The desktop's record ----------------------------------------------------------------------

namespace headless {

void SetScreenMode(Desktop& desktop, const HeadlessMode& mode) {
    desktop.screen = mode;
    // The buffer holds exactly width × height pixels, with no padding between rows: 1024 × 768 at
    // 32 bits takes 1024 * 768 * 4 = 3,145,728 bytes. Starting from size_t keeps the product from
    // being worked out in 32 bits on a 64-bit build. Whatever was drawn before is lost, even when
    // the mode stays the same.
    desktop.framebuffer.assign(std::size_t{mode.width} * mode.height * BytesOf(static_cast<int>(mode.bitsPerPixel)), 0);
}

Desktop FreshDesktop() {
    // Members not set below keep the default initialisers of Desktop, so a new member with a
    // proper default there is reset without a change here.
    Desktop desktop;
    HeadlessMode mode{1024, 768, 32, 60};
    SetScreenMode(desktop, mode);
    desktop.stored = mode;
    desktop.modes = {mode};
    // There are always 256 entries, whatever the depth, so that a later change to an 8-bit mode
    // finds a full palette.
    desktop.screenPalette.resize(256);
    for (int i = 0; i < 256; ++i) desktop.screenPalette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    return desktop;
}

Desktop& TheDesktop() {
    // Built on first use, so static objects of a test may use it whatever their order of
    // construction. FreshDesktop must not call TheDesktop, since that would re-enter this
    // initialisation; this is why SetScreenMode takes the desktop as an argument.
    static Desktop desktop = FreshDesktop();
    return desktop;
}

void Fault(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // A text of more than 255 characters is cut, not refused.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    TheDesktop().faults.push_back(text);
}

}  // namespace headless

namespace {

// ---- Messages ----------------------------------------------------------------------------------

LRESULT Send(std::uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* target = LiveWindow(window);
    // A window that has gone in the meantime gets nothing and leaves no log entry. Callers can
    // therefore send several messages in a row without checking whether the first one destroyed
    // the window.
    if (target == nullptr) return 0;
    // Copied out before the call: the procedure may destroy its own window, which erases the table
    // entry that target points to.
    WNDPROC procedure = target->procedure;
    // The entry is held by index and not by reference, because calls made inside the procedure
    // grow the log and may move its entries. Done looks the entry up again once the procedure has
    // returned.
    std::size_t call = Log(HEADLESS_SEND);
    At(call).window = As<HWND>(window);
    At(call).message = message;
    At(call).wParam = wParam;
    At(call).lParam = lParam;
    return Done(call, procedure(As<HWND>(window), message, wParam, lParam));
}

void Deactivate() {
    std::uintptr_t old = TheDesktop().active;
    if (old == 0) return;
    // Cleared before the messages go out, so the procedure already sees no active window, and a
    // DestroyWindow from inside it does not start a second deactivation.
    TheDesktop().active = 0;
    Send(old, WM_ACTIVATE, WA_INACTIVE, 0);
    Send(old, WM_KILLFOCUS, 0, 0);
}

void Activate(std::uintptr_t window) {
    std::uintptr_t old = TheDesktop().active;
    // Activating the active window again sends nothing, which lets ShowWindow call this every
    // time.
    if (old == window) return;
    if (old != 0) {
        TheDesktop().active = 0;
        // Each message names the other window. With A active, Activate(B) sends A WM_ACTIVATE
        // (lParam B) and WM_KILLFOCUS (wParam B), then sends B WM_ACTIVATE (lParam A) and
        // WM_SETFOCUS (wParam A).
        Send(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(window));
        Send(old, WM_KILLFOCUS, window, 0);
    }
    // Set before the window is told, so that its procedure already finds itself active.
    TheDesktop().active = window;
    Send(window, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
    Send(window, WM_SETFOCUS, old, 0);
}

bool Take(MSG* message, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    return core::Take(&TheDesktop().queue, &TheDesktop().keys, message, window, filterMin, filterMax, remove);
}

void Post(std::uintptr_t window, UINT message, WPARAM wParam, LPARAM lParam, bool first) {
    // Window 0 is let through as a message of the thread. Any other handle must be alive, or the
    // message is dropped and listed as a fault.
    if (window != 0 && LiveWindow(window) == nullptr) {
        Fault("a message 0x%X was posted to window %#zx, which is not alive", message, std::size_t(window));
        return;
    }
    // The message carries the cursor position of the moment of posting, and its time is always 0.
    MSG posted{As<HWND>(window), message, wParam, lParam, 0, TheDesktop().cursorPosition};
    // The modifiers held now travel with the message, so that the key state can be set to them
    // when it is taken. With `first` the message goes ahead of all that is queued.
    if (!core::Post(&TheDesktop().queue, posted, core::HeldModifiers(TheDesktop().keys), first))
        Fault("a message 0x%X was posted to a full queue of %d messages", message, core::QUEUE_SIZE);
}

// Null is resolved when the message is posted; a later change of the active window does not
// redirect it.
std::uintptr_t Target(HWND window) { return window != nullptr ? Id(window) : TheDesktop().active; }

void NoteMessage(std::size_t call, const MSG& message) {
    // In PeekMessageA this replaces the filter window logged before with the window of the message
    // found.
    At(call).window = message.hwnd;
    At(call).message = message.message;
    At(call).wParam = message.wParam;
    At(call).lParam = message.lParam;
}

[[noreturn]] void WaitForever() {
    std::fprintf(stderr,
                 "headless desktop: GetMessageA would wait forever: the queue is empty and the test's idle "
                 "script fed nothing.\nCalls so far:\n%s",
                 HeadlessDump().c_str());
    // There is no message to hand back, and returning would let the caller's loop go on with an
    // unset record. The GetMessageA that got stuck is the last such entry in the log, with result
    // 0.
    std::abort();
}

// The character TranslateMessage makes of a key-down; 0 for none.
WPARAM CharacterOf(WPARAM key) {
    // This is the state as of the message last taken, not the asynchronous one: a Shift released
    // after the letter was posted still gives the capital.
    const bool* down = TheDesktop().keys.messageDown;
    if (key >= 'A' && key <= 'Z') {
        // Ctrl is tested before Shift, so Ctrl+Shift+A gives the same 0x41 - 0x40 = 1 as Ctrl+A.
        if (down[VK_CONTROL]) return key - 0x40;
        // A letter's virtual key is the code of its capital: 0x41 is 'A', and 0x41 + 0x20 = 0x61
        // is 'a'. Caps Lock plays no part.
        return down[VK_SHIFT] ? key : key + 0x20;
    }
    // Shift is ignored here: Shift+1 gives '1', since no keyboard layout is modelled.
    if (key >= '0' && key <= '9') return key;
    if (key == VK_SPACE) return ' ';
    if (key == VK_RETURN) return '\r';
    if (key == VK_ESCAPE) return 0x1B;
    return 0;
}

void SendKey(HWND window, int virtualKey, bool down) {
    core::KeyState& keys = TheDesktop().keys;
    int key = virtualKey & 0xFF;
    // Comes first: it reports whether the key was already down, which KeyFlags needs, and it
    // updates the state that the next line and Post read.
    bool wasDown = core::KeyArrives(&keys, key, down);
    // Alt itself is named because on its release it no longer counts as held. With Ctrl held as
    // well, other keys use the plain forms: Alt+X posts WM_SYSKEYDOWN, Ctrl+Alt+X posts
    // WM_KEYDOWN.
    bool system = key == VK_MENU || (keys.down[VK_MENU] && !keys.down[VK_CONTROL]);
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(Target(window), message, WPARAM(key), core::KeyFlags(down, wasDown), false);
}

// ---- Modes -------------------------------------------------------------------------------------

const HeadlessMode* ListedMode(DWORD width, DWORD height, DWORD bitsPerPixel, bool anyFrequency, DWORD frequency) {
    // The first match in list order wins. With 640 × 480 × 8 listed at 60 and then at 75, a
    // request for any frequency gets 60. The pointer returned is into the list, so it holds only
    // until the list is replaced.
    for (const HeadlessMode& mode : TheDesktop().modes)
        if (mode.width == width && mode.height == height && mode.bitsPerPixel == bitsPerPixel &&
            (anyFrequency || mode.frequency == frequency))
            return &mode;
    return nullptr;
}

}  // namespace

// ---- Controls ----------------------------------------------------------------------------------

void HeadlessReset() { TheDesktop() = FreshDesktop(); }

void HeadlessSetScreen(int width, int height, int bitsPerPixel) {
    HeadlessMode mode{DWORD(width), DWORD(height), DWORD(bitsPerPixel), 60};
    SetScreenMode(TheDesktop(), mode);
    // Makes a later ChangeDisplaySettingsA with a null record come back to this mode. As the list
    // is not touched, a change to this mode by record works only if HeadlessSetModes lists it.
    TheDesktop().stored = mode;
}

HeadlessMode HeadlessScreenMode() { return TheDesktop().screen; }

void HeadlessSetModes(const std::vector<HeadlessMode>& modes) { TheDesktop().modes = modes; }
void HeadlessSetModeAnswer(HeadlessModeAnswer answer) { TheDesktop().modeAnswer = answer; }
// Replaces the earlier plan and does not add to it, so failures wanted together must be combined
// in one call.
void HeadlessFail(unsigned failures) { TheDesktop().failures = failures; }
void HeadlessDescribeBitmapBits(bool carry) { TheDesktop().describeBits = carry; }

void HeadlessPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Post(Target(window), message, wParam, lParam, false);
}

void HeadlessPointer(HWND window, UINT message, int x, int y, WPARAM buttons) {
    std::uintptr_t target = Target(window);
    if (Window* found = LiveWindow(target)) {
        core::Area client = ClientArea(*found);
        // The cursor position is kept in screen coordinates: client (10, 20) in a popup at (100,
        // 50) becomes (110, 70). Without a live target it stays where it was.
        TheDesktop().cursorPosition = POINT{client.x + x, client.y + y};
    }
    // Each coordinate keeps its low 16 bits, so negative ones survive for a reader that extends
    // the sign: (-1, 5) is packed as 0x0005FFFF.
    Post(target, message, buttons, MAKELPARAM(WORD(x), WORD(y)), false);
}

void HeadlessKeyDown(HWND window, int virtualKey) { SendKey(window, virtualKey, true); }
void HeadlessKeyUp(HWND window, int virtualKey) { SendKey(window, virtualKey, false); }

std::size_t HeadlessQueueLength() { return std::size_t(TheDesktop().queue.length); }

int HeadlessRunModalLoop() {
    int dispatched = 0;
    MSG message;
    // Takes from the queue directly, so the log shows the translating and dispatching but no
    // PeekMessageA. Messages posted meanwhile are handled and counted too: one key-down of 'A'
    // counts as 2, itself and its WM_CHAR. A procedure that answers each message by posting
    // another would keep this running.
    while (Take(&message, nullptr, 0, 0, true)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
        ++dispatched;
    }
    return dispatched;
}

void HeadlessSetIdleScript(std::function<void()> script) { TheDesktop().idleScript = std::move(script); }
void HeadlessSetMessageBoxScript(HeadlessMessageBoxScript script) { TheDesktop().messageBoxScript = std::move(script); }
void HeadlessSetUserFolder(int folder, const char* path) {
    if (path != nullptr)
        TheDesktop().userFolders[folder] = path;
    else
        TheDesktop().userFolders.erase(folder);
}
void HeadlessSetSaveDialogScript(HeadlessSaveDialogScript script) { TheDesktop().saveDialogScript = std::move(script); }

HeadlessWindow HeadlessWindowInfo(HWND window) {
    Window* found = LiveWindow(Id(window));
    // The empty record has alive false, which is how a test recognises a destroyed window.
    if (found == nullptr) return HeadlessWindow{};
    // Copies only the HeadlessWindow part; the procedure and the class slot stay inside. Later
    // changes of the window do not show in the copy.
    return *found;
}

HWND HeadlessActiveWindow() { return As<HWND>(TheDesktop().active); }
HCURSOR HeadlessCursor() { return TheDesktop().cursor; }

WORD HeadlessCursorId(HCURSOR cursor) {
    std::uintptr_t id = Id(cursor);
    // Undoes the packing of LoadCursorA: an id of 0x7F00 became the handle 0x6007F00, and its low
    // 16 bits give the id back.
    return (id >> HANDLE_SHIFT) == CURSOR_HANDLE ? WORD(id & 0xFFFF) : 0;
}

HeadlessLiveObjects HeadlessLive() {
    const Desktop& desktop = TheDesktop();
    int classes = 0;
    // Classes live in a table of slots and are counted by their flag; the other objects are
    // counted by the size of their maps, which hold live ones only.
    for (const core::WindowClass& windowClass : desktop.classes.classes) classes += windowClass.used;
    return HeadlessLiveObjects{int(desktop.windows.size()), int(desktop.dcs.size()), int(desktop.palettes.size()),
                               int(desktop.bitmaps.size()), classes};
}

// ---- Classes and windows -----------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass) {
    std::size_t call = Log(HEADLESS_REGISTER_CLASS);
    if (windowClass == nullptr) return Done(call, ATOM{0});
    // Logged before the planned failure is looked at, so that a test can see what a failing call
    // asked for.
    Copy(call, windowClass, sizeof *windowClass);
    At(call).className = TextOf(windowClass->lpszClassName);
    At(call).flags = windowClass->style;
    At(call).instance = windowClass->hInstance;
    if (Failing(HEADLESS_FAIL_REGISTER_CLASS)) return Done(call, ATOM{0});
    return Done(call, core::AddClass(&TheDesktop().classes, windowClass, windowClass->hInstance));
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
    std::size_t call = Log(HEADLESS_UNREGISTER_CLASS);
    At(call).className = TextOf(className);
    At(call).instance = instance;
    core::WindowClass* found = core::FindClass(&TheDesktop().classes, className, instance);
    if (found != nullptr) {
        // A window remembers its class by slot number, so that number is compared and not the
        // name.
        for (const auto& [handle, window] : TheDesktop().windows)
            if (window.classIndex == core::ClassIndex(TheDesktop().classes, found)) {
                Fault("UnregisterClassA(\"%s\"): window %#zx of the class is still alive", found->name,
                      std::size_t(handle));
                return Done(call, FALSE);
            }
        // The slot is only marked free and nothing is moved, so the slot numbers kept by windows
        // of other classes stay right.
        found->used = false;
        return Done(call, TRUE);
    }
    Fault("UnregisterClassA(\"%s\", %p): no such class of that instance", At(call).className.c_str(),
          static_cast<void*>(instance));
    return Done(call, FALSE);
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU, HINSTANCE instance, void*) {
    std::size_t call = Log(HEADLESS_CREATE_WINDOW);
    // This reference holds only until the next call is logged. Its last use is the window name
    // below, before WM_CREATE is sent; after that only the index is used.
    HeadlessCall& logged = At(call);
    logged.exStyle = exStyle;
    logged.className = TextOf(className);
    logged.windowName = TextOf(windowName);
    logged.style = style;
    logged.x = x;
    logged.y = y;
    logged.width = width;
    logged.height = height;
    logged.window = parent;
    logged.instance = instance;
    core::WindowClass* found = core::FindClassForWindow(&TheDesktop().classes, className, instance);
    if (found == nullptr || Failing(HEADLESS_FAIL_CREATE_WINDOW)) return Done(call, HWND{nullptr});
    std::uintptr_t window = NewHandle(WINDOW_HANDLE);
    // The window enters the table before WM_CREATE, since Send finds the procedure there and the
    // procedure may already use its handle. It starts hidden, even with WS_VISIBLE.
    TheDesktop().windows[window] =
        Window{{true, found->name, logged.windowName, style, exStyle, x, y, width, height, false, instance},
               found->procedure,
               core::ClassIndex(TheDesktop().classes, found)};
    if (Send(window, WM_CREATE, 0, 0) == -1) {
        Send(window, WM_DESTROY, 0, 0);
        TheDesktop().windows.erase(window);
        return Done(call, HWND{nullptr});
    }
    // Looked up again because the WM_CREATE handler may have destroyed the window.
    if ((style & WS_VISIBLE) != 0 && LiveWindow(window) != nullptr) {
        LiveWindow(window)->visible = true;
        Send(window, WM_SHOWWINDOW, TRUE, 0);
        Activate(window);
    }
    return Done(call, As<HWND>(window));
}

BOOL DestroyWindow(HWND window) {
    std::size_t call = Log(HEADLESS_DESTROY_WINDOW);
    At(call).window = window;
    if (LiveWindow(Id(window)) == nullptr) {
        Fault("DestroyWindow(%p): not a live window", static_cast<void*>(window));
        return Done(call, FALSE);
    }
    // Done while the window is still in the table, or Send would drop its WM_ACTIVATE and
    // WM_KILLFOCUS.
    if (TheDesktop().active == Id(window)) Deactivate();
    Send(Id(window), WM_DESTROY, 0, 0);
    // Erased only after WM_DESTROY, so the handler can still use its window; from here on the
    // handle counts as not alive.
    TheDesktop().windows.erase(Id(window));
    // Comes after the handler has run, so that messages it posted to its own window are dropped as
    // well.
    core::ForgetWindow(&TheDesktop().queue, window);
    return Done(call, TRUE);
}

BOOL ShowWindow(HWND window, int command) {
    std::size_t call = Log(HEADLESS_SHOW_WINDOW);
    At(call).window = window;
    At(call).index = command;
    Window* found = LiveWindow(Id(window));
    if (found == nullptr) {
        Fault("ShowWindow(%p): not a live window", static_cast<void*>(window));
        return Done(call, FALSE);
    }
    // Read now because it is the result: FALSE tells that the window was hidden before, not that
    // the call failed. `found` must not be used after a Send, since the procedure may destroy the
    // window.
    bool wasVisible = found->visible;
    if (command == SW_HIDE) {
        if (wasVisible) {
            found->visible = false;
            Send(Id(window), WM_SHOWWINDOW, FALSE, 0);
            // No other window is made active in its place; the desktop is left without an active
            // window.
            if (TheDesktop().active == Id(window)) Deactivate();
        }
    } else {
        if (!wasVisible) {
            found->visible = true;
            Send(Id(window), WM_SHOWWINDOW, TRUE, 0);
        }
        // Every command other than SW_HIDE ends here, and a window that was already visible is
        // activated too.
        Activate(Id(window));
    }
    return Done(call, BOOL{wasVisible});
}

HWND SetActiveWindow(HWND window) {
    std::size_t call = Log(HEADLESS_SET_ACTIVE_WINDOW);
    At(call).window = window;
    if (LiveWindow(Id(window)) == nullptr) {
        Fault("SetActiveWindow(%p): not a live window", static_cast<void*>(window));
        return Done(call, HWND{nullptr});
    }
    // Read before Activate changes it. It is null when no window was active, which looks the same
    // as the failure above; only the fault list tells the two apart.
    HWND previous = As<HWND>(TheDesktop().active);
    Activate(Id(window));
    return Done(call, previous);
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    std::size_t call = Log(HEADLESS_SET_WINDOW_POS);
    At(call).window = window;
    At(call).x = x;
    At(call).y = y;
    At(call).width = width;
    At(call).height = height;
    At(call).flags = flags;
    At(call).object = insertAfter;
    Window* found = LiveWindow(Id(window));
    if (found == nullptr) {
        Fault("SetWindowPos(%p): not a live window", static_cast<void*>(window));
        return Done(call, FALSE);
    }
    constexpr UINT SWP_NOMOVE = 0x0002;
    // Position and size are all that changes. The flags beyond these two and insertAfter are
    // logged without further effect, and the window is sent no message.
    if ((flags & SWP_NOMOVE) == 0) {
        found->x = x;
        found->y = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        found->width = width;
        found->height = height;
    }
    return Done(call, TRUE);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::size_t call = Log(HEADLESS_DEF_WINDOW_PROC);
    At(call).window = window;
    At(call).message = message;
    At(call).wParam = wParam;
    At(call).lParam = lParam;
    // For WM_CREATE this 0 lets the creation go on, as only -1 stops it.
    return Done(call, LRESULT{0});
}

HCURSOR LoadCursorA(HINSTANCE instance, const char* name) {
    std::size_t call = Log(HEADLESS_LOAD_CURSOR);
    At(call).instance = instance;
    // The name is taken as a number stored in a pointer and is never read as text.
    std::uintptr_t id = reinterpret_cast<std::uintptr_t>(name);
    At(call).index = int(id);
    if (instance != nullptr || (id != IDC_ARROW_ID && id != IDC_WAIT_ID)) return Done(call, HCURSOR{nullptr});
    // Built from the id and not from a serial, so loading the same cursor twice gives equal
    // handles. Cursors are in no table, need no release and do not appear in HeadlessLive.
    return Done(call, As<HCURSOR>(Handle(CURSOR_HANDLE, id)));
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::size_t call = Log(HEADLESS_SET_CURSOR);
    At(call).object = cursor;
    HCURSOR previous = TheDesktop().cursor;
    // Any value is taken, null included, without a check that it came from LoadCursorA.
    TheDesktop().cursor = cursor;
    return Done(call, previous);
}

int GetSystemMetrics(int index) {
    std::size_t call = Log(HEADLESS_GET_SYSTEM_METRICS);
    At(call).index = index;
    // Uses the mode now in force, so the screen size reported follows ChangeDisplaySettingsA.
    return Done(call, core::SystemMetric(index, int(TheDesktop().screen.width), int(TheDesktop().screen.height)));
}

// ---- Messages and input ------------------------------------------------------------------------

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    std::size_t call = Log(HEADLESS_PEEK_MESSAGE);
    At(call).window = window;
    At(call).flags = removeFlags;
    // Without PM_REMOVE the message stays in the queue and the next call can find it again.
    if (!Take(message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)) return Done(call, FALSE);
    NoteMessage(call, *message);
    return Done(call, TRUE);
}

BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    std::size_t call = Log(HEADLESS_GET_MESSAGE);
    if (!Take(message, window, filterMin, filterMax, true)) {
        if (TheDesktop().idleScript) {
            // Runs a copy, because the script may set another idle script, which would destroy the
            // function while it is running.
            std::function<void()> script = TheDesktop().idleScript;
            script();
        }
        // The script runs once per call, and the same filter applies again: a message fed for
        // another window or outside the range does not count and the test is stopped.
        if (!Take(message, window, filterMin, filterMax, true)) WaitForever();
    }
    NoteMessage(call, *message);
    // WM_QUIT is handed over like any message, but with the result 0 that ends the usual loop.
    return Done(call, BOOL{message->message != WM_QUIT});
}

BOOL TranslateMessage(const MSG* message) {
    std::size_t call = Log(HEADLESS_TRANSLATE_MESSAGE);
    NoteMessage(call, *message);
    if (!core::IsKeyMessage(message->message)) return Done(call, FALSE);
    // WM_SYSKEYDOWN makes no character, so Alt with a letter gives none. The result is TRUE for
    // every key message, whether or not a character came of it.
    if (message->message == WM_KEYDOWN) {
        WPARAM character = CharacterOf(message->wParam);
        // Put at the front so that each character follows its own key: with A and B both queued,
        // the order is A down, 'a', B down, 'b'. At the back, B's key-down would overtake 'a'.
        if (character != 0) Post(Id(message->hwnd), WM_CHAR, character, message->lParam, true);
    }
    return Done(call, TRUE);
}

LRESULT DispatchMessageA(const MSG* message) {
    std::size_t call = Log(HEADLESS_DISPATCH_MESSAGE);
    NoteMessage(call, *message);
    Window* target = LiveWindow(Id(message->hwnd));
    // A thread message or one for a window that is gone is answered with 0 and is not a fault.
    if (target == nullptr) return Done(call, LRESULT{0});
    WNDPROC procedure = target->procedure;
    return Done(call, procedure(message->hwnd, message->message, message->wParam, message->lParam));
}

SHORT GetAsyncKeyState(int virtualKey) {
    std::size_t call = Log(HEADLESS_GET_ASYNC_KEY_STATE);
    At(call).index = virtualKey;
    // Takes the state by pointer because asking changes it: the pressed-since bit of the key is
    // used up by this call. GetKeyState below only reads.
    return Done(call, core::AsyncKeyState(&TheDesktop().keys, virtualKey));
}

SHORT GetKeyState(int virtualKey) {
    std::size_t call = Log(HEADLESS_GET_KEY_STATE);
    At(call).index = virtualKey;
    return Done(call, core::MessageKeyState(TheDesktop().keys, virtualKey));
}

// ---- Display modes -----------------------------------------------------------------------------

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode) {
    std::size_t call = Log(HEADLESS_ENUM_DISPLAY_SETTINGS);
    At(call).deviceName = TextOf(deviceName);
    At(call).index = int(modeNumber);
    At(call).pointer = mode;
    if (mode == nullptr) return Done(call, FALSE);
    // Copied before the fields are filled in, so the log holds the record as the caller handed it
    // over.
    Copy(call, mode, sizeof *mode);
    if (mode->dmSize != sizeof(DEVMODEA)) {
        Fault("EnumDisplaySettingsA: the mode record's dmSize is %u, not %zu", unsigned{mode->dmSize},
              sizeof(DEVMODEA));
        return Done(call, FALSE);
    }
    const HeadlessMode* listed = nullptr;
    // Tested before the list, because this special number would otherwise only count as past the
    // end. With three modes, 0 to 2 are answered and 3 gives FALSE, which ends an enumeration.
    if (modeNumber == ENUM_CURRENT_SETTINGS)
        listed = &TheDesktop().screen;
    else if (modeNumber < TheDesktop().modes.size())
        listed = &TheDesktop().modes[modeNumber];
    if (listed == nullptr) return Done(call, FALSE);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = listed->bitsPerPixel;
    mode->dmPelsWidth = listed->width;
    mode->dmPelsHeight = listed->height;
    mode->dmDisplayFrequency = listed->frequency;
    return Done(call, TRUE);
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    std::size_t call = Log(HEADLESS_CHANGE_DISPLAY_SETTINGS);
    At(call).flags = flags;
    At(call).pointer = mode;
    Desktop& desktop = TheDesktop();
    if (mode == nullptr) {
        // Handled before the refusal below, so the stored mode can always be restored. The
        // framebuffer is cleared here too.
        SetScreenMode(desktop, desktop.stored);
        return Done(call, DISP_CHANGE_SUCCESSFUL);
    }
    Copy(call, mode, sizeof *mode);
    if (mode->dmSize != sizeof(DEVMODEA)) {
        Fault("ChangeDisplaySettingsA: the mode record's dmSize is %u, not %zu", unsigned{mode->dmSize},
              sizeof(DEVMODEA));
        return Done(call, DISP_CHANGE_BADMODE);
    }
    if (desktop.modeAnswer == HEADLESS_MODES_REFUSED) return Done(call, DISP_CHANGE_FAILED);
    // Fields the record does not name keep their value in the mode now in force.
    HeadlessMode wanted = desktop.screen;
    if (mode->dmFields & DM_BITSPERPEL) wanted.bitsPerPixel = mode->dmBitsPerPel;
    if (mode->dmFields & DM_PELSWIDTH) wanted.width = mode->dmPelsWidth;
    if (mode->dmFields & DM_PELSHEIGHT) wanted.height = mode->dmPelsHeight;
    // A frequency not named matches any. With 1024 × 768 at 32 bits in force, a record naming only
    // 8 bits per pixel asks for 1024 × 768 × 8 at whatever frequency is listed first.
    bool anyFrequency = (mode->dmFields & DM_DISPLAYFREQUENCY) == 0;
    const HeadlessMode* listed =
        ListedMode(wanted.width, wanted.height, wanted.bitsPerPixel, anyFrequency, mode->dmDisplayFrequency);
    if (listed == nullptr) return Done(call, DISP_CHANGE_BADMODE);
    // Only the current mode changes; the stored one stays, so that a null record can bring it
    // back.
    SetScreenMode(desktop, *listed);
    return Done(call, DISP_CHANGE_SUCCESSFUL);
}

// ---- Message box and Save dialog ---------------------------------------------------------------

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::size_t call = Log(HEADLESS_MESSAGE_BOX);
    At(call).window = owner;
    At(call).text = TextOf(text);
    At(call).caption = TextOf(caption);
    At(call).flags = type;
    int answer = IDOK;
    if (TheDesktop().messageBoxScript) {
        // Copied for the same reason as the idle script: it may replace itself while it runs.
        HeadlessMessageBoxScript script = TheDesktop().messageBoxScript;
        answer = script(owner, text, caption, type);
    } else {
        HeadlessRunModalLoop();
    }
    return Done(call, answer);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    std::size_t call = Log(HEADLESS_GET_SAVE_FILE_NAME);
    if (dialog == nullptr) return Done(call, FALSE);
    HeadlessCall& logged = At(call);
    Copy(call, dialog, sizeof *dialog);
    logged.window = dialog->hwndOwner;
    logged.instance = dialog->hInstance;
    logged.flags = dialog->Flags;
    logged.index = int(dialog->nFilterIndex);
    // The search for the end stops at nMaxFile, as the caller's buffer need not hold a terminating
    // zero.
    if (dialog->lpstrFile != nullptr)
        logged.fileName.assign(dialog->lpstrFile, strnlen(dialog->lpstrFile, dialog->nMaxFile));
    logged.initialFolder = TextOf(dialog->lpstrInitialDir);
    logged.title = TextOf(dialog->lpstrTitle);
    if (const char* filter = dialog->lpstrFilter) {
        // The list ends with two zeros in a row, and the caller must supply both. For
        // "Bitmap\0*.bmp\0\0" the loop stops at 12, and 14 bytes are kept, the two zeros included.
        std::size_t length = 0;
        while (filter[length] != '\0' || filter[length + 1] != '\0') ++length;
        logged.filter.assign(filter, length + 2);
    }
    if (dialog->lStructSize != sizeof(OPENFILENAMEA) || dialog->lpstrFile == nullptr || dialog->nMaxFile == 0) {
        Fault("GetSaveFileNameA: the record's size is %u, not %zu, or it has no file buffer",
              unsigned{dialog->lStructSize}, sizeof(OPENFILENAMEA));
        return Done(call, FALSE);
    }
    HeadlessSaveAnswer answer{false, {}, 1};
    if (TheDesktop().saveDialogScript) {
        HeadlessSaveDialogScript script = TheDesktop().saveDialogScript;
        answer = script(*dialog);
    } else {
        HeadlessRunModalLoop();
    }
    // The terminating zero must fit too: an nMaxFile of 8 takes a path of 7 characters. A longer
    // one ends like a cancelled dialog, with the record left as it was.
    if (!answer.chosen || answer.path.size() + 1 > dialog->nMaxFile) return Done(call, FALSE);
    std::memcpy(dialog->lpstrFile, answer.path.c_str(), answer.path.size() + 1);
    dialog->nFilterIndex = answer.filterIndex;
    // For "C:\out\shot.bmp" the last separator is at 6, so the name starts at 7; the dot is at 11,
    // so the extension starts at 12.
    std::size_t name = answer.path.find_last_of("\\/");
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = answer.path.find_last_of('.');
    dialog->nFileOffset = WORD(name);
    // A dot before the name belongs to a folder: "C:\a.b\shot" has no extension, and the offset
    // becomes 11, the place of the terminating zero.
    dialog->nFileExtension = WORD(dot != std::string::npos && dot >= name ? dot + 1 : answer.path.size());
    return Done(call, TRUE);
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, char* path) {
    std::size_t call = Log(HEADLESS_SH_GET_FOLDER_PATH);
    At(call).index = folder;
    auto known = TheDesktop().userFolders.find(folder);
    // With its zero the path must fit MAX_PATH characters, which is the room the caller has to
    // provide. A longer one fails just like an unknown folder, and the buffer is not touched.
    if (known == TheDesktop().userFolders.end() || known->second.size() >= MAX_PATH) return Done(call, E_FAIL);
    std::memcpy(path, known->second.c_str(), known->second.size() + 1);
    return Done(call, S_OK);
}

}  // namespace platform
