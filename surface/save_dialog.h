// save_dialog.h — the Save dialog, opening where the user last saved.
//
// AskSaveFileName shows the system's Save dialog for a text or a bitmap file, in the program's
// own folder first (where that cannot be written, in the user's pictures folder, else the home
// folder), remembers the folder of every name chosen, makes the name carry the kind's extension, and returns only when
// both mouse buttons are up again.
#pragma once

#include <cstdint>

#include "display/display_state.h"

constexpr std::int32_t SAVE_TEXT = 1;    // ".txt"
constexpr std::int32_t SAVE_BITMAP = 2;  // ".bmp"

// `path` is a buffer of DISPLAY_PATH_BYTES bytes holding the name shown first. −1 when a name was chosen
// (then in `path`, with the kind's extension), 0 when not: cancelled, unknown kind, a name of the
// wrong kind chosen under another filter, or a name or folder too long for its buffer.
std::int32_t AskSaveFileName(std::int32_t kind, char* path);

// After AskSaveFileName returned 0: why the name it left in `path` was refused, or null when no
// name was chosen (cancelled, an unknown kind). Held in the display records.
extern const char*& saveNameRefusal;
