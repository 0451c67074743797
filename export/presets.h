// presets.h — the two export sizes the Explorer offers, S and G.
//
// Both show the view centred on 0 that spans about -1.6 to 1.6 along the real axis and -1.2 to
// 1.2 along the imaginary axis, the 4:3 shape of both sizes.
#pragma once

#include <bit>
#include <cstdint>

struct ExportPreset {
    std::int32_t width;
    std::int32_t height;
    std::int32_t limit;
    double centreRe;
    double centreIm;
    double halfWidth;
    double halfHeight;
};

// The half-width is one unit in the last place below 1.6 (whose nearest double is
// 0x3FF999999999999A), not 1.6 itself.
inline constexpr double EXPORT_HALF_WIDTH = std::bit_cast<double>(std::uint64_t{0x3FF9999999999999});
static_assert(std::bit_cast<std::uint64_t>(1.6) - std::bit_cast<std::uint64_t>(EXPORT_HALF_WIDTH) == 1);
// The nearest double to 1.2, the screen's half-extent too.
inline constexpr double EXPORT_HALF_HEIGHT = 1.2;
static_assert(std::bit_cast<std::uint64_t>(EXPORT_HALF_HEIGHT) == 0x3FF3333333333333);

inline constexpr ExportPreset EXPORT_PRESET_S = {4096, 3072, 512, 0.0, 0.0, EXPORT_HALF_WIDTH, EXPORT_HALF_HEIGHT};
inline constexpr ExportPreset EXPORT_PRESET_G = {8192, 6144, 768, 0.0, 0.0, EXPORT_HALF_WIDTH, EXPORT_HALF_HEIGHT};
