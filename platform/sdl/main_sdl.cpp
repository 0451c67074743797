// main_sdl.cpp — the process entry of the Linux viewer: answers --help and --version, opens SDL's
// video, then runs the program.
//
// For: the viewer's executable (platform_entry_sdl), kept apart from the backend so that test
// clients link the backend with mains of their own. Depends on: window_sdl.cpp for the video,
// the kernel backend for GetModuleHandleA, RARIDIZE_VERSION from the build. Does not: read any
// other argument (the program takes none: they are ignored), or run blind: with no display
// server, or none that SDL can use, it says so in one line and ends with 1 (what the drivers said,
// only with RARIDIZE_STATS=1); so it does when the server goes.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/window_sdl.h"

namespace {

const char HELP[] =
    "usage: raridize [--help | --version]\n"
    "\n"
    "A real-time explorer of Julia sets, full screen: c follows the mouse pointer.\n"
    "  wheel    zoom in or out around the pointer (1.25 times a notch)\n"
    "  middle   held down, drags the view (c stays put meanwhile)\n"
    "  + and -  zoom around the centre (main keyboard and keypad)\n"
    "  arrows   move the view by an eighth of the screen\n"
    "  Home, 0  the first view again\n"
    "  C        new random colours\n"
    "  L        fine mode on or off (the pointer nudges c by 0.0001 a pixel)\n"
    "  S        export 4096 x 3072 pixels: Frac0.bmp and its log Frac0.txt, then Frac1, ...\n"
    "  G        export 8192 x 6144 pixels, under the same names\n"
    "  Ctrl+S   save the screen as a bitmap through a Save dialog (and an S export)\n"
    "  F1 or H  the help box: the keys and where the files go (in French)\n"
    "  Escape   leave\n"
    "Zooming stops where single precision can no longer tell pixels apart (about 10^4 times); the\n"
    "iteration limit is 256, plus 128 for each doubling of the zoom, at most 2304. Exports always show\n"
    "the first view; a capture shows the screen, and its line gives the view and limit.\n"
    "Exports are written in the current folder. Any other argument is ignored.\n";

// `text` on standard output, checked as coreutils check it: 0, or 1 with the reason when
// standard output could not take it (a full device, a closed one).
int Answer(const char* text) {
    errno = 0;
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    const int error = errno;
    if (std::fclose(stdout) == 0 && written) return 0;
    std::fprintf(stderr, "raridize: write error on standard output: %s\n",
                 std::strerror(error != 0   ? error
                               : errno != 0 ? errno
                                            : EIO));
    return 1;
}

// Copies what `from` holds, from its start, to standard error.
void Replay(std::FILE* from) {
    std::rewind(from);
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, from)) > 0;) std::fwrite(block, 1, got, stderr);
}

// Opens the video with standard error set aside: the drivers that fail on the way print their
// own lines there (libwayland's "XDG_RUNTIME_DIR is invalid or not set", ...), which say nothing
// to a user who only has no display. They are said again when the video opens (a warning of
// the driver that runs), or with RARIDIZE_STATS=1, with SDL's own account of every driver.
bool StartVideoQuietly() {
    const char* stats = std::getenv("RARIDIZE_STATS");
    const bool verbose = stats != nullptr && std::strcmp(stats, "1") == 0;
    std::fflush(stderr);
    std::FILE* aside = std::tmpfile();
    const int saved = aside != nullptr ? dup(STDERR_FILENO) : -1;
    const bool quiet = saved >= 0 && dup2(fileno(aside), STDERR_FILENO) >= 0;
    const bool started = platform::sdl::StartVideo();
    if (quiet) {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0) close(saved);
    if (aside != nullptr) {
        if (quiet && (started || verbose)) Replay(aside);
        std::fclose(aside);
    }
    if (!started) {
        if (verbose) std::fprintf(stderr, "raridize: the video drivers said: %s\n", SDL_GetError());
        std::fputs("raridize: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n", stderr);
    }
    return started;
}

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0) return Answer(HELP);
        if (std::strcmp(argv[k], "--version") == 0) return Answer("raridize " RARIDIZE_VERSION "\n");
    }
    if (!StartVideoQuietly()) return 1;
    platform::sdl::WatchDisplayLoss();
    int code = platform::RaridizeEntry(platform::GetModuleHandleA(nullptr));
    SDL_Quit();  // puts back a display mode left changed, closes the connection
    return code;
}
