// display_loss_x11.cpp — a display server that goes away ends the viewer with a line that says so.
//
// For: the Linux viewer on X11. Depends on: Xlib, whose handler of a broken connection is one for
// the whole process: SDL's X11 driver and GDK talk to the server through it. Xlib's own handler
// and GDK's (which GTK puts in place when it starts) end the process with status 1 and, GDK's,
// not a word. Does not: save anything (nothing the viewer writes is open while it talks to the
// server), or watch a Wayland compositor.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sdl/window_sdl.h"

namespace platform::sdl {

namespace {

// Xlib ends the process if this returns; it must not touch the connection again, nor run the
// exit handlers of libraries that would.
int OnDisplayLost(Display* display) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, "raridize: lost the display: the connection to %s broke\n",
                                     DisplayString(display));
    if (length > 0) {
        [[maybe_unused]] const ssize_t written =
            write(STDERR_FILENO, line, static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
    }
    _exit(1);
}

}  // namespace

void WatchDisplayLoss() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace platform::sdl
