// progress.cpp — julia-render's progress line (progress.h).
#include "tools/progress.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "engine/engine_options.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto REDRAW = std::chrono::milliseconds(100);  // ten lines a second at most
constexpr std::size_t LINE_BYTES = 160;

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
// For the handler of an end from outside: the characters to clear, and a carriage return and
// spaces enough for any line and the ^C after it.
std::atomic<int> shownForEnd{0};
const char SPACES[] =
    "\r                                                                                "
    "                                                                                    ";
static_assert(sizeof SPACES >= LINE_BYTES + 3);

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

// The columns a line may take on the terminal as it is now (asked at every line, so that a
// terminal resized since is answered as it is): a line that wrapped would leave its first rows
// behind, as \r goes back to the start of the last one only. Three columns stay free, for the
// cursor and the terminal's echo of ^C.
std::size_t Room() {
    platform::CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!platform::GetConsoleScreenBufferInfo(platform::GetStdHandle(platform::STD_ERROR_HANDLE), &screen))
        return LINE_BYTES;
    const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    if (columns <= 0) return LINE_BYTES;  // a terminal that does not know its size
    return columns > 3 ? std::size_t(columns - 3) : 0;
}

void Draw(Clock::time_point now) {
    const double units = (static_cast<double>(progress.renders) + progress.partial) * progress.unitsPerRender;
    const double share = progress.total > 0 ? units / static_cast<double>(progress.total) : 1.0;
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    char elapsed[32], left[32] = "?";
    Duration(seconds, elapsed, sizeof elapsed);
    if (share > 0) Duration(seconds * (1 - share) / share, left, sizeof left);
    char line[LINE_BYTES];
    int length = std::snprintf(line, sizeof line, "julia-render: %lld/%lld %s (%.0f %%), %s, %s left",
                               static_cast<long long>(units), static_cast<long long>(progress.total), progress.unit,
                               100 * share, elapsed, left);
    if (length < 0) return;
    const std::size_t room = Room();
    const std::size_t width = std::min({std::size_t(length), sizeof line - 1, room});
    line[width] = '\0';
    // Spaces over what a longer line before left, as far as the terminal shows it now: a terminal
    // narrowed under the line cut it, and spaces beyond its width would wrap to the next row.
    const std::size_t covered = std::min(progress.shown, room);
    std::fprintf(stderr, "\r%s%*s", line, covered > width ? static_cast<int>(covered - width) : 0, "");
    std::fflush(stderr);
    progress.shown = width;
    progress.drawn = now;
    shownForEnd.store(static_cast<int>(width));
}

// Ctrl+C (or any end from outside) during the run: the line goes first, the terminal's ^C with it;
// then the event goes on to end the process. Only a write, as such a handler may do.
platform::BOOL ClearOnEnd(platform::DWORD) {
    const int length = shownForEnd.load();
    if (length > 0) {
        platform::DWORD written = 0;
        const platform::HANDLE error = platform::GetStdHandle(platform::STD_ERROR_HANDLE);
        platform::WriteFile(error, SPACES, static_cast<platform::DWORD>(length + 3), &written, nullptr);
        platform::WriteFile(error, "\r", 1, &written, nullptr);
    }
    return platform::FALSE;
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
    platform::SetConsoleCtrlHandler(ClearOnEnd, platform::TRUE);
}

void ReportProgress(double share) {
    if (GetEngineProgress() != OnRows) return;
    progress.partial = share;
    DrawWhenDue();
}

void EndProgress() {
    if (GetEngineProgress() != OnRows) return;
    SetEngineProgress(nullptr);
    platform::SetConsoleCtrlHandler(ClearOnEnd, platform::FALSE);
    shownForEnd.store(0);
    const std::size_t shown = std::min(progress.shown, Room());
    if (shown > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown), "");
    std::fflush(stderr);
}
