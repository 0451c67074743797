// mode_match.h — switching the screen to a requested display mode, exactly or to the closest
// mode the display offers.
//
// Sets displayState.modeChanged when a mode was applied (CloseDisplay then restores the stored
// mode). An exact change also clears displayState.dragEnabled; a best match writes the applied
// mode back into the request. A refusal restores the stored mode and leaves the request alone.
// The viewer never changes the mode: this stays as the layer defines it, and tests use it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// How far `mode` lies from the request: |bitsPerPixel − mode bits + 1| × ((width >> 5) + 1) +
// |height − mode height| + |width − mode width|, in the platform's wrapping 32-bit integers, held
// as a float. An exact depth costs one weight unit, a mode k bits shallower k + 1 units, k bits
// deeper |k − 1| units: of two depths equally far from the request the deeper one wins.
float DisplayModeScore(const platform::DEVMODEA& mode, std::int32_t width, std::int32_t height,
                       std::int32_t bitsPerPixel);

// The lowest score wins, the later of equal ones; only mode numbers 0 to 127 are considered.
void MatchDisplayMode(std::int32_t& width, std::int32_t& height, std::int32_t& bitsPerPixel, std::int32_t exact);
