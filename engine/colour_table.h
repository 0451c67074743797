// colour_table.h — the 256-colour tables that colour escape counts.
//
// A ColourTable is 256 entries of blue, green, red, 0 (1024 bytes, the layout of a bitmap's
// colour table). BuildColourTable fills one with three bouncing ramps driven by two seed words;
// the same inputs always give the same table.
#pragma once

#include <cstdint>

struct ColourTable {
    std::uint8_t entry[256][4];  // blue, green, red, 0
};
static_assert(sizeof(ColourTable) == 1024);

// Fills all 256 entries. `amplitude` scales every step; `stepBits` supplies the slopes and the
// starting directions, `bounceBits` the slope taken at each bounce off 0 or 255. Amplitude 0
// with a negative `stepBits` never returns: every draw leaves the ramps still and the word never
// runs out. Whoever takes the words from outside refuses that pair (julia-render does).
void BuildColourTable(ColourTable* table, std::int32_t amplitude, std::int32_t stepBits, std::int32_t bounceBits);
