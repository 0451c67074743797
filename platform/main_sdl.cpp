// main_sdl.cpp — the process entry of the Linux viewer: opens SDL's video, then runs the program.
//
// For: the viewer's executable (platform_entry_sdl), kept apart from the backend so that test
// clients link the backend with mains of their own. Depends on: window_sdl.cpp for the video,
// the kernel backend for GetModuleHandleA. Does not: read its arguments (the program takes none),
// or run blind: with no display server, or none that SDL can use, it says so and ends with 1.
#include <cstdio>

#include "platform/platform.h"
#include "platform/window_sdl.h"

int main() {
    if (!platform::sdl::StartVideo()) {
        std::fprintf(stderr, "raridize: cannot open a display: %s\n", SDL_GetError());
        return 1;
    }
    int code = platform::RaridizeEntry(platform::GetModuleHandleA(nullptr));
    SDL_Quit();  // puts back a display mode left changed, closes the connection
    return code;
}
