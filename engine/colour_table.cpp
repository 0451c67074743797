// colour_table.cpp — BuildColourTable: three bouncing ramps, one per channel.
//
// The step word is consumed 6 bits per draw (three 2-bit multipliers, red lowest) and then 3
// direction bits; the bounce word 2 bits per bounce. Both are shifted arithmetically, so a
// negative word ends up all ones and keeps supplying 3s and 1s.
#include "engine/colour_table.h"

namespace {

enum { RED, GREEN, BLUE };

struct Ramps {
    std::int32_t value[3];
    std::int32_t step[3];
};

void Draw(Ramps* ramps, std::int32_t amplitude, std::int32_t* stepBits) {
    ramps->step[RED] = amplitude * (*stepBits & 3);
    ramps->step[GREEN] = amplitude * ((*stepBits >> 2) & 3);
    ramps->step[BLUE] = amplitude * ((*stepBits >> 4) & 3);
    *stepBits >>= 6;
}

bool AllStill(const Ramps& ramps) { return ramps.step[RED] == 0 && ramps.step[GREEN] == 0 && ramps.step[BLUE] == 0; }

}  // namespace

void BuildColourTable(ColourTable* table, std::int32_t amplitude, std::int32_t stepBits, std::int32_t bounceBits) {
    Ramps ramps = {{0, 0, 0}, {0, 0, 0}};
    // Draws whose six bits are all zero are skipped.
    while (stepBits != 0) {
        Draw(&ramps, amplitude, &stepBits);
        if (!AllStill(ramps)) break;
    }
    for (int channel = RED; channel <= BLUE; ++channel) {
        if ((stepBits >> channel) & 1) {
            ramps.value[channel] = 255;
            ramps.step[channel] = -ramps.step[channel];
        }
    }
    stepBits >>= 3;

    for (int k = 0; k < 256; ++k) {
        for (int channel = RED; channel <= BLUE; ++channel) {
            if (ramps.value[channel] > 255) {
                ramps.value[channel] = 255;
                ramps.step[channel] = -(amplitude * (bounceBits & 3));
                bounceBits >>= 2;
            } else if (ramps.value[channel] < 0) {
                ramps.value[channel] = 0;
                ramps.step[channel] = amplitude * (bounceBits & 3);
                bounceBits >>= 2;
            }
        }
        while (AllStill(ramps) && stepBits != 0) Draw(&ramps, amplitude, &stepBits);
        table->entry[k][0] = static_cast<std::uint8_t>(ramps.value[BLUE]);
        table->entry[k][1] = static_cast<std::uint8_t>(ramps.value[GREEN]);
        table->entry[k][2] = static_cast<std::uint8_t>(ramps.value[RED]);
        table->entry[k][3] = 0;
        for (int channel = RED; channel <= BLUE; ++channel) ramps.value[channel] += ramps.step[channel];
    }
}
