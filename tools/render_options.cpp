// render_options.cpp — the option table of julia-render, the readers of its values, the checks
// of what the options ask together.
#include "tools/render_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The largest size on both axes at 4 bytes per pixel is 16384 * 16384 * 4 = 2^30 bytes, which
// still fits a signed 32-bit number.
constexpr std::int32_t MAX_SIDE = 16384;
// The lower bound for .bmp files; CheckCombination applies it, since ParseSize cannot know yet
// which kind of file --out names.
constexpr std::int32_t MAX_BITMAP_SIDE = 8192;
// Beyond these magnitudes a coordinate is no view of the set, and the exact arithmetic of the
// engine leaves its range.
constexpr double MAX_MAGNITUDE = 1e30;
// The smallest half-extent other than zero: ReadExtent lets 0 through and refuses 1e-31.
constexpr double MIN_EXTENT = 1e-30;

// ---- Values -------------------------------------------------------------------------------------

// The text split at `separator` into fields, none of them empty.
bool SplitAll(const char* text, char separator, std::vector<std::string>* fields) {
    fields->clear();
    std::string field;
    // The end of the text closes a field just as a separator does, so "1,2," is refused for its
    // empty last field and an empty text for its only one. The loop needs no condition, as both
    // ways out are inside it.
    for (const char* p = text;; ++p) {
        if (*p == separator || *p == '\0') {
            if (field.empty()) return false;
            fields->push_back(field);
            field.clear();
            if (*p == '\0') return true;
        } else {
            field += *p;
        }
    }
}

// The text split at `separator` into exactly `count` non-empty fields.
bool Split(const char* text, char separator, std::size_t count, std::vector<std::string>* fields) {
    return SplitAll(text, separator, fields) && fields->size() == count;
}

// A decimal integer from low to high, nothing else in the text.
bool ReadInt(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t* value) {
    // from_chars skips no spaces and takes no plus sign, so " 5" and "+5" are refused; the
    // comparison with the end refuses "5x". A number too large for 64 bits comes back as an error,
    // and the range is looked at only when there was none.
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const auto [stop, error] = std::from_chars(begin, end, *value, 10);
    return error == std::errc() && stop == end && *value >= low && *value <= high;
}

// The range is checked in 64 bits before the value is narrowed, so low and high must themselves
// fit 32 bits. On failure *value keeps what it held.
bool ReadInt32(const std::string& text, std::int64_t low, std::int64_t high, std::int32_t* value) {
    std::int64_t wide = 0;
    if (!ReadInt(text, low, high, &wide)) return false;
    *value = static_cast<std::int32_t>(wide);
    return true;
}

// A 32-bit word in decimal or 0x hex, signed or as a bit pattern: -2^31 to 2^32 - 1.
bool ReadWord(const std::string& text, std::int32_t* word) {
    // Index of the first character after the sign and the 0x. It is never beyond the end of the
    // text, even for "" or "-", which the compare below needs in order not to throw.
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
    // Read as unsigned, so that a second minus sign is refused, and in 64 bits, so that the bounds
    // below can be checked before anything is cut off. from_chars knows no 0x prefix, which is why
    // it was stepped over above.
    std::uint64_t magnitude = 0;
    const auto [stop, error] = std::from_chars(begin, end, magnitude, base);
    if (error != std::errc() || stop != end || begin == end) return false;
    // A negative number may reach 2^31 in magnitude, a plain one 2^32 - 1: "-2147483648" and
    // "0xFFFFFFFF" pass, "-2147483649" does not.
    if (negative ? magnitude > 0x80000000u : magnitude > 0xFFFFFFFFu) return false;
    // The negation wraps in 64 bits and the cast keeps the low 32: "-0x10" has magnitude 16,
    // becomes 0xFFFFFFF0 and ends as -16. "0xFFFFFFFF" ends as -1.
    const std::uint32_t pattern = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    *word = static_cast<std::int32_t>(pattern);
    return true;
}

