// view.h — which part of the z-plane the screen shows: the first view, zoomed and panned.
//
// The first view spans −1.2 to 1.2 on both axes; it is the widest there is, and every other
// view lies inside it. A view is as deep as single precision can draw it: its neighbouring
// pixels have different float coordinates, and none is finer than 2^−24 (the float spacing just
// below 1/2, which z² + c keeps no finer). The screen's iteration limit rises with the depth.
// Pure arithmetic on the screen's size: no state, no platform.
#pragma once

#include <cstdint>

struct ScreenView {
    double centreRe;
    double centreIm;
    double halfWidth;
    double halfHeight;
    std::int32_t depth;  // in wheel units: the half-extents are 1.2 / 1.25^(depth / WHEEL_DELTA)
};

ScreenView FirstView();
bool IsFirstView(const ScreenView& view);

// 256 at the first view, 128 more for each doubling of the zoom (rounded down), at most 2304.
std::int32_t ViewLimit(const ScreenView& view);

// Whether single precision tells every two neighbouring pixels of a width × height screen apart.
bool ViewResolves(const ScreenView& view, std::int32_t width, std::int32_t height);

// Zoomed by `units` of the wheel (a notch, WHEEL_DELTA, is 1.25 times; positive in, negative out)
// around pixel (x, y), whose point of the plane stays under it; as deep as the screen resolves at
// most, never wider than the first view.
ScreenView ZoomView(const ScreenView& view, std::int32_t units, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height);

// Moved by (dx, dy) pixels: what was at pixel (dx, dy) from the centre comes to the centre. It
// stops at the first view's edges; a move to where the pixels cannot be told apart is refused.
ScreenView PanView(const ScreenView& view, double dx, double dy, std::int32_t width, std::int32_t height);
