// frame_stats.cpp — RARIDIZE_STATS: frames per second, computing and presenting times.
#include "app/frame_stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Second {
    double start;  // 0 until the first turn
    int frames;
    double computing;
    double presenting;
};

Second second;

}  // namespace

bool FrameStatsOn() {
    // Compared once, on the first call; only exactly "1" turns the report on.
    static const bool on = [] {
        const char* value = std::getenv("RARIDIZE_STATS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

double FrameStatsClock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void NoteLoop(bool drew, double computing, double presenting) {
    if (!FrameStatsOn()) return;
    const double now = FrameStatsClock();
    // The first turn only opens the interval: elapsed is then 0 and nothing prints.
    if (second.start == 0.0) second.start = now;
    if (drew) {
        ++second.frames;
        second.computing += computing;
        second.presenting += presenting;
    }
    const double elapsed = now - second.start;
    if (elapsed < 1.0) return;
    // Turns summed seconds into milliseconds a frame: 50 frames with 0.4 s computing give 20 * 0.4
    // = 8 ms. An interval without frames prints zeros instead of dividing by zero.
    const double perFrame = second.frames > 0 ? 1000.0 / second.frames : 0.0;
    std::fprintf(stderr, "raridize: %.0f frames/s, %.2f ms computing, %.2f ms presenting a frame\n",
                 second.frames / elapsed, second.computing * perFrame, second.presenting * perFrame);
    // Restarts from now, not from start plus one second, so a long pause yields one long interval,
    // not several overdue lines.
    second = Second{now, 0, 0.0, 0.0};
}