// A finite double of at most MAX_MAGNITUDE, in any form strtod reads (hex floats included).
bool ReadReal(const std::string& text, double* value) {
    // strtod would skip leading white space by itself, and for an empty text it would stop at once
    // on the terminator, which the test below would take for a good 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* stop = nullptr;
    *value = std::strtod(text.c_str(), &stop);
    // strtod also reads "inf" and "nan" and gives infinity for "1e400"; isfinite refuses these.
    // Text after the number leaves stop short of the terminator.
    return *stop == '\0' && std::isfinite(*value) && std::fabs(*value) <= MAX_MAGNITUDE;
}

// The sign is not checked: "-1.2" passes as "1.2" does.
bool ReadExtent(const std::string& text, double* value) {
    return ReadReal(text, value) && (*value == 0.0 || std::fabs(*value) >= MIN_EXTENT);
}

// ---- Options ------------------------------------------------------------------------------------

bool ParseSize(const char* value, Options* o) {
    std::vector<std::string> f;
    // The fields are written one by one, so "640x0" has set the width before it is refused. This
    // holds for the other parsers of several fields too: after a failure the options are not to be
    // used.
    return Split(value, 'x', 2, &f) && ReadInt32(f[0], 1, MAX_SIDE, &o->width) &&
           ReadInt32(f[1], 1, MAX_SIDE, &o->height);
}

bool ParseLimit(const char* value, Options* o) { return ReadInt32(value, 1, 65535, &o->limit); }

// cGiven records that the option was there, whatever its value, so that CheckCombination can
// refuse it beside --path even when it repeats the default.
bool ParseC(const char* value, Options* o) {
    std::vector<std::string> f;
    o->cGiven = true;
    return Split(value, ',', 2, &f) && ReadReal(f[0], &o->cRe) && ReadReal(f[1], &o->cIm);
}

bool ParseView(const char* value, Options* o) {
    std::vector<std::string> f;
    return Split(value, ',', 4, &f) && ReadReal(f[0], &o->centreRe) && ReadReal(f[1], &o->centreIm) &&
           ReadExtent(f[2], &o->halfWidth) && ReadExtent(f[3], &o->halfHeight);
}

bool ParseTable(const char* value, Options* o) {
    // Each form sets greyTable, so when --table is given twice the last one decides.
    if (std::strcmp(value, "grey") == 0) {
        o->greyTable = true;
        return true;
    }
    std::vector<std::string> f;
    o->greyTable = false;
    // With amplitude 0 every draw gives still ramps, and a negative step word never runs out:
    // such a table is never finished.
    return Split(value, ',', 3, &f) && ReadInt32(f[0], 0, 255, &o->amplitude) && ReadWord(f[1], &o->stepBits) &&
           ReadWord(f[2], &o->bounceBits) && (o->amplitude != 0 || o->stepBits >= 0);
}

// 2 passes here, and CheckCombination refuses it only when a picture or a stream is to be written.
bool ParseBytesPerPixel(const char* value, Options* o) { return ReadInt32(value, 1, 4, &o->bytesPerPixel); }

bool ParseRenderer(const char* value, Options* o) {
    o->renderer = EngineRendererFromName(value);
    return o->renderer >= 0;
}

bool ParseThreads(const char* value, Options* o) { return ReadInt32(value, 1, ENGINE_MAX_THREADS, &o->threads); }

// Only the name is checked here; whether the processor has the instructions is asked at the end of
// ParseOptions.
bool ParseSimd(const char* value, Options* o) {
    o->simd = EngineSimdFromName(value);
    return o->simd >= 0;
}

// The default is already 1, so framesGiven is what tells "--frames 1" from no option at all.
bool ParseFrames(const char* value, Options* o) {
    o->framesGiven = true;
    return ReadInt32(value, 1, 1000000, &o->frames);
}

bool ParseOut(const char* value, Options* o) {
    // The pointer is kept, not a copy: the argument strings must outlive the Options.
    o->out = value;
    return *value != '\0';
}

// Two points or more, RE,IM each, separated by colons.
bool ParsePath(const char* value, Options* o) {
    std::vector<std::string> points;
    if (!SplitAll(value, ':', &points) || points.size() < 2) return false;
    // A second --path replaces the first instead of lengthening it.
    o->path.clear();
    for (const std::string& point : points) {
        std::vector<std::string> f;
        Point p;
        if (!Split(point.c_str(), ',', 2, &f) || !ReadReal(f[0], &p.re) || !ReadReal(f[1], &p.im)) return false;
        o->path.push_back(p);
    }
    return true;
}

