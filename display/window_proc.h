// window_proc.h — the window procedure of the display window.
//
// Gives the configured message hook the first look at every message, presents the display
// surface again where the window system asks for a repaint, keeps the InputState from pointer
// and button messages, moves the window by a left-button drag when dragging is enabled,
// and refuses to move a window that covers the whole screen. The viewer never enables dragging:
// that branch stays as the procedure defines it, and tests use it.
#pragma once

#include "platform/platform.h"

platform::LRESULT DisplayWindowProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam);
