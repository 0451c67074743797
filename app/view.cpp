// view.cpp — the screen's view: zoom, pan, the depth single precision allows, the limit.
//
// The zoom is held as a whole number of wheel units, so that zooming in and out again comes back
// to the very same view, and the first view is depth 0 exactly.
#include "app/view.h"

#include <algorithm>
#include <cmath>

#include "engine/reference.h"
#include "platform/platform.h"

namespace {

constexpr double FIRST_HALF_EXTENT = 1.2;
constexpr double NOTCH = 1.25;
constexpr double FINEST_PIXEL = 0x1p-24;
constexpr std::int32_t FIRST_LIMIT = 256;
constexpr std::int32_t LIMIT_PER_DOUBLING = 128;
constexpr std::int32_t MAX_LIMIT = 2304;

double Zoom(std::int32_t depth) { return std::pow(NOTCH, double(depth) / platform::WHEEL_DELTA); }

double Inside(double value, double bound) { return std::min(std::max(value, -bound), bound); }

// The view at `depth` that has the point (re, im) at the screen offset (u, v) (−1 to 1 from one
// edge to the other), moved back inside the first view where it would leave it.
ScreenView Placed(std::int32_t depth, double re, double im, double u, double v) {
    if (depth <= 0) return FirstView();
    const double half = FIRST_HALF_EXTENT / Zoom(depth);
    const double room = FIRST_HALF_EXTENT - half;
    return ScreenView{Inside(re - u * half, room), Inside(im - v * half, room), half, half, depth};
}

// Every two neighbours of the grid differ; `at(k)` is the coordinate of column or row k.
template <typename At>
bool Increasing(std::int32_t count, At at) {
    double previous = at(0);
    for (std::int32_t k = 1; k < count; ++k) {
        const double next = at(k);
        if (next <= previous) return false;
        previous = next;
    }
    return true;
}

}  // namespace

ScreenView FirstView() { return ScreenView{0.0, 0.0, FIRST_HALF_EXTENT, FIRST_HALF_EXTENT, 0}; }

bool IsFirstView(const ScreenView& view) {
    return view.depth == 0 && view.centreRe == 0.0 && view.centreIm == 0.0 && view.halfWidth == FIRST_HALF_EXTENT &&
           view.halfHeight == FIRST_HALF_EXTENT;
}

std::int32_t ViewLimit(const ScreenView& view) {
    if (view.depth <= 0) return FIRST_LIMIT;
    const double doublings = std::log2(Zoom(view.depth));
    return std::min(MAX_LIMIT, FIRST_LIMIT + static_cast<std::int32_t>(std::floor(LIMIT_PER_DOUBLING * doublings)));
}

bool ViewResolves(const ScreenView& view, std::int32_t width, std::int32_t height) {
    if (2.0 * view.halfWidth / width < FINEST_PIXEL || 2.0 * view.halfHeight / height < FINEST_PIXEL) return false;
    const double step = JuliaColumnStep(view.halfWidth, width);
    return Increasing(width, [&](std::int32_t j) { return JuliaColumnRe(j, width, step, view.centreRe); }) &&
           Increasing(height, [&](std::int32_t i) { return JuliaRowIm(i, height, view.halfHeight, view.centreIm); });
}

ScreenView ZoomView(const ScreenView& view, std::int32_t units, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height) {
    const double u = (2.0 * x - width) / width;
    const double v = (2.0 * y - height) / height;
    const double re = view.centreRe + u * view.halfWidth;
    const double im = view.centreIm + v * view.halfHeight;
    const std::int32_t wanted = std::max(0, view.depth + units);
    ScreenView zoomed = Placed(wanted, re, im, u, v);
    if (wanted <= view.depth || ViewResolves(zoomed, width, height)) return zoomed;
    // The deepest that resolves between here and there: depth `low` does, `high` does not.
    std::int32_t low = view.depth, high = wanted;
    while (high - low > 1) {
        const std::int32_t middle = low + (high - low) / 2;
        (ViewResolves(Placed(middle, re, im, u, v), width, height) ? low : high) = middle;
    }
    zoomed = Placed(low, re, im, u, v);
    return ViewResolves(zoomed, width, height) ? zoomed : view;
}

ScreenView PanView(const ScreenView& view, double dx, double dy, std::int32_t width, std::int32_t height) {
    const ScreenView moved = Placed(view.depth, view.centreRe + 2.0 * dx / width * view.halfWidth,
                                    view.centreIm + 2.0 * dy / height * view.halfHeight, 0.0, 0.0);
    return ViewResolves(moved, width, height) ? moved : view;
}