// As 0 is refused, a count of 0 in Options means that --count was not given; CheckCombination
// relies on this.
bool ParseCount(const char* value, Options* o) { return ReadInt32(value, 2, 1000000, &o->count); }

bool ParseY4m(const char* value, Options* o) {
    o->y4m = value;
    return *value != '\0';
}

bool ParseExport(const char* value, Options* o) {
    std::vector<std::string> f;
    // Neither field can be empty, so a non-empty exportBitmap is the sign of an export everywhere
    // below. A file name with a comma in it makes three fields and is refused.
    if (!Split(value, ',', 2, &f)) return false;
    o->exportBitmap = f[0];
    o->exportLog = f[1];
    return true;
}

struct Option {
    const char* name;
    const char* value;  // what the value looks like, for messages and usage
    const char* help;
    // Returns false for a bad value; ParseOptions then prints the message, built from value and
    // help.
    bool (*parse)(const char* value, Options* options);
};

// Names stand without their dashes, and PrintUsage lists the options in this order. The ranges and
// defaults in the help are plain text: a change to a parser's bounds or to a default in Options
// must be made here too.
const Option OPTIONS[] = {
    {"size", "WxH", "frame size, 1 to 16384 on each axis (1024x768)", ParseSize},
    {"limit", "N", "iteration limit, 1 to 65535 (256)", ParseLimit},
    {"c", "RE,IM", "the parameter c (-0.8,0.156)", ParseC},
    {"view", "CRE,CIM,HW,HH", "centre and half-extents of the view (0,0,1.2,1.2)", ParseView},
    {"table", "grey|A,STEP,BOUNCE",
     "grey ramp, or a colour table of amplitude 0 to 255 and two 32-bit words, decimal or 0x hex; amplitude 0 "
     "takes a step word of 0 or more (grey)",
     ParseTable},
    {"bpp", "N", "bytes per pixel, 1 to 4 (4)", ParseBytesPerPixel},
    {"renderer", "reference|fast", "the reference renderer, or the fast one with the same pixels (fast)",
     ParseRenderer},
    {"kernel", "reference|fast", "the same as --renderer", ParseRenderer},
    {"threads", "N", "threads of the fast renderer, 1 to 256 (every core, or RARIDIZE_THREADS)", ParseThreads},
    {"simd", "auto|sse2|avx2|avx512|simd128",
     "vector instructions of the fast renderer (auto: the widest there is; simd128 in the browser build)", ParseSimd},
    {"frames", "N", "render the frame N times, 1 to 1000000 (1)", ParseFrames},
    {"out", "FILE",
     "write the last frame to FILE, named as given: a bitmap where FILE ends in .bmp (8-bit grey for --bpp 1, "
     "24-bit for 3 or 4), a PNG where it ends in .png (8-bit grey for --bpp 1, RGB for 3 or 4); with --path, "
     "every frame, the name holding its number as %d or %04d",
     ParseOut},
    {"path", "RE,IM:RE,IM[:...]", "a morph: c moves along this path, evenly, from its first point to its last",
     ParsePath},
    {"count", "N", "frames of the morph, both ends included, 2 to 1000000", ParseCount},
    {"y4m", "FILE", "write the morph as a YUV4MPEG2 stream (4:4:4, 25 frames a second); - for standard output",
     ParseY4m},
    {"export", "BMP,LOG",
     "run the export job on the view instead of frames: an 8-bit bitmap (width a multiple of 4) and its log",
     ParseExport},
};

// Returns the exit status, so that a check can refuse and return in one statement.
int Refuse(const char* option, const char* message) {
    std::fprintf(stderr, "julia-render: --%s: %s\n", option, message);
    return 2;
}

