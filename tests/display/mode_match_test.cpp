// mode_match_test.cpp — display-mode scores, the best match, the exact request and refusals, on
// the headless desktop's list of modes.
#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "display/display_state.h"
#include "display/mode_match.h"
#include "platform/headless/headless.h"
#include "tests/display/desktop_fixture.h"

using namespace platform;

namespace {

// Scores display modes against a request, then has MatchDisplayMode choose among the modes the
// headless desktop lists, and checks the result. The helper here fills only the three fields that
// the score tests vary. The matching tests load a mode list, run Match on a copy of the request,
// and read back that copy, the flags in displayState and the logged settings calls. A success
// writes the applied mode into the request and sets modeChanged; a refusal leaves the request
// alone, clears modeChanged and ends with a restoring call.
DEVMODEA Mode(DWORD width, DWORD height, DWORD bits) {
    DEVMODEA mode{};
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmBitsPerPel = bits;
    return mode;
}

std::vector<HeadlessCall> SettingsCalls() { return HeadlessCallsOf(HEADLESS_CHANGE_DISPLAY_SETTINGS); }

struct Request {
    std::int32_t width, height, bits;
};

class ModeMatchTest : public DesktopTest {
protected:
    // Runs a best match (or an exact request) and gives back what the request became.
    Request Match(Request request, std::int32_t exact = 0) {
        // The members are passed by reference, so the local copy comes back holding the mode that
        // was applied, or unchanged after a refusal.
        MatchDisplayMode(request.width, request.height, request.bits, exact);
        return request;
    }
};

TEST(DisplayModeScore, WeighsTheDepthByTheWidthAndAddsBothPixelDistances) {
    struct Case {
        DEVMODEA mode;
        Request request;
        float score;
    };
    // A lower score is better. The expected values follow one rule: the weight is the requested
    // width / 32 + 1, the depth units are the distance of the mode's depth from the requested
    // depth + 1, and the differences in width and height are added. For 800 by 600 by 16 the
    // weight is 26, so a 32-bit mode of that size costs 26 * 15 = 390, and 640 by 480 by 16 costs
    // 26 + 160 + 120 = 306.
    const Case cases[] = {
        {Mode(800, 600, 8), {800, 600, 16}, 234},  // weight 26: 9 units
        {Mode(800, 600, 16), {800, 600, 16}, 26},  // an exact depth costs one unit
        {Mode(800, 600, 32), {800, 600, 16}, 390},   {Mode(640, 480, 16), {800, 600, 16}, 306},
        {Mode(1024, 768, 16), {800, 600, 16}, 418},  {Mode(800, 600, 16), {800, 600, 24}, 234},
        {Mode(800, 600, 32), {800, 600, 24}, 182},   {Mode(800, 600, 15), {800, 600, 15}, 26},
        {Mode(800, 600, 16), {800, 600, 15}, 0},  // one bit deeper costs nothing
        {Mode(640, 480, 8), {640, 480, 16}, 9 * 21}, {Mode(320, 200, 4), {0, 0, 0}, 3 + 200 + 320},  // weight 1
        {Mode(1024, 768, 32), {1024, 768, 32}, 33},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayModeScore(c.mode, c.request.width, c.request.height, c.request.bits), c.score)
            << c.mode.dmPelsWidth << "x" << c.mode.dmPelsHeight << "x" << c.mode.dmBitsPerPel;
}

TEST_F(ModeMatchTest, TheClosestModeIsAppliedAndWrittenBack) {
    struct Case {
        std::vector<HeadlessMode> modes;
        Request request;
        Request applied;
    };
    // The winners follow from the scores. For 24 bits, 32 scores 182 against 234 for 16. For 15
    // bits, 16 scores 0 and beats even the exact 15 with its 26. A request of zeros has weight 1
    // and favours the smallest mode: 320 by 240 by 8 scores 7 + 320 + 240 = 567.
    const Case cases[] = {
        {{{800, 600, 8, 60}, {800, 600, 16, 60}, {800, 600, 32, 60}, {640, 480, 16, 60}, {1024, 768, 16, 60}},
         {800, 600, 16},
         {800, 600, 16}},
        {{{800, 600, 16, 60}, {800, 600, 32, 60}}, {800, 600, 24}, {800, 600, 32}},
        {{{800, 600, 16, 60}, {800, 600, 15, 60}}, {800, 600, 15}, {800, 600, 16}},
        {{{640, 480, 16, 60}, {320, 240, 8, 60}, {640, 480, 8, 60}}, {0, 0, 0}, {320, 240, 8}},
        {{{640, 480, 32, 60}, {1024, 768, 32, 60}}, {1000, 700, 32}, {1024, 768, 32}},
    };
    for (const Case& c : cases) {
        // Clears the call log, so that the single settings call expected below is this row's.
        HeadlessReset();
        HeadlessSetModes(c.modes);
        displayState.dragEnabled = 1;
        Request result = Match(c.request);
        EXPECT_EQ(result.width, c.applied.width);
        EXPECT_EQ(result.height, c.applied.height);
        EXPECT_EQ(result.bits, c.applied.bits);
        EXPECT_EQ(displayState.modeChanged, 1);
        EXPECT_EQ(displayState.dragEnabled, 1);  // a best match leaves dragging as configured
        ASSERT_EQ(SettingsCalls().size(), 1u);
        const DEVMODEA applied = HeadlessRecordOf<DEVMODEA>(SettingsCalls()[0]);
        // DM_BITSPERPEL, DM_PELSWIDTH and DM_PELSHEIGHT: only depth and size are marked as
        // requested.
        EXPECT_EQ(applied.dmFields, 0x1C0000u);
        EXPECT_EQ(SettingsCalls()[0].flags, 0u);
        EXPECT_EQ(HeadlessScreenMode().width, DWORD(c.applied.width));
        EXPECT_EQ(HeadlessScreenMode().bitsPerPixel, DWORD(c.applied.bits));
    }
}

TEST_F(ModeMatchTest, EqualScoresGoToTheLaterModeAndTheSystemChoosesTheRate) {
    // The first three modes differ only in refresh rate, which the score ignores, so they tie at
    // 26.
    HeadlessSetModes({{800, 600, 32, 60}, {800, 600, 32, 75}, {800, 600, 32, 85}, {640, 480, 32, 60}});
    Match({800, 600, 32});
    const DEVMODEA applied = HeadlessRecordOf<DEVMODEA>(SettingsCalls()[0]);
    EXPECT_EQ(applied.dmDisplayFrequency, 85u);  // the record of mode number 2
    // The chosen record still carries its rate of 85, but without this bit Windows does not take
    // the field as part of the request.
    EXPECT_EQ(applied.dmFields & DM_DISPLAYFREQUENCY, 0u);
}

TEST_F(ModeMatchTest, OnlyTheFirst128ModesAreEnumeratedEachWithItsSize) {
    std::vector<HeadlessMode> modes(128, HeadlessMode{320, 200, 8, 60});
    modes.push_back(HeadlessMode{800, 600, 32, 60});  // the perfect match, mode number 128
    HeadlessSetModes(modes);
    // The limit shows in the result: mode 128 would score best but is never read, so one of the
    // 320 by 200 entries wins.
    Request result = Match({800, 600, 32});
    EXPECT_EQ(result.width, 320);
    std::vector<HeadlessCall> enumerated = HeadlessCallsOf(HEADLESS_ENUM_DISPLAY_SETTINGS);
    ASSERT_EQ(enumerated.size(), 128u);
    for (std::size_t i = 0; i < enumerated.size(); ++i) {
        EXPECT_EQ(enumerated[i].index, int(i));
        EXPECT_EQ(enumerated[i].deviceName, "");  // the current display
        // Windows expects the caller to fill in dmSize, so it is checked on every enumeration and
        // not just the first.
        EXPECT_EQ(HeadlessRecordOf<DEVMODEA>(enumerated[i]).dmSize, 148);
    }
}

TEST_F(ModeMatchTest, RefusalsRestoreTheStoredModeAndLeaveTheRequest) {
    struct Case {
        std::vector<HeadlessMode> modes;
        HeadlessModeAnswer answer;
        std::int32_t exact;
    };
    const Case cases[] = {
        {{}, HEADLESS_MODES_LISTED, 0},                                    // no mode enumerated
        {{{640, 480, 8, 60}}, HEADLESS_MODES_REFUSED, 0},                  // the best match refused
        {{{640, 480, 8, 60}}, HEADLESS_MODES_LISTED, DISPLAY_EXACT_MODE},  // a size not offered
    };
    for (const Case& c : cases) {
        HeadlessReset();
        HeadlessSetModes(c.modes);
        HeadlessSetModeAnswer(c.answer);
        // Preset to 1, so that the 0 expected below proves the refusal cleared it. Dragging is
        // preset too, and must survive even a refused exact request.
        displayState.modeChanged = 1;
        displayState.dragEnabled = 1;
        Request result = Match({800, 600, 16}, c.exact);
        EXPECT_EQ(result.width, 800);
        EXPECT_EQ(result.height, 600);
        EXPECT_EQ(result.bits, 16);
        EXPECT_EQ(displayState.modeChanged, 0);
        EXPECT_EQ(displayState.dragEnabled, 1);
        std::vector<HeadlessCall> calls = SettingsCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().pointer, nullptr);
        EXPECT_EQ(calls.back().flags, 0u);
        // With no modes there is nothing to ask for and only the restore is made; otherwise the
        // refused request comes first and the restore second.
        EXPECT_EQ(calls.size(), c.modes.empty() ? 1u : 2u);
        EXPECT_EQ(HeadlessScreenMode().width, 1024u);
    }
}

