// The screen's view: zoom around a point, the depth single precision allows, pan inside the
// first view, and the limit's rule.
#include "app/view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/reference.h"
#include "platform/platform.h"

namespace {

constexpr std::int32_t W = 1920, H = 1080;
constexpr std::int32_t NOTCH = platform::WHEEL_DELTA;

// The point of the plane at pixel (x, y), in the reals the view stands for.
double ReAt(const ScreenView& v, double x) { return v.centreRe + (2.0 * x - W) / W * v.halfWidth; }
double ImAt(const ScreenView& v, double y) { return v.centreIm + (2.0 * y - H) / H * v.halfHeight; }

// Whether two neighbouring columns or rows of the renderer's grid share a float coordinate.
bool SomeNeighboursMerge(const ScreenView& v) {
    const double step = JuliaColumnStep(v.halfWidth, W);
    for (std::int32_t j = 1; j < W; ++j)
        if (JuliaColumnRe(j, W, step, v.centreRe) == JuliaColumnRe(j - 1, W, step, v.centreRe)) return true;
    for (std::int32_t i = 1; i < H; ++i)
        if (JuliaRowIm(i, H, v.halfHeight, v.centreIm) == JuliaRowIm(i - 1, H, v.halfHeight, v.centreIm)) return true;
    return false;
}

TEST(ScreenView, ZoomKeepsThePointUnderThePointerAndComesBackToTheFirstViewExactly) {
    const ScreenView first = FirstView();
    EXPECT_TRUE(IsFirstView(first));
    ScreenView v = first;
    const struct {
        std::int32_t units, x, y;
    } steps[] = {{NOTCH, 1500, 200}, {3 * NOTCH, 1500, 200}, {NOTCH / 4, 100, 1000}, {-NOTCH / 4, 100, 1000}};
    for (const auto& step : steps) {
        const double re = ReAt(v, step.x), im = ImAt(v, step.y);
        const ScreenView zoomed = ZoomView(v, step.units, step.x, step.y, W, H);
        EXPECT_EQ(zoomed.depth, v.depth + step.units);
        EXPECT_NEAR(zoomed.halfWidth, 1.2 / std::pow(1.25, zoomed.depth / double(NOTCH)), 1e-15);
        EXPECT_EQ(zoomed.halfWidth, zoomed.halfHeight);
        EXPECT_NEAR(ReAt(zoomed, step.x), re, 1e-12);
        EXPECT_NEAR(ImAt(zoomed, step.y), im, 1e-12);
        v = zoomed;
    }
    // Out to and past the first view: it is the widest there is, bit for bit.
    const ScreenView out = ZoomView(v, -40 * NOTCH, 10, 10, W, H);
    EXPECT_TRUE(IsFirstView(out));
    EXPECT_EQ(out.halfWidth, 1.2);
    EXPECT_EQ(ZoomView(first, -NOTCH, 0, 0, W, H).depth, 0);
}

// However far the wheel asks, the zoom stops at the deepest view whose neighbouring pixels
// still have different float coordinates and are no finer than 2^-24; one unit more is refused.
TEST(ScreenView, TheZoomStopsWhereSinglePrecisionRunsOut) {
    const struct { std::int32_t x, y; } points[] = {{W / 2, H / 2}, {0, 0}, {W - 1, H / 3}, {1234, 1079}};
    for (const auto& p : points) {
        ScreenView v = ZoomView(FirstView(), 200 * NOTCH, p.x, p.y, W, H);
        ASSERT_GT(v.depth, 0);
        ASSERT_LT(v.depth, 200 * NOTCH);
        EXPECT_FALSE(SomeNeighboursMerge(v)) << p.x << "," << p.y;
        EXPECT_GE(2.0 * v.halfWidth / W, 0x1p-24);
        EXPECT_TRUE(ViewResolves(v, W, H));
        const ScreenView further = ZoomView(v, 1, p.x, p.y, W, H);
        EXPECT_EQ(further.depth, v.depth);
        EXPECT_EQ(further.centreRe, v.centreRe);
        // The deepest is about 10^4 times the first view.
        const double zoom = 1.2 / v.halfWidth;
        EXPECT_GT(zoom, 5e3);
        EXPECT_LT(zoom, 2.2e4);
    }
    // Near 0 the coordinates are fine enough for any depth: the 2^-24 floor stops it there.
    const ScreenView centre = ZoomView(FirstView(), 200 * NOTCH, W / 2, H / 2, W, H);
    EXPECT_NEAR(2.0 * centre.halfWidth / W, 0x1p-24, 0x1p-24 * 0.003);
}

TEST(ScreenView, APanMovesByPixelsAndStaysInsideTheFirstView) {
    EXPECT_TRUE(IsFirstView(PanView(FirstView(), W / 8.0, 0, W, H)));  // nowhere to go
    const ScreenView v = ZoomView(FirstView(), 4 * NOTCH, W / 2, H / 2, W, H);
    const ScreenView right = PanView(v, W / 8.0, -H / 8.0, W, H);
    EXPECT_DOUBLE_EQ(right.centreRe, v.centreRe + v.halfWidth / 4);
    EXPECT_DOUBLE_EQ(right.centreIm, v.centreIm - v.halfHeight / 4);
    EXPECT_EQ(right.halfWidth, v.halfWidth);
    ScreenView far = v;
    for (int k = 0; k < 100; ++k) far = PanView(far, -W / 8.0, H / 8.0, W, H);
    EXPECT_DOUBLE_EQ(far.centreRe - far.halfWidth, -1.2);
    EXPECT_DOUBLE_EQ(far.centreIm + far.halfHeight, 1.2);
    // Deep near 0, a pan towards larger coordinates whose pixels would merge is refused.
    const ScreenView deep = ZoomView(FirstView(), 200 * NOTCH, W / 2, H / 2, W, H);
    const ScreenView refused = PanView(deep, 1e9, 0, W, H);
    EXPECT_EQ(refused.centreRe, deep.centreRe);
}

TEST(ScreenView, TheLimitRisesBy128ADoublingFrom256UpTo2304) {
    const double notchesPerDoubling = std::log(2.0) / std::log(1.25);  // 3.106...
    const struct {
        double notches;
        std::int32_t limit;
    } cases[] = {{0, 256},
                 {1, 256 + 41},
                 {notchesPerDoubling, 256 + 128},
                 {4 * notchesPerDoubling, 256 + 512},
                 {16 * notchesPerDoubling, 2304},
                 {100, 2304}};
    for (const auto& c : cases) {
        ScreenView v = FirstView();
        v.depth = static_cast<std::int32_t>(std::ceil(c.notches * NOTCH - 1e-9));
        EXPECT_EQ(ViewLimit(v), c.limit) << c.notches;
    }
}

}  // namespace