// Only the name is put in lower case, so the extension must be given that way: "A.PNG" ends with
// ".png". A name that is nothing but the extension does not count.
bool EndsWith(const char* name, const char* extension) {
    const std::size_t length = std::strlen(name), tail = std::strlen(extension);
    if (length <= tail) return false;
    for (std::size_t k = 0; k < tail; ++k)
        if (std::tolower(static_cast<unsigned char>(name[length - tail + k])) != extension[k]) return false;
    return true;
}

// A name with exactly one frame number in it, %d with an optional 0 flag and a width up to 9,
// and %% for a percent sign. The number is put in by FrameName, never by printf's own reading of
// a name that the user wrote.
bool ParsePattern(const char* name, FramePattern* pattern) {
    bool found = false;
    // Characters go to the prefix until the number is found, then to the suffix: "f%04d.png" gives
    // "f", zeros, width 4 and ".png". Text is appended, so the pattern must come in empty.
    std::string* text = &pattern->prefix;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p != '%') {
            *text += *p;
            continue;
        }
        if (p[1] == '%') {
            *text += *++p;
            continue;
        }
        if (found) return false;
        found = true;
        ++p;
        if (*p == '0') {
            pattern->zeros = true;
            ++p;
        }
        // One digit at most: in "%12d" the 2 stands where the d must be, and the name is refused.
        if (*p >= '1' && *p <= '9') pattern->width = *p++ - '0';
        // Also catches a name that ends inside the number, such as "f%", before the loop could
        // step past its terminator.
        if (*p != 'd') return false;
        text = &pattern->suffix;
    }
    return found;
}

// True when `name` is the name of one of the `count` frames of `pattern`, as written.
bool IsFrameName(const FramePattern& pattern, std::int32_t count, const std::string& name) {
    const std::size_t outside = pattern.prefix.size() + pattern.suffix.size();
    // The length is tested first, so that prefix and suffix cannot overlap in the name and at
    // least one character is left between them.
    if (name.size() <= outside || name.compare(0, pattern.prefix.size(), pattern.prefix) != 0 ||
        name.compare(name.size() - pattern.suffix.size(), std::string::npos, pattern.suffix) != 0)
        return false;
    const std::string digits = name.substr(pattern.prefix.size(), name.size() - outside);
    // Nine characters lose no frame: the width is at most 9 and the numbers stay below 1000000.
    // They also keep the number within 32 bits.
    if (digits.find_first_not_of(" 0123456789") != std::string::npos || digits.size() > 9) return false;
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    // Building the name again settles the padding: with "f%04d.png", "f12.png" gives 12, whose
    // frame is "f0012.png", so it is no frame's name.
    return number < count && FrameName(pattern, static_cast<std::int32_t>(number)) == name;
}

// What the options ask together; 0 when they fit, else the exit status.
int CheckCombination(Options* o) {
    const bool exporting = !o->exportBitmap.empty(), morphing = !o->path.empty();
    if (exporting && (o->out != nullptr || morphing || o->y4m != nullptr))
        return Refuse(o->out != nullptr ? "out"
                      : morphing        ? "path"
                                        : "y4m",
                      "cannot go with --export, which writes its own bitmap and log");
    // True when just one of the two is given; the message goes under the one that is there.
    if (morphing != (o->count != 0)) return Refuse(morphing ? "path" : "count", "--path and --count go together");
    if (o->y4m != nullptr && !morphing) return Refuse("y4m", "a stream is a morph's: give --path and --count");
    if (morphing && o->cGiven) return Refuse("c", "a morph takes its c from --path");
    if (morphing && o->framesGiven) return Refuse("frames", "a morph renders each of its frames once");
    if (o->bytesPerPixel == 2 && (o->out != nullptr || o->y4m != nullptr))
        return Refuse(o->out != nullptr ? "out" : "y4m", "a picture takes 1, 3 or 4 bytes per pixel, not --bpp 2");
    // The checks below concern the file of --out only; a morph that goes to a stream alone is done
    // here.
    if (o->out == nullptr) return 0;
    if (EndsWith(o->out, ".png")) {
        o->outKind = FILE_PNG;
    } else if (EndsWith(o->out, ".bmp")) {
        o->outKind = FILE_BMP;
    } else {
        return Refuse("out", "the name must end in .bmp or .png");
    }
    if (o->outKind == FILE_BMP && (o->width > MAX_BITMAP_SIDE || o->height > MAX_BITMAP_SIDE))
        return Refuse("out", "a bitmap is at most 8192 pixels on each axis");
    // Only a morph's name is read as a pattern; for a single picture a percent sign is left as it
    // is.
    if (morphing && !ParsePattern(o->out, &o->pattern))
        return Refuse("out", "a morph's file name holds its frame number once, as %d or %04d (%% for a percent sign)");
    // Needs the pattern just read by ParsePattern, so it must come after it.
    if (morphing && o->y4m != nullptr && IsFrameName(o->pattern, o->count, o->y4m))
        return Refuse("y4m", (std::string("the stream would overwrite a frame of --out: ") + o->y4m).c_str());
    return 0;
}

}  // namespace

