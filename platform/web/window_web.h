// window_web.h — what the files of the browser's window system share: window_web.cpp (classes,
// windows, input, messages, modes, cursors, drawing on the canvas), dialogs_web.cpp (the message
// box and the Save dialog as dialogs of the page) and main_web.cpp (the entry).
//
// Depends on: Emscripten with threads: the program runs on a thread of its own, a worker of the
// page, while the page's own thread takes the browser's events. Does not: serve anything outside
// platform/; the program sees platform.h only.
#pragma once

#include <atomic>

#include "platform/core/device.h"
#include "platform/core/window_core.h"
#include "platform/platform.h"

namespace platform {

// What the backend keeps for a window (window->device), beside the core's record. The page has
// one canvas; the window shown last is drawn on it and takes its input.
struct DeviceWindow {
    core::Area client;  // the drawing area, in canvas pixels
    bool visible;
};

}  // namespace platform

namespace platform::web {

// While a modal box or dialog of `owner` is up, the owner takes no input and the page's keys go
// to the dialog; EndModal gives the keyboard back. A null owner disables no window.
void BeginModal(HWND owner);
void EndModal(HWND owner);

// Waits until the page has set `answer` (from its own thread) to something other than 0, and
// returns it; the thread's messages are dispatched meanwhile, as Windows' modal loops do.
int WaitForPage(std::atomic<int>* answer);

}  // namespace platform::web
