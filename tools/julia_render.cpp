// julia_render.cpp — julia-render: Julia frames from the command line.
//
// Renders one view N times through the engine's frame renderer, prints one line of key=value
// pairs (size, limit, c, kernel, threads, median time per frame, iterations per frame and per
// second, pixels that never escaped) and can write the last frame as a bitmap. Bad input: a
// message naming the option and status 2, before anything is rendered or written; a bitmap that
// cannot be written: status 1.
//
// Options are a table: each one names its parser, which reads the value into Options.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/colour_table.h"
#include "engine/engine_options.h"
#include "engine/reference.h"
#include "engine/render.h"
#include "export/export_job.h"
#include "platform/platform.h"
#include "surface/bitmap_file.h"

namespace {

constexpr std::int32_t kMaxSide = 16384;
constexpr std::int32_t kMaxBitmapSide = 8192;
// Beyond these magnitudes a coordinate is no view of the set, and the exact arithmetic of the
// engine leaves its range.
constexpr double kMaxMagnitude = 1e30;
constexpr double kMinExtent = 1e-30;

struct Options {
    std::int32_t width = 1024, height = 768;
    std::int32_t limit = 256;
    double cRe = -0.8, cIm = 0.156;
    double centreRe = 0.0, centreIm = 0.0, halfWidth = 1.2, halfHeight = 1.2;
    bool greyTable = true;
    std::int32_t amplitude = 0, stepBits = 0, bounceBits = 0;
    std::int32_t bytesPerPixel = 4;
    std::int32_t frames = 1;
    std::int32_t kernel = ENGINE_KERNEL_FAST;
    std::int32_t threads = 0;  // the engine's default: every core, or RARIDIZE_THREADS
    std::int32_t simd = ENGINE_SIMD_AUTO;
    const char* out = nullptr;
    std::string exportBitmap, exportLog;  // both empty unless --export
};

// ---- Values -------------------------------------------------------------------------------------

// The text split at `separator` into exactly `count` non-empty fields.
bool Split(const char* text, char separator, std::size_t count, std::vector<std::string>* fields) {
    fields->clear();
    std::string field;
    for (const char* p = text;; ++p) {
        if (*p == separator || *p == '\0') {
            if (field.empty()) return false;
            fields->push_back(field);
            field.clear();
            if (*p == '\0') break;
        } else {
            field += *p;
        }
    }
    return fields->size() == count;
}

// A decimal integer from low to high, nothing else in the text.
bool ReadInt(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const auto [stop, error] = std::from_chars(begin, end, *value, 10);
    return error == std::errc() && stop == end && *value >= low && *value <= high;
}

bool ReadInt32(const std::string& text, std::int64_t low, std::int64_t high, std::int32_t* value) {
    std::int64_t wide = 0;
    if (!ReadInt(text, low, high, &wide)) return false;
    *value = static_cast<std::int32_t>(wide);
    return true;
}

// A 32-bit word in decimal or 0x hex, signed or as a bit pattern: -2^31 to 2^32 - 1.
bool ReadWord(const std::string& text, std::int32_t* word) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) at = 1;
    int base = 10;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    const char* begin = text.c_str() + at;
    const char* end = text.c_str() + text.size();
    std::uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(begin, end, magnitude, base);
    if (error != std::errc() || stop != end || begin == end) return false;
    if (negative ? magnitude > 0x80000000u : magnitude > 0xFFFFFFFFu) return false;
    const std::uint32_t pattern = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    *word = static_cast<std::int32_t>(pattern);
    return true;
}

// A finite double of at most kMaxMagnitude, in any form strtod reads (hex floats included).
bool ReadReal(const std::string& text, double* value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* stop = nullptr;
    *value = std::strtod(text.c_str(), &stop);
    return *stop == '\0' && std::isfinite(*value) && std::fabs(*value) <= kMaxMagnitude;
}

bool ReadExtent(const std::string& text, double* value) {
    return ReadReal(text, value) && (*value == 0.0 || std::fabs(*value) >= kMinExtent);
}

