// window_sdl.h — what the files of the SDL window system share: window_sdl.cpp (windows, input,
// drawing, modes), dialogs_gtk.cpp (the Save dialog and the message box) and main_sdl.cpp (the
// entry).
//
// Depends on: SDL2. Does not: serve anything outside platform/; the program sees platform.h only.
#pragma once

#include <SDL.h>

#include "platform/platform.h"

namespace platform::sdl {

// Starts SDL's video once, with SDL's own signal handlers off (Ctrl+C keeps ending the process).
// False when there is no display to open; SDL_GetError() then tells why.
bool StartVideo();

// SDL's events into the message queue and the key state, as they stand now.
void DrainEvents();

// The SDL window behind a window handle; null for a handle that names no live window.
SDL_Window* SdlWindowOf(HWND window);

// The window shown last, or null: a box that names no owner goes above it.
HWND TopWindow();

// While a modal box or dialog of `owner` is up, the owner takes no input, as a disabled window;
// EndModal gives it the keyboard again. A null owner disables nothing.
void BeginModal(HWND owner);
void EndModal(HWND owner);

// A Windows-1252 text (the program's own texts) as a new UTF-8 string, for SDL and GTK to show;
// free it with SDL_free. Null when the text is null or memory is short.
char* Utf8FromAnsi(const char* text);

}  // namespace platform::sdl
