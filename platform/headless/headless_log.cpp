// headless_log.cpp — the headless desktop's log of calls and its faults, as tests read them.
#include <cstdio>

#include "platform/headless/headless.h"
#include "platform/headless/headless_desktop.h"

namespace platform {

using namespace headless;

namespace {

// Zero bytes and newlines come out as two visible characters, so that a text holding them cannot
// cut or split its line of the dump. Quotes and backslashes pass unchanged, so the result is for
// reading and not for parsing back.
void AppendEscaped(std::string* out, const std::string& text) {
    out->push_back('"');
    for (char c : text) {
        if (c == '\0')
            *out += "\\0";
        else if (c == '\n')
            *out += "\\n";
        else
            out->push_back(c);
    }
    out->push_back('"');
}

}  // namespace

// This is the live log and not a copy. The next logged call may move its entries, so a reference
// to one entry must not be kept across calls; HeadlessCallsOf gives copies that stay as they are.
const std::vector<HeadlessCall>& HeadlessCalls() { return TheDesktop().calls; }

std::vector<HeadlessCall> HeadlessCallsOf(HeadlessCallKind kind) {
    std::vector<HeadlessCall> found;
    for (const HeadlessCall& call : TheDesktop().calls)
        if (call.kind == kind) found.push_back(call);
    return found;
}

std::size_t HeadlessCallCount(HeadlessCallKind kind) {
    std::size_t count = 0;
    // The comparison counts as 1 or 0.
    for (const HeadlessCall& call : TheDesktop().calls) count += call.kind == kind;
    return count;
}

const char* HeadlessCallName(HeadlessCallKind kind) {
    // Indexed by HeadlessCallKind, so the order here must be that of the enumeration; a new kind
    // needs its name at the same position.
    static const char* const names[] = {
        "RegisterClassExA",
        "UnregisterClassA",
        "CreateWindowExA",
        "DestroyWindow",
        "ShowWindow",
        "SetActiveWindow",
        "SetWindowPos",
        "DefWindowProcA",
        "(sent)",
        "LoadCursorA",
        "SetCursor",
        "GetSystemMetrics",
        "PeekMessageA",
        "GetMessageA",
        "TranslateMessage",
        "DispatchMessageA",
        "GetAsyncKeyState",
        "GetKeyState",
        "EnumDisplaySettingsA",
        "ChangeDisplaySettingsA",
        "GetDC",
        "ReleaseDC",
        "GetDeviceCaps",
        "CreateCompatibleDC",
        "DeleteDC",
        "CreatePalette",
        "SelectPalette",
        "RealizePalette",
        "CreateDIBSection",
        "CreateCompatibleBitmap",
        "GetObjectA",
        "SelectObject",
        "DeleteObject",
        "BitBlt",
        "SetDIBitsToDevice",
        "MessageBoxA",
        "GetSaveFileNameA",
        "SHGetFolderPathA",
    };
    // Catches a missing or surplus name, but not two names in the wrong order. It counts on
    // HEADLESS_SH_GET_FOLDER_PATH staying the last kind.
    static_assert(sizeof names / sizeof names[0] == HEADLESS_SH_GET_FOLDER_PATH + 1);
    return names[kind];
}

std::string HeadlessDump() {
    std::string out;
    // Room for one numbered name or one field at a time. The logged texts have no length limit and
    // are therefore appended to the string directly.
    char field[96];
    std::size_t number = 0;
    for (const HeadlessCall& call : TheDesktop().calls) {
        std::snprintf(field, sizeof field, "%4zu %s", number++, HeadlessCallName(call.kind));
        out += field;
        // A field of 0 is left out, so a field absent from the line was either unused or really 0.
        auto hex = [&](const char* name, std::uintptr_t value) {
            if (value == 0) return;
            std::snprintf(field, sizeof field, " %s=%#zx", name, std::size_t(value));
            out += field;
        };
        // Signed decimals, so that a position left of the screen reads as x=-8 and not as a huge
        // number.
        auto number_ = [&](const char* name, long long value) {
            if (value == 0) return;
            std::snprintf(field, sizeof field, " %s=%lld", name, value);
            out += field;
        };
        hex("window", Id(call.window));
        hex("dc", Id(call.dc));
        hex("source", Id(call.sourceDc));
        hex("object", Id(call.object));
        hex("instance", Id(call.instance));
        hex("message", call.message);
        hex("wParam", call.wParam);
        hex("lParam", std::uintptr_t(call.lParam));
        number_("index", call.index);
        number_("x", call.x);
        number_("y", call.y);
        number_("width", call.width);
        number_("height", call.height);
        number_("sourceX", call.sourceX);
        number_("sourceY", call.sourceY);
        number_("startScan", call.startScan);
        number_("scanLines", call.scanLines);
        hex("flags", call.flags);
        hex("style", call.style);
        hex("exStyle", call.exStyle);
        hex("pointer", Id(call.pointer));
        // The texts are printed without a name, in this order and without the empty ones; the kind
        // of call tells which is which.
        const std::string* texts[] = {&call.className,     &call.windowName, &call.deviceName,
                                      &call.text,          &call.caption,    &call.fileName,
                                      &call.initialFolder, &call.title,      &call.filter};
        for (const std::string* text : texts)
            if (!text->empty()) {
                out += ' ';
                AppendEscaped(&out, *text);
            }
        // The result is printed even when it is 0. A call that is still running also shows 0,
        // because Done fills the result in only on return.
        std::snprintf(field, sizeof field, " -> %#zx\n", std::size_t(call.result));
        out += field;
    }
    // The faults are only read here; HeadlessTakeFaults still returns them afterwards.
    for (const std::string& fault : TheDesktop().faults) out += "fault: " + fault + "\n";
    return out;
}

std::vector<std::string> HeadlessTakeFaults() {
    std::vector<std::string> faults;
    faults.swap(TheDesktop().faults);
    return faults;
}

}  // namespace platform
