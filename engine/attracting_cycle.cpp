// attracting_cycle.cpp — finding the attracting cycle and the disks the iteration keeps.
//
// Why an orbit in the disks never escapes. Let f(z) = z^2 + c and F the renderers' step: x' the
// rounding of (xx - yy) + cRe, y' of p + cIm, with xx, yy, xx - yy, p = x(y + y) each rounded
// too. Every rounding is to a 24-bit significand, so its relative error is at most u = 2^-24
// (y + y is exact), plus an absolute error of at most 2^-1075 where a result falls below
// double's range, which eta = 2^-1000 covers for a whole step. Then
//     |x' - Re f(z)| <= (2u + u^2)|z|^2 + u(|Re f(z)| + (2u + u^2)|z|^2),
//     |y' - Im f(z)| <= u|z|^2 + u(|Im f(z)| + u|z|^2),
// and with |f(z)| <= |z|^2 + |c| the step's error is |F(z) - f(z)| <= 6u|z|^2 + 2u|c| + eta.
// Take points zeta_0 .. zeta_{p-1} (zeta_p = zeta_0) near the cycle and radii r_k. For
// |z - zeta_k| <= r_k,
//     |F(z) - zeta_{k+1}| <= |f(z) - f(zeta_k)| + |f(zeta_k) - zeta_{k+1}| + |F(z) - f(z)|
//                         <= r_k (r_k + 2|zeta_k|) + delta_k + 6u(|zeta_k| + r_k)^2 + 2u|c| + eta,
// since f(z) - f(zeta_k) = (z - zeta_k)(z + zeta_k), where delta_k bounds |zeta_k^2 + c -
// zeta_{k+1}|. Let r_{k+1} be that bound, from r_0 on: the step takes disk k into disk k + 1,
// and if r_p <= r_0 disk p - 1 goes back into disk 0, so an orbit that is in any disk stays in
// the disks. If moreover (|zeta_k| + r_k)^2 <= 3.9 for every k, the rounded xx + yy of every z
// there is at most 3.9 (1 + u)^3 < 4, so the escape test never fires: the count is the limit.
//
// The bounds are evaluated in double with every term made larger than its rounding could make
// it smaller (the factor ROUND_UP, and 1e-14 on each delta_k, beyond any error of a few double
// operations on values below 4). A square of half-side r_k (1 - 2u) / sqrt(2), taken down to a
// float, lies in disk k even after the float subtractions of the test (each within a factor
// 1 - u of the exact difference).
#include "engine/attracting_cycle.h"

#include <cmath>
#include <complex>

namespace {

using Complex = std::complex<double>;

constexpr double U = 1.0 / 16777216.0;  // 2^-24
constexpr double ETA = 0x1p-1000;
constexpr double ROUND_UP = 1.0 + 0x1p-40;
constexpr std::int32_t SETTLE = 4000;  // iterations of the critical orbit before looking for a cycle

Complex Step(Complex z, Complex c) { return z * z + c; }

// The period of the cycle the critical orbit has settled on, 0 if none of 1 .. the maximum.
std::int32_t PeriodNear(Complex z, Complex c) {
    Complex w = z;
    for (std::int32_t p = 1; p <= INTERIOR_MAX_PERIOD; ++p) {
        w = Step(w, c);
        if (std::abs(w - z) < 1e-6) return p;
    }
    return 0;
}

// Newton's method on f^p(z) - z; false if it does not settle on a point of an attracting cycle.
bool RefineCycle(Complex* z, std::int32_t p, Complex c) {
    for (int round = 0; round < 8; ++round) {
        Complex w = *z, slope = 1.0;
        for (std::int32_t k = 0; k < p; ++k) {
            slope *= 2.0 * w;
            w = Step(w, c);
        }
        if (std::abs(slope) >= 1.0) return false;
        *z -= (w - *z) / (slope - 1.0);
    }
    Complex w = *z;
    for (std::int32_t k = 0; k < p; ++k) w = Step(w, c);
    return std::abs(w - *z) < 1e-12;
}

// Fills the squares for starting radius r0 around the float points zeta; false if the chain of
// radii does not close or a disk reaches too far out.
bool ChainCloses(const float* re, const float* im, std::int32_t p, double cRe, double cIm, double r0,
                 InteriorDisks* disks) {
    const double cSize = std::hypot(cRe, cIm) * ROUND_UP;
    double r = r0;
    for (std::int32_t k = 0; k < p; ++k) {
        const std::int32_t next = k + 1 < p ? k + 1 : 0;
        const double zx = re[k], zy = im[k];
        const double size = std::hypot(zx, zy) * ROUND_UP;
        if ((size + r) * (size + r) * ROUND_UP > 3.9) return false;
        const double delta =
            std::hypot(zx * zx - zy * zy + cRe - re[next], 2.0 * zx * zy + cIm - im[next]) * ROUND_UP + 1e-14;
        disks->half[k] = std::nextafter(float(r * (1.0 - 2.0 * U) / std::sqrt(2.0) / ROUND_UP), 0.0f);
        r = (r * (r + 2.0 * size) + delta + 6.0 * U * (size + r) * (size + r) + 2.0 * U * cSize + ETA) * ROUND_UP;
    }
    return r <= r0;
}

}  // namespace

InteriorDisks FindInteriorDisks(double cRe, double cIm) {
    InteriorDisks disks{};
    const Complex c(cRe, cIm);
    if (!std::isfinite(cRe) || !std::isfinite(cIm) || std::abs(c) > 2.0) return disks;
    Complex z = 0.0;
    for (std::int32_t n = 0; n < SETTLE; ++n) {
        z = Step(z, c);
        if (std::norm(z) > 4.0) return disks;  // the critical orbit escapes: no attracting cycle
    }
    const std::int32_t p = PeriodNear(z, c);
    if (p == 0 || !RefineCycle(&z, p, c)) return disks;

    float re[INTERIOR_MAX_PERIOD], im[INTERIOR_MAX_PERIOD];
    for (std::int32_t k = 0; k < p; ++k) {
        re[k] = float(z.real());
        im[k] = float(z.imag());
        z = Step(z, c);
    }
    // The largest radius of a geometric ladder whose chain closes.
    for (double r0 = 1.0; r0 > 1e-6; r0 *= 0.9) {
        if (!ChainCloses(re, im, p, cRe, cIm, r0, &disks)) continue;
        for (std::int32_t k = 0; k < p; ++k) {
            disks.re[k] = re[k];
            disks.im[k] = im[k];
        }
        disks.count = p;
        return disks;
    }
    return InteriorDisks{};
}