// ---- Options ------------------------------------------------------------------------------------

bool ParseSize(const char* value, Options* o) {
    std::vector<std::string> f;
    return Split(value, 'x', 2, &f) && ReadInt32(f[0], 1, kMaxSide, &o->width) &&
           ReadInt32(f[1], 1, kMaxSide, &o->height);
}

bool ParseLimit(const char* value, Options* o) { return ReadInt32(value, 1, 65535, &o->limit); }

bool ParseC(const char* value, Options* o) {
    std::vector<std::string> f;
    return Split(value, ',', 2, &f) && ReadReal(f[0], &o->cRe) && ReadReal(f[1], &o->cIm);
}

bool ParseView(const char* value, Options* o) {
    std::vector<std::string> f;
    return Split(value, ',', 4, &f) && ReadReal(f[0], &o->centreRe) && ReadReal(f[1], &o->centreIm) &&
           ReadExtent(f[2], &o->halfWidth) && ReadExtent(f[3], &o->halfHeight);
}

bool ParseTable(const char* value, Options* o) {
    if (std::strcmp(value, "grey") == 0) {
        o->greyTable = true;
        return true;
    }
    std::vector<std::string> f;
    o->greyTable = false;
    return Split(value, ',', 3, &f) && ReadInt32(f[0], 0, 255, &o->amplitude) && ReadWord(f[1], &o->stepBits) &&
           ReadWord(f[2], &o->bounceBits);
}

bool ParseBytesPerPixel(const char* value, Options* o) { return ReadInt32(value, 1, 4, &o->bytesPerPixel); }

bool ParseKernel(const char* value, Options* o) {
    o->kernel = EngineKernelFromName(value);
    return o->kernel >= 0;
}

bool ParseThreads(const char* value, Options* o) { return ReadInt32(value, 1, ENGINE_MAX_THREADS, &o->threads); }

bool ParseSimd(const char* value, Options* o) {
    o->simd = EngineSimdFromName(value);
    return o->simd >= 0;
}

bool ParseFrames(const char* value, Options* o) { return ReadInt32(value, 1, 1000000, &o->frames); }

bool ParseOut(const char* value, Options* o) {
    o->out = value;
    return *value != '\0';
}

bool ParseExport(const char* value, Options* o) {
    std::vector<std::string> f;
    if (!Split(value, ',', 2, &f)) return false;
    o->exportBitmap = f[0];
    o->exportLog = f[1];
    return true;
}

struct Option {
    const char* name;
    const char* value;  // what the value looks like, for messages and usage
    const char* help;
    bool (*parse)(const char* value, Options* options);
};

const Option kOptions[] = {
    {"size", "WxH", "frame size, 1 to 16384 on each axis (1024x768)", ParseSize},
    {"limit", "N", "iteration limit, 1 to 65535 (256)", ParseLimit},
    {"c", "RE,IM", "the parameter c (-0.8,0.156)", ParseC},
    {"view", "CRE,CIM,HW,HH", "centre and half-extents of the view (0,0,1.2,1.2)", ParseView},
    {"table", "grey|A,STEP,BOUNCE",
     "grey ramp, or a colour table of amplitude 0 to 255 and two 32-bit words, decimal or 0x hex (grey)",
     ParseTable},
    {"bpp", "N", "bytes per pixel, 1 to 4 (4)", ParseBytesPerPixel},
    {"kernel", "reference|fast", "the renderer: the reference, or the fast one with the same pixels (fast)",
     ParseKernel},
    {"threads", "N", "threads of the fast renderer, 1 to 256 (every core, or RARIDIZE_THREADS)", ParseThreads},
    {"simd", "auto|sse2|avx2|avx512", "vector instructions of the fast renderer (auto: the widest there is)",
     ParseSimd},
    {"frames", "N", "render the frame N times, 1 to 1000000 (1)", ParseFrames},
    {"out", "FILE", "write the last frame as a bitmap: 8-bit grey for --bpp 1, 24-bit for 3 or 4", ParseOut},
    {"export", "BMP,LOG",
     "run the export job on the view instead of frames: an 8-bit bitmap (width a multiple of 4) and its log",
     ParseExport},
};

