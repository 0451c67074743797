// path_walk_test.cpp — the walk of a morph's path: each frame at its even share of the length,
// ends exact, segments of no length passed over, a long path walked as a short one is.
#include "tools/path_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(PathWalk, FramesLieAtEvenSharesOfTheLength) {
    struct Case {
        std::vector<Point> path;
        std::int32_t count;
        std::vector<Point> expected;
    } cases[] = {
        {{{0, 0}, {1, 0}}, 2, {{0, 0}, {1, 0}}},
        {{{0, 0}, {0.5, 0}, {0.5, 0.25}}, 4, {{0, 0}, {0.25, 0}, {0.5, 0}, {0.5, 0.25}}},
        {{{0, 0}, {1, 0}, {1, 0}, {1, 1}}, 5, {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}}},
        {{{0, 0}, {2, 0}, {0, 0}}, 5, {{0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}}},
        {{{0.25, 0.5}, {0.25, 0.5}}, 3, {{0.25, 0.5}, {0.25, 0.5}, {0.25, 0.5}}},
        {{{-1, -1}, {-1, -1}, {1, -1}, {1, -1}}, 3, {{-1, -1}, {0, -1}, {1, -1}}},
    };
    for (Case& c : cases) {
        PathWalk walk;
        StartPathWalk(&walk, c.path, c.count);
        for (std::int32_t k = 0; k < c.count; ++k) {
            const Point p = NextPathPoint(&walk, k);
            EXPECT_EQ(p.re, c.expected[k].re) << "frame " << k << " of " << c.count;
            EXPECT_EQ(p.im, c.expected[k].im) << "frame " << k << " of " << c.count;
        }
    }
}

// A path of many points, against the distance along it measured afresh for every frame.
TEST(PathWalk, ALongPathIsWalkedToTheSamePoints) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1.5, 1.5);
    std::vector<Point> path(5000);
    for (Point& p : path) p = {coordinate(random), coordinate(random)};
    path[100] = path[99];  // a segment of no length
    const std::int32_t count = 7919;
    double total = 0;
    for (std::size_t s = 1; s < path.size(); ++s)
        total += std::hypot(path[s].re - path[s - 1].re, path[s].im - path[s - 1].im);

    PathWalk walk;
    StartPathWalk(&walk, path, count);
    for (std::int32_t k = 0; k < count; ++k) {
        const Point p = NextPathPoint(&walk, k);
        double along = total * k / (count - 1);
        Point expected = path.back();
        for (std::size_t s = 1; s < path.size(); ++s) {
            const double length = std::hypot(path[s].re - path[s - 1].re, path[s].im - path[s - 1].im);
            if (along < length) {
                const double t = along / length;
                expected = {path[s - 1].re + t * (path[s].re - path[s - 1].re),
                            path[s - 1].im + t * (path[s].im - path[s - 1].im)};
                break;
            }
            along -= length;
        }
        ASSERT_NEAR(p.re, expected.re, 1e-9) << "frame " << k;
        ASSERT_NEAR(p.im, expected.im, 1e-9) << "frame " << k;
    }
}

}  // namespace
