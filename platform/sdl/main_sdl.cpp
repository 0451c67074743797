// main_sdl.cpp — the process entry of the Linux viewer: answers --help and --version, opens SDL's
// video, then runs the program.
//
// For: the viewer's executable (platform_entry_sdl), kept apart from the backend so that test
// clients link the backend with mains of their own. Depends on: window_sdl.cpp for the video,
// the kernel backend for GetModuleHandleA, RARIDIZE_VERSION from the build. Does not: read any
// other argument (the program takes none: they are ignored), or run blind: with no display
// server, or none that SDL can use, it says so and ends with 1.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/window_sdl.h"

namespace {

const char HELP[] =
    "usage: raridize [--help | --version]\n"
    "\n"
    "A real-time explorer of Julia sets, full screen: c follows the mouse pointer.\n"
    "  C        new random colours\n"
    "  L        fine mode on or off (the pointer nudges c by 0.0001 a pixel)\n"
    "  S        export 4096 x 3072 pixels: Frac0.bmp and its log Frac0.txt, then Frac1, ...\n"
    "  G        export 8192 x 6144 pixels, under the same names\n"
    "  Ctrl+S   save the screen as a bitmap through a Save dialog (and an S export)\n"
    "  F1 or H  the help box: the keys and where the files go (in French)\n"
    "  Escape   leave\n"
    "Exports are written in the current folder. Any other argument is ignored.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--help") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        }
        if (std::strcmp(argv[k], "--version") == 0) {
            std::printf("raridize %s\n", RARIDIZE_VERSION);
            return 0;
        }
    }
    if (!platform::sdl::StartVideo()) {
        std::fprintf(stderr, "raridize: cannot open a display: %s\n", SDL_GetError());
        return 1;
    }
    int code = platform::RaridizeEntry(platform::GetModuleHandleA(nullptr));
    SDL_Quit();  // puts back a display mode left changed, closes the connection
    return code;
}