TEST_F(ModeMatchTest, AnExactRequestIsHandedOverUnchangedAndEndsDragging) {
    HeadlessSetModes({{1024, 768, 32, 60}, {640, 480, 8, 60}});
    // Set beforehand so that the 0 below shows a successful exact change switching it off.
    displayState.dragEnabled = 1;
    Request result = Match({640, 480, 8}, DISPLAY_EXACT_MODE);
    EXPECT_EQ(result.width, 640);
    EXPECT_EQ(displayState.modeChanged, 1);
    EXPECT_EQ(displayState.dragEnabled, 0);
    // An exact request goes straight to the settings call without reading the list of modes.
    EXPECT_EQ(HeadlessCallCount(HEADLESS_ENUM_DISPLAY_SETTINGS), 0u);
    ASSERT_EQ(SettingsCalls().size(), 1u);
    const DEVMODEA asked = HeadlessRecordOf<DEVMODEA>(SettingsCalls()[0]);
    EXPECT_EQ(asked.dmSize, 148);
    EXPECT_EQ(asked.dmFields, 0x1C0000u);
    EXPECT_EQ(asked.dmPelsWidth, 640u);
    EXPECT_EQ(asked.dmPelsHeight, 480u);
    EXPECT_EQ(asked.dmBitsPerPel, 8u);
    // The rate is left at 0 and dmFields does not mark it, so the choice of rate is left to the
    // system.
    EXPECT_EQ(asked.dmDisplayFrequency, 0u);
    EXPECT_EQ(HeadlessScreenMode().bitsPerPixel, 8u);
}

}  // namespace
