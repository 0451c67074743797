// cursor_probe.cpp — tells which cursor the X server shows now, through XFixes: its size, hot
// spot and a hash of its pixels, one line. The real-window tests watch the busy cursor with it.
// Depends on: Xlib and XFixes. Does not: name the cursor (servers keep no names for most).
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0, errorBase = 0;
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase)) return 1;
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return 1;
    unsigned long hash = 5381;
    for (int i = 0; i < image->width * image->height; ++i) hash = hash * 33 + image->pixels[i];
    std::printf("%u %u %u %u %lx\n", image->width, image->height, image->xhot, image->yhot, hash);
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
