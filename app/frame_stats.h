// frame_stats.h — the viewer's frame rate and where its time goes, for whoever tunes it.
//
// With RARIDIZE_STATS=1 in the environment, the Explorer's loop is reported once a second on
// standard error: the frames drawn in that second, and the milliseconds each took on average to
// compute and to present. Otherwise nothing is measured or printed.
#pragma once

// Whether RARIDIZE_STATS=1 is set; read once.
bool FrameStatsOn();

// Seconds on a steady clock, for the spans handed to NoteLoop.
double FrameStatsClock();

// One turn of the loop: whether it drew a frame, and the seconds spent computing and presenting
// it. Prints the line of the second that has just ended, if one has.
void NoteLoop(bool drew, double computing, double presenting);
