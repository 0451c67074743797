// path_walk.h — a morph's path walked once, frame by frame.
//
// The path's length is shared out evenly between the frames: the first frame at its first point,
// the last at its last, each between at its share of the length along the path. The segments'
// lengths are measured once and the walk only moves forward, so a morph of any number of frames
// along a path of any number of points costs each once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/render_options.h"

struct PathWalk {
    const std::vector<Point>* path;
    std::vector<double> starts;  // the length along the path where each segment starts, then the whole
    std::int32_t count;
    std::size_t segment;  // the segment the last frame lay on
};

// A walk of `count` frames (2 or more) along `path` (2 points or more), which must outlive it.
void StartPathWalk(PathWalk* walk, const std::vector<Point>& path, std::int32_t count);

// The point of frame `k`; each call's `k` greater than the one before.
Point NextPathPoint(PathWalk* walk, std::int32_t k);
