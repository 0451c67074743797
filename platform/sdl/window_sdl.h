// window_sdl.h — what the files of the SDL window system share: window_sdl.cpp (the device's
// windows, input, modes, cursors), drawing_sdl.cpp (device contexts, palettes, bitmaps, blits),
// parallel_rows.cpp (rows converted on a few threads), palette_screen_x11.cpp (8-bit X screens),
// shared_images_x11.cpp (presenting through shared images), dialogs_gtk.cpp (the Save dialog and
// the message box), display_loss_x11.cpp (a server that goes away) and main_sdl.cpp (the entry).
//
// Depends on: SDL2. Does not: serve anything outside platform/; the program sees platform.h only.
#pragma once

#include <SDL.h>

#include <cstddef>

#include "platform/core/device.h"
#include "platform/platform.h"

namespace platform {

// What the backend keeps for a window (window->device): a slot of window_sdl.cpp's table beside
// the core's.
struct DeviceWindow {
    SDL_Window* sdl;
    Uint32 sdlId;
    bool captioned;   // positions and sizes are of the frame around the SDL window
    bool fullScreen;  // a popup covering the screen
    bool presented;   // the program has drawn on it: a lost surface is worth a WM_PAINT
};

}  // namespace platform

namespace platform::sdl {

// Starts SDL's video once, with SDL's own signal handlers off (Ctrl+C keeps ending the process).
// False when there is no display to open; SDL_GetError() then tells why.
bool StartVideo();

// SDL's events into the message queue and the key state, as they stand now.
void DrainEvents();

// The SDL window behind a window handle; null for a handle that names no live window.
SDL_Window* SdlWindowOf(HWND window);
// The window shown last: the parent of a box that names no owner, so the box stays above it.
HWND TopWindow();
// The screen's bits a pixel, as Windows counts them; 0 without a display.
int ScreenBits();
// A window that goes leaves its device contexts drawing nowhere, and takes its picture on a
// palette screen with it (drawing_sdl.cpp).
void ForgetWindowDcs(HWND window);
// Shows again what was last drawn on an uncovered window (drawing_sdl.cpp).
void ShowAgain(HWND window);

// An X screen of 8 bits a pixel whose colours come from a colour map (palette_screen_x11.cpp).
// Opened once SDL's video runs on X11, before any window: true on such a screen, whose windows
// then take its own visual. Its palette is a grey ramp until SetScreenColours.
bool OpenPaletteScreen();
bool OnPaletteScreen();
void SetScreenColours(const PALETTEENTRY* entries, int count);
// The pixel value that shows the colour of the screen palette nearest to (red, green, blue).
BYTE NearestScreenPixel(BYTE red, BYTE green, BYTE blue);
// Shows the rectangle (x, y, width, height) of a window's whole picture of pixel values, whose
// rows lie `stride` bytes apart.
void ShowPixels(SDL_Window* window, const BYTE* pixels, int stride, int x, int y, int width, int height);

// Presenting on an X screen of 24 or 32 bits through two shared images a window, put without
// waiting for the server (shared_images_x11.cpp). Opened once SDL's video runs on X11 where SDL
// would present surfaces itself: true when the server has MIT-SHM. SharedTarget: whether the
// window is drawn that way, and the size of its pictures; BeginShared: the pixels (32 bits,
// blue, green, red, unused, rows width × 4 bytes) to draw `area` into, the rest already the
// window's picture, null when the window is not drawn that way; EndShared puts `area` on the
// screen. ShowSharedAgain puts the whole picture again (false for a window not drawn that way).
bool OpenSharedImages();
bool SharedTarget(HWND window, int* width, int* height);
BYTE* BeginShared(HWND window, const SDL_Rect& area);
void EndShared(HWND window, const SDL_Rect& area);
bool ShowSharedAgain(HWND window);
void ForgetSharedImages(HWND window);

// Runs job(context, first, count) over rows 0 to rows − 1 of `rowBytes` each, in bands on a few
// threads, the caller's among them; returns when every row is done (parallel_rows.cpp).
using RowJob = void (*)(void* context, int first, int count);
void ForRows(int rows, std::size_t rowBytes, RowJob job, void* context);

// While a modal box or dialog of `owner` is up, the owner takes no input, as a disabled window;
// EndModal gives it the keyboard again. A null owner disables nothing.
void BeginModal(HWND owner);
void EndModal(HWND owner);

// From now on a display server that goes away ends the process with status 1 and a line that
// says so (display_loss_x11.cpp); again after anything that puts in a handler of its own (GTK).
void WatchDisplayLoss();

// A Windows-1252 text (the program's own texts) as a new UTF-8 string, for SDL and GTK to show;
// free it with SDL_free. Null when the text is null or memory is short.
char* Utf8FromAnsi(const char* text);

}  // namespace platform::sdl
