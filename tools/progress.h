// progress.h — julia-render's progress on standard error, where a person reads it.
//
// Where standard error is a terminal, one line redrawn at most ten times a second says how many
// frames (or rows) of the total are done, the time taken and the time left:
//   julia-render: 120/300 frames (40 %), 9.8 s, 14.7 s left
// cut to the terminal's width as it is at each redraw, and cleared at the end or when the
// process is ended from outside (Ctrl+C). Where it is a file or a pipe nothing is written, so
// that logs stay clean. The engine tells how each render goes on (SetEngineProgress), so that a
// single long frame moves the line too.
#pragma once

#include <cstdint>

// `total` units named `unit` ("frames", "rows"); each render the engine makes is
// `unitsPerRender` of them: 1 where each render is a unit (a frame of a morph, a row of an
// export), the frame's height where one frame is counted in rows.
void StartProgress(const char* unit, std::int64_t total, std::int64_t unitsPerRender);
// Work the engine does not report (a PNG's deflate): `share` (0 to 1) of the render under way.
void ReportProgress(double share);
// The line cleared, and the engine no longer told.
void EndProgress();
