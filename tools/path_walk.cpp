// path_walk.cpp — a morph's path walked once, frame by frame.
#include "tools/path_walk.h"

#include <cmath>

void StartPathWalk(PathWalk* walk, const std::vector<Point>& path, std::int32_t count) {
    walk->path = &path;
    walk->count = count;
    walk->segment = 0;
    walk->starts.assign(1, 0.0);
    for (std::size_t s = 1; s < path.size(); ++s)
        walk->starts.push_back(walk->starts.back() +
                               std::hypot(path[s].re - path[s - 1].re, path[s].im - path[s - 1].im));
}

Point NextPathPoint(PathWalk* walk, std::int32_t k) {
    const std::vector<Point>& path = *walk->path;
    const double total = walk->starts.back();
    if (k >= walk->count - 1) return path.back();
    const double along = total * k / (walk->count - 1);
    // Past every segment that ends at or before `along`; one of no length is never a frame's.
    while (walk->segment + 2 < walk->starts.size() && along >= walk->starts[walk->segment + 1]) ++walk->segment;
    const std::size_t s = walk->segment;
    const double length = walk->starts[s + 1] - walk->starts[s];
    if (length <= 0) return path[s + 1];
    const double t = std::fmin((along - walk->starts[s]) / length, 1.0);
    return {path[s].re + t * (path[s + 1].re - path[s].re), path[s].im + t * (path[s + 1].im - path[s].im)};
}
