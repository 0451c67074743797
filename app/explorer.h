// explorer.h — the Explorer loop, the program's one interactive loop.
//
// RunExplorer shows the start-up box with the cost figures, seeds the colours, then draws the
// Julia set for the c under the pointer frame after frame until Escape: C new colours, L the fine
// mode, S and G the two exports (Ctrl+S, the capture, arrives through the window procedure).
// The wheel and the zoom and pan keys, noted by the display's message hook (view_input.h),
// change the view of the z-plane (view.h), never c.
#pragma once

#include <cstddef>

#include "surface/surface.h"

// Runs on the display surface until Escape; reads its geometry once, at the start.
void RunExplorer(Surface* surface);

// What the screen shows, for the capture's line: c and the colour table in julia-render's forms;
// nothing before the first frame. The entry hands it to the display as its ScreenDescriber.
void DescribeScreen(char* text, std::size_t size);
