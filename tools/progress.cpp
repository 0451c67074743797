// progress.cpp — julia-render's progress line (progress.h).
#include "tools/progress.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/engine_options.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto REDRAW = std::chrono::milliseconds(100);  // ten lines a second at most

struct Progress {
    const char* unit;
    std::int64_t total;
    std::int64_t unitsPerRender;
    std::int64_t renders;  // finished
    double partial;        // of the render under way
    Clock::time_point start, drawn;
    std::size_t shown;  // characters of the line on the screen
};

Progress progress;

// "9.8 s", "3 min 04 s", "9 h 12 min".
void Duration(double seconds, char* text, std::size_t size) {
    const long long whole = static_cast<long long>(seconds);
    if (seconds < 60)
        std::snprintf(text, size, "%.1f s", seconds);
    else if (whole < 3600)
        std::snprintf(text, size, "%lld min %02lld s", whole / 60, whole % 60);
    else
        std::snprintf(text, size, "%lld h %02lld min", whole / 3600, whole / 60 % 60);
}

void Draw(Clock::time_point now) {
    const double units = (static_cast<double>(progress.renders) + progress.partial) * progress.unitsPerRender;
    const double share = progress.total > 0 ? units / static_cast<double>(progress.total) : 1.0;
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    char elapsed[32], left[32] = "?";
    Duration(seconds, elapsed, sizeof elapsed);
    if (share > 0) Duration(seconds * (1 - share) / share, left, sizeof left);
    char line[160];
    int length = std::snprintf(line, sizeof line, "julia-render: %lld/%lld %s (%.0f %%), %s, %s left",
                               static_cast<long long>(units), static_cast<long long>(progress.total), progress.unit,
                               100 * share, elapsed, left);
    if (length < 0) return;
    // Spaces over what a longer line before left.
    const std::size_t width = static_cast<std::size_t>(length);
    std::fprintf(stderr, "\r%s%*s", line, progress.shown > width ? static_cast<int>(progress.shown - width) : 0, "");
    std::fflush(stderr);
    progress.shown = width;
    progress.drawn = now;
}

void DrawWhenDue() {
    const Clock::time_point now = Clock::now();
    if (now - progress.drawn >= REDRAW) Draw(now);
}

void OnRows(std::int32_t done, std::int32_t total) {
    if (done >= total) {
        ++progress.renders;
        progress.partial = 0;
    } else {
        progress.partial = static_cast<double>(done) / total;
    }
    DrawWhenDue();
}

}  // namespace

void StartProgress(const char* unit, std::int64_t total, std::int64_t unitsPerRender) {
    platform::DWORD mode = 0;
    if (!platform::GetConsoleMode(platform::GetStdHandle(platform::STD_ERROR_HANDLE), &mode)) return;
    const Clock::time_point now = Clock::now();
    progress = {unit, total, unitsPerRender, 0, 0.0, now, now - REDRAW, 0};  // the first report draws at once
    SetEngineProgress(OnRows);
}

void ReportProgress(double share) {
    if (GetEngineProgress() != OnRows) return;
    progress.partial = share;
    DrawWhenDue();
}

void EndProgress() {
    if (GetEngineProgress() != OnRows) return;
    SetEngineProgress(nullptr);
    if (progress.shown > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(progress.shown), "");
    std::fflush(stderr);
}
