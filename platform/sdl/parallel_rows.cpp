// parallel_rows.cpp — a picture's rows converted on a few threads at once, for presenting.
//
// For: drawing_sdl.cpp, whose copy of a frame into the window's picture is the larger part of
// presenting it (8 MB at 1920 × 1080, 33 MB at 3840 × 2160): one thread copies at the speed of
// one core's loads and stores, several at the speed of the memory. The threads are made on the
// first large copy and sleep between frames; the calling thread takes a band too and returns
// when every band is done, so to the program presenting stays one call on its own thread.
//
// Depends on: the C++ library's threads (those the system refuses are done without). Does not: run small copies (under
// 256 KB) anywhere but on the calling thread, where waking a thread would cost more than it saves.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sdl/window_sdl.h"

namespace platform::sdl {

namespace {

constexpr int HELPERS = 3;                             // beside the calling thread
constexpr std::size_t SMALL = std::size_t{256} << 10;  // bytes copied on the calling thread alone

struct Bands {
    std::mutex lock;
    std::condition_variable start;
    std::condition_variable finished;
    unsigned generation;  // one a copy: a helper takes part once in each
    RowJob job;
    void* context;
    int rows;
    int bands;
    int next;     // the next band to take
    int pending;  // bands not yet done
    bool started;
};

// Never destroyed: the helpers wait on it until the process ends, and a condition variable
// destroyed under its waiters would hold up the exit.
Bands& bands = *new Bands{};

void RunBand(int band) {
    int first = static_cast<int>(static_cast<long long>(bands.rows) * band / bands.bands);
    int last = static_cast<int>(static_cast<long long>(bands.rows) * (band + 1) / bands.bands);
    if (last > first) bands.job(bands.context, first, last - first);
}

// Takes bands until none is left; called with the lock held, which it gives up while copying.
void TakeBands(std::unique_lock<std::mutex>& hold) {
    while (bands.next < bands.bands) {
        int band = bands.next++;
        hold.unlock();
        RunBand(band);
        hold.lock();
        if (--bands.pending == 0) bands.finished.notify_all();
    }
}

void Helper() {
    std::unique_lock<std::mutex> hold(bands.lock);
    unsigned seen = bands.generation;
    for (;;) {
        bands.start.wait(hold, [&] { return bands.generation != seen; });
        seen = bands.generation;
        TakeBands(hold);
    }
}

}  // namespace

void ForRows(int rows, std::size_t rowBytes, RowJob job, void* context) {
    if (rows <= 0) return;
    if (static_cast<std::size_t>(rows) * rowBytes < SMALL || rows < 2 * (HELPERS + 1)) {
        job(context, 0, rows);
        return;
    }
    std::unique_lock<std::mutex> hold(bands.lock);
    if (!bands.started) {
        bands.started = true;
        // A helper the system refuses (no memory for its stack) leaves its bands to the others
        // and to this thread, which takes whatever is left.
        int started = 0;
        try {
            for (; started < HELPERS; ++started) std::thread(Helper).detach();
        } catch (const std::system_error& refusal) {
            std::fprintf(stderr, "raridize: only %d of %d threads for presenting could start (%s)\n", started, HELPERS,
                         refusal.what());
        }
    }
    bands.job = job;
    bands.context = context;
    bands.rows = rows;
    bands.bands = HELPERS + 1;
    bands.next = 0;
    bands.pending = bands.bands;
    ++bands.generation;
    bands.start.notify_all();
    TakeBands(hold);
    bands.finished.wait(hold, [] { return bands.pending == 0; });
}

}  // namespace platform::sdl