void PrintUsage() {
    std::printf("usage: julia-render [--option VALUE | --option=VALUE]...\n\n");
    for (const Option& option : OPTIONS) std::printf("  --%s %s\n      %s\n", option.name, option.value, option.help);
    std::printf(
        "  -h, --help\n      this text\n  --version\n      the version\n\n"
        "Prints one line of key=value pairs per run (on standard error when the stream goes to standard "
        "output).\n");
}

std::string FrameName(const FramePattern& pattern, std::int32_t number) {
    std::string digits = std::to_string(number);
    // The width is a minimum: with width 4 and zeros, 12 becomes "0012" and 12345 stays whole. The
    // test also keeps the unsigned subtraction below from wrapping.
    if (static_cast<std::int32_t>(digits.size()) < pattern.width)
        digits.insert(0, pattern.width - digits.size(), pattern.zeros ? '0' : ' ');
    return pattern.prefix + digits + pattern.suffix;
}

int ParseOptions(int argc, char** argv, Options* options, bool* help, bool* version) {
    // Options are read from left to right and a later one overwrites an earlier one; what they ask
    // together is checked only after the last, so their order does not matter there.
    for (int k = 1; k < argc; ++k) {
        const char* argument = argv[k];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
            std::strcmp(argument, "--version") == 0) {
            *(argument[1] == 'h' || argument[2] == 'h' ? help : version) = true;
            // Returns at once with status 0: later arguments are not read and no combination is
            // checked, so the caller must look at help and version before using the options.
            return 0;
        }
        if (std::strncmp(argument, "--", 2) != 0) {
            std::fprintf(stderr, "julia-render: unexpected argument '%s' (see --help)\n", argument);
            return 2;
        }
        // The first equals sign ends the name, so a value may hold others: "--out=a=b.png" names
        // the file "a=b.png".
        const char* equals = std::strchr(argument + 2, '=');
        const std::string name = equals ? std::string(argument + 2, equals) : std::string(argument + 2);
        const Option* option = nullptr;
        for (const Option& candidate : OPTIONS)
            if (name == candidate.name) option = &candidate;
        if (option == nullptr) {
            std::fprintf(stderr, "julia-render: unknown option --%s (see --help)\n", name.c_str());
            return 2;
        }
        // "--c=" has a value, an empty one, which goes to the parser; only an option without an
        // equals sign takes the next argument.
        const char* value = equals ? equals + 1 : nullptr;
        if (value == nullptr) {
            if (k + 1 == argc) return Refuse(option->name, (std::string("missing value ") + option->value).c_str());
            value = argv[++k];  // taken whatever it starts with: "--c -0.8,0.156"
        }
        if (!option->parse(value, options)) {
            const std::string message =
                "bad value '" + std::string(value) + "', expected " + option->value + ": " + option->help;
            return Refuse(option->name, message.c_str());
        }
    }
    if (const int status = CheckCombination(options)) return status;
    // This changes the engine's own setting, so it waits until the options are known to fit
    // together.
    if (SetEngineSimd(options->simd) == 0) return Refuse("simd", "this processor lacks these instructions");
    // Checked after all options are read, as --size may come after --export: 1024 passes, 1022 is
    // refused.
    if (!options->exportBitmap.empty() && options->width % 4 != 0)
        return Refuse("export", "the export's width must be a multiple of 4 (see --size)");
    return 0;
}