void PrintUsage() {
    std::printf("usage: julia-render [--option VALUE | --option=VALUE]...\n\n");
    for (const Option& option : kOptions) std::printf("  --%s %s\n      %s\n", option.name, option.value, option.help);
    std::printf("  --help\n      this text\n\nPrints one line of key=value pairs per run.\n");
}

int Refuse(const char* option, const char* message) {
    std::fprintf(stderr, "julia-render: --%s: %s\n", option, message);
    return 2;
}

// 0 when every option was read, else the exit status; `help` set for --help.
int ParseOptions(int argc, char** argv, Options* options, bool* help) {
    for (int k = 1; k < argc; ++k) {
        const char* argument = argv[k];
        if (std::strcmp(argument, "--help") == 0) {
            *help = true;
            return 0;
        }
        if (std::strncmp(argument, "--", 2) != 0) {
            std::fprintf(stderr, "julia-render: unexpected argument '%s' (see --help)\n", argument);
            return 2;
        }
        const char* equals = std::strchr(argument + 2, '=');
        const std::string name = equals ? std::string(argument + 2, equals) : std::string(argument + 2);
        const Option* option = nullptr;
        for (const Option& candidate : kOptions)
            if (name == candidate.name) option = &candidate;
        if (option == nullptr) {
            std::fprintf(stderr, "julia-render: unknown option --%s (see --help)\n", name.c_str());
            return 2;
        }
        const char* value = equals ? equals + 1 : nullptr;
        if (value == nullptr) {
            if (k + 1 == argc) return Refuse(option->name, (std::string("missing value ") + option->value).c_str());
            value = argv[++k];  // taken whatever it starts with: "--c -0.8,0.156"
        }
        if (!option->parse(value, options)) {
            const std::string message = "bad value '" + std::string(value) + "', expected " + option->value +
                                        ": " + option->help;
            return Refuse(option->name, message.c_str());
        }
    }
    if (options->out != nullptr && options->bytesPerPixel == 2)
        return Refuse("out", "a bitmap takes 1, 3 or 4 bytes per pixel, not --bpp 2");
    if (options->out != nullptr && (options->width > kMaxBitmapSide || options->height > kMaxBitmapSide))
        return Refuse("out", "a bitmap is at most 8192 pixels on each axis");
    if (SetEngineSimd(options->simd) == 0) return Refuse("simd", "this processor lacks these instructions");
    if (!options->exportBitmap.empty() && options->width % 4 != 0)
        return Refuse("export", "the export's width must be a multiple of 4 (see --size)");
    return 0;
}

// ---- Running ------------------------------------------------------------------------------------

std::string Shortest(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The sum of the escape counts over the frame where the reference drew it (the fast renderer
// gives it with the frame), row by row through the row renderer: each row of
// the frame is a one-row view at that row's imaginary part, a 24-bit value.
std::int64_t FrameIterations(const Options& o, std::uint8_t* rowBuffer) {
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < o.height; ++i) {
        const double rowIm = JuliaRowIm(i, o.height, o.halfHeight, o.centreIm);
        sum += RenderJuliaRows(rowBuffer, o.width, 1, o.limit, o.centreRe, rowIm, o.halfWidth, 0.0, o.cRe, o.cIm) -
               o.width;
    }
    return sum;
}

ColourTable MakeTable(const Options& o) {
    ColourTable table;
    if (o.greyTable) {
        for (int i = 0; i < 256; ++i) {
            table.entry[i][0] = table.entry[i][1] = table.entry[i][2] = static_cast<std::uint8_t>(i);
            table.entry[i][3] = 0;
        }
    } else {
        BuildColourTable(&table, o.amplitude, o.stepBits, o.bounceBits);
    }
    return table;
}

// The export job reports nothing, so each file is first created here to name the one that fails;
// the job replaces both.
bool CanCreate(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "julia-render: cannot create %s\n", path.c_str());
        return false;
    }
    std::fclose(file);
    return true;
}

