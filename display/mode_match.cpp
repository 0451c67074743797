// mode_match.cpp — MatchDisplayMode: the exact request and the scored best match.
#include "display/mode_match.h"

#include "display/display_state.h"

using namespace platform;

namespace {

constexpr DWORD MODE_FIELDS = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;  // no refresh rate
constexpr int MODE_TABLE = 128;

// A refusal: the stored mode again, and nothing changed to restore at the close.
void RestoreStoredMode() {
    displayState.modeChanged = 0;
    ChangeDisplaySettingsA(nullptr, 0);
}

// |value| in the platform's 32-bit integers, which wrap instead of overflowing.
std::uint32_t Magnitude(std::int32_t value) { return value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value); }

}  // namespace

float DisplayModeScore(const DEVMODEA& mode, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
    std::uint32_t weight = std::uint32_t((width >> 5) + 1);
    std::uint32_t depth = Magnitude(std::int32_t(std::uint32_t(bitsPerPixel) - mode.dmBitsPerPel + 1));
    std::uint32_t score = depth * weight + Magnitude(std::int32_t(std::uint32_t(height) - mode.dmPelsHeight)) +
                          Magnitude(std::int32_t(std::uint32_t(width) - mode.dmPelsWidth));
    return float(std::int32_t(score));
}

void MatchDisplayMode(std::int32_t& width, std::int32_t& height, std::int32_t& bitsPerPixel, std::int32_t exact) {
    if (exact != 0) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = MODE_FIELDS;
        mode.dmBitsPerPel = DWORD(bitsPerPixel);
        mode.dmPelsWidth = DWORD(width);
        mode.dmPelsHeight = DWORD(height);
        if (ChangeDisplaySettingsA(&mode, 0) != DISP_CHANGE_SUCCESSFUL) {
            RestoreStoredMode();
            return;
        }
        displayState.modeChanged = 1;
        displayState.dragEnabled = 0;
        return;
    }

    DEVMODEA modes[MODE_TABLE] = {};
    float scores[MODE_TABLE];
    int count = 0;
    while (count < MODE_TABLE) {
        modes[count].dmSize = sizeof modes[count];  // as the platform asks of its callers
        if (!EnumDisplaySettingsA(nullptr, DWORD(count), &modes[count])) break;
        ++count;
    }
    if (count == 0) {
        RestoreStoredMode();
        return;
    }
    int best = 0;
    for (int i = 0; i < count; ++i) scores[i] = DisplayModeScore(modes[i], width, height, bitsPerPixel);
    for (int i = 1; i < count; ++i)
        if (scores[i] <= scores[best]) best = i;  // on equal scores the later mode wins
    modes[best].dmFields = MODE_FIELDS;
    if (ChangeDisplaySettingsA(&modes[best], 0) != DISP_CHANGE_SUCCESSFUL) {
        RestoreStoredMode();
        return;
    }
    width = std::int32_t(modes[best].dmPelsWidth);
    height = std::int32_t(modes[best].dmPelsHeight);
    bitsPerPixel = std::int32_t(modes[best].dmBitsPerPel);
    displayState.modeChanged = 1;
}
