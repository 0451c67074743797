// render_options.h — julia-render's options: what they hold, and the parser that reads them.
//
// Options are a table: each one names its parser, which reads the value into Options. Bad input
// is refused with a message naming the option on standard error and status 2, before anything
// is rendered or written. Apart from julia_render.cpp, the fuzz target of tests/fuzz calls it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_options.h"

enum FileKind { FILE_BMP, FILE_PNG };

// A morph's file name: `prefix`, the frame number in at least `width` digits (padded with zeros
// or spaces), `suffix`.
struct FramePattern {
    std::string prefix, suffix;
    std::int32_t width = 0;
    bool zeros = false;
};

struct Point {
    double re, im;
};

struct Options {
    std::int32_t width = 1024, height = 768;
    std::int32_t limit = 256;
    double cRe = -0.8, cIm = 0.156;
    double centreRe = 0.0, centreIm = 0.0, halfWidth = 1.2, halfHeight = 1.2;
    bool greyTable = true;
    std::int32_t amplitude = 0, stepBits = 0, bounceBits = 0;
    std::int32_t bytesPerPixel = 4;
    std::int32_t frames = 1;
    std::int32_t renderer = ENGINE_RENDERER_FAST;
    std::int32_t threads = 0;  // the engine's default: every core, or RARIDIZE_THREADS
    std::int32_t simd = ENGINE_SIMD_AUTO;
    const char* out = nullptr;
    FileKind outKind = FILE_BMP;
    std::string exportBitmap, exportLog;  // both empty unless --export
    std::vector<Point> path;              // empty unless --path
    std::int32_t count = 0;               // frames of the morph
    FramePattern pattern;
    const char* y4m = nullptr;  // "-": standard output
    bool cGiven = false, framesGiven = false;
};

// 0 when every option was read, else the exit status; `help` or `version` set for --help or
// --version.
int ParseOptions(int argc, char** argv, Options* options, bool* help, bool* version);
void PrintUsage();

// The file name of frame `number` of a morph.
std::string FrameName(const FramePattern& pattern, std::int32_t number);