// The export job with the real counter and pauses; one line with its total time.
int RunExport(const Options& o) {
    if (!CanCreate(o.exportBitmap) || !CanCreate(o.exportLog)) return 1;
    const ColourTable table = MakeTable(o);
    const auto start = std::chrono::steady_clock::now();
    ExportJuliaImage(o.exportBitmap.c_str(), o.exportLog.c_str(), o.width, o.height, o.limit, o.centreRe,
                     o.centreIm, o.halfWidth, o.halfHeight, o.cRe, o.cIm, &table);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("export=%s,%s size=%dx%d limit=%d c=%s,%s view=%s,%s,%s,%s total_s=%.3f\n", o.exportBitmap.c_str(),
                o.exportLog.c_str(), o.width, o.height, o.limit, Shortest(o.cRe).c_str(), Shortest(o.cIm).c_str(),
                Shortest(o.centreRe).c_str(), Shortest(o.centreIm).c_str(), Shortest(o.halfWidth).c_str(),
                Shortest(o.halfHeight).c_str(), seconds);
    return 0;
}

int Run(const Options& o) {
    const ColourTable table = MakeTable(o);

    const std::size_t frameBytes = static_cast<std::size_t>(o.width) * o.height * o.bytesPerPixel;
    auto* frame = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, frameBytes));
    auto* row = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, o.width));
    if (frame == nullptr || row == nullptr) {
        std::fprintf(stderr, "julia-render: cannot allocate %zu bytes for the frame\n", frameBytes);
        platform::GlobalFree(frame);
        platform::GlobalFree(row);
        return 1;
    }

    std::vector<double> seconds;
    seconds.reserve(static_cast<std::size_t>(o.frames));
    std::int32_t neverEscaped = 0;
    std::int64_t iterations = -1;
    for (std::int32_t k = 0; k < o.frames; ++k) {
        const auto start = std::chrono::steady_clock::now();
        neverEscaped = RenderJuliaFrameSummed(frame, o.width, o.height, o.bytesPerPixel, o.limit, o.centreRe,
                                              o.centreIm, o.halfWidth, o.halfHeight, o.cRe, o.cIm, &table, &iterations);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    const double median = seconds.size() % 2 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    const bool fast = iterations >= 0;  // what really ran
    if (!fast) iterations = FrameIterations(o, row);
    platform::GlobalFree(row);

    std::printf("size=%dx%d limit=%d c=%s,%s view=%s,%s,%s,%s kernel=%s threads=%d simd=%s frames=%d "
                "median_ms=%.3f iterations=%lld iterations_per_s=%.4g never_escaped=%d\n",
                o.width, o.height, o.limit, Shortest(o.cRe).c_str(), Shortest(o.cIm).c_str(),
                Shortest(o.centreRe).c_str(), Shortest(o.centreIm).c_str(), Shortest(o.halfWidth).c_str(),
                Shortest(o.halfHeight).c_str(), EngineKernelName(fast ? ENGINE_KERNEL_FAST : ENGINE_KERNEL_REFERENCE),
                fast ? GetEngineThreads() : 1, fast ? EngineSimdName(GetEngineSimd()) : "none",
                o.frames, median * 1e3, static_cast<long long>(iterations),
                median > 0 ? static_cast<double>(iterations) / median : 0.0, neverEscaped);
    std::fflush(stdout);

    int status = 0;
    if (o.out != nullptr &&
        WriteSurfaceBmp(o.out, frame, o.bytesPerPixel, o.width * o.bytesPerPixel, o.width, o.height) == 0) {
        std::fprintf(stderr, "julia-render: cannot write the bitmap %s\n", o.out);
        status = 1;
    }
    platform::GlobalFree(frame);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool help = false;
    if (const int status = ParseOptions(argc, argv, &options, &help)) return status;
    if (help) {
        PrintUsage();
        return 0;
    }
    SetEngineKernel(options.kernel);
    SetEngineThreads(options.threads);
    return options.exportBitmap.empty() ? Run(options) : RunExport(options);
}
