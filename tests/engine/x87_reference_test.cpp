// x87_reference_test.cpp — the engine against an independent single-precision machine.
//
// The x87 unit with its precision control at 24 bits rounds the exact result of every addition,
// multiplication and division once to a 24-bit significand, to nearest: the engine's rule. Its
// exponent range is wider than a double's, so down to 2^-1051, where a double still holds 24
// bits, the two agree exactly; below, the rule rounds to the double's own subnormal grid, which
// the unit gives for an exact product at full precision stored to a double. Inputs reach the x87
// code from memory at run time, so nothing is folded at build time with full precision.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/engine_options.h"
#include "engine/exact.h"
#include "engine/reference.h"
#include "engine/render.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHaveX87 = true;

// The given precision control (bits 8-9: 0 for 24 bits, 3 for 64) and rounding to nearest while
// alive; the caller's word afterwards.
class X87Precision {
public:
    explicit X87Precision(std::uint16_t control) {
        asm volatile("fnstcw %0" : "=m"(saved_) : : "memory");
        const std::uint16_t word = (saved_ & ~0x0F00) | (control << 8);
        asm volatile("fldcw %0" : : "m"(word) : "memory");
    }
    ~X87Precision() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
    X87Precision(const X87Precision&) = delete;
    X87Precision& operator=(const X87Precision&) = delete;

private:
    std::uint16_t saved_;
};
#else
constexpr bool kHaveX87 = false;
struct X87Precision {
    explicit X87Precision(std::uint16_t) {}
};
#endif

constexpr std::uint16_t PC_24 = 0, PC_64 = 3;

#define SKIP_WITHOUT_X87() \
    if (!kHaveX87) GTEST_SKIP() << "no x87 unit on this machine"

// ---- The helpers --------------------------------------------------------------------------------

enum Op { ADD, ADD_24, MULTIPLY, MULTIPLY_24, DIVIDE };
const char* const kOpNames[] = {"AddExact", "Add24", "MultiplyExact", "Multiply24", "DivideExact"};

struct Operands {
    std::vector<double> a;  // a 24-bit value but for DIVIDE
    std::vector<double> b;  // a 24-bit value for ADD_24 and MULTIPLY_24, an integer for DIVIDE
};

constexpr double kDoubleHolds24Bits = 0x1p-1051;

// The rule's results as the unit gives them; NaN where it cannot (a product with more than 64
// bits or a quotient, below 2^-1051).
[[gnu::noinline]] void X87Results(Op op, const Operands& in, std::vector<double>* out) {
    out->resize(in.a.size());
    {
        X87Precision single(PC_24);
        for (std::size_t k = 0; k < in.a.size(); ++k) {
            const long double a = in.a[k], b = in.b[k];
            const long double r = op == ADD || op == ADD_24 ? a + b : op == DIVIDE ? a / b : a * b;
            // Sums below 2^-1022 are exact, so every sum lands on the double's grid.
            const bool held = r == 0 || std::fabs(r) >= kDoubleHolds24Bits || op == ADD || op == ADD_24;
            (*out)[k] = held ? static_cast<double>(r) : NAN;  // already 24 bits: exact
        }
    }
    X87Precision full(PC_64);
    for (std::size_t k = 0; k < in.a.size(); ++k) {
        if (op != MULTIPLY_24 || !std::isnan((*out)[k])) continue;
        const long double a = in.a[k], b = in.b[k];
        (*out)[k] = static_cast<double>(a * b);  // 48 bits, exact; the store rounds once
    }
}

double EngineResult(Op op, double a, double b) {
    switch (op) {
        case ADD: return AddExact(a, b);
        case ADD_24: return Add24(a, b);
        case MULTIPLY: return MultiplyExact(a, b);
        case MULTIPLY_24: return Multiply24(a, b);
        case DIVIDE: return DivideExact(a, static_cast<std::int32_t>(b));
    }
    return 0.0;
}

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::int64_t Int(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
    }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    double Real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine_); }
    // A value with `bits` random significand bits and the given binary exponent, random sign.
    double Value(int bits, int exponent) {
        const double significand =
            1.0 + std::ldexp(static_cast<double>(Int(0, (std::int64_t{1} << (bits - 1)) - 1)), 1 - bits);
        return (Chance(50) ? -1.0 : 1.0) * std::ldexp(significand, exponent);
    }
    double Float(int exponent) { return Value(24, exponent); }
    double Double(int exponent) { return Value(53, exponent); }

private:
    std::mt19937_64 engine_;
};

// Half a float step above a random float: a tie of rounding to float, exactly a double.
double Midpoint(Random* random, int exponent) {
    const double f = std::fabs(random->Float(exponent));
    return (random->Chance(50) ? -1.0 : 1.0) * (f + std::ldexp(1.0, std::ilogb(f) - 24));
}

// Doubles next to a value, where rounding through double would land on a tie.
double Nudge(Random* random, double value) {
    double nudged = value;
    for (std::int64_t steps = random->Int(1, 2); steps > 0; --steps)
        nudged = std::nextafter(nudged, random->Chance(50) ? INFINITY : -INFINITY);
    return nudged;
}

// Exponents of the results: around 1 (where rounding through double goes wrong), or at the
// bottom of the range, half of them among float's subnormals.
enum Range { AROUND_ONE, BOTTOM };

int ResultExponent(Random* random, Range range) {
    if (range == AROUND_ONE) return static_cast<int>(random->Int(-30, 30));
    return static_cast<int>(random->Chance(50) ? random->Int(-152, -120) : random->Int(-1074, -153));
}

Operands MakeOperands(Op op, Range range, Random* random, std::size_t count) {
    Operands in;
    while (in.a.size() < count) {
        const int e = ResultExponent(random, range);
        double a = 0, b = 0;
        const std::int64_t kind = random->Int(0, 3);  // general, float operand, tie, near tie
        if (op == ADD || op == ADD_24) {
            a = random->Float(e);
            if (kind == 0)
                b = op == ADD ? random->Double(e + static_cast<int>(random->Int(-60, 60)))
                              : random->Float(e - static_cast<int>(random->Int(0, 30)));
            if (kind == 1) b = random->Float(e + static_cast<int>(random->Int(-30, 30)));
            if (kind >= 2 && op == ADD) {
                // a + b == M, a tie, with b a double that is not a float (unless cancellation
                // is exact, which the x87 then confirms either way).
                const double m = Midpoint(random, e);
                a = random->Float(e - static_cast<int>(random->Int(1, 28)));
                b = m - a;
                if (kind == 3) b = Nudge(random, b);
            }
            if (kind >= 2 && op == ADD_24) {
                // b's bits reach one below a's last place or beyond: ties and near ties.
                b = random->Float(e - static_cast<int>(random->Int(1, 26)));
            }
            if (random->Chance(5))
                b = -a + (op == ADD ? random->Double(e - static_cast<int>(random->Int(1, 40)))
                                    : random->Float(e - static_cast<int>(random->Int(1, 23))));
        } else if (op == MULTIPLY || op == MULTIPLY_24) {
            const int ea = static_cast<int>(random->Int(-10, 10));
            a = random->Float(ea);
            if (kind == 0) b = op == MULTIPLY ? random->Double(e - ea) : random->Float(e - ea);
            if (kind == 1) b = random->Float(e - ea);
            if (kind >= 2) {
                // Small odd factors make a * b a tie or a near tie, of the 24-bit grid or of the
                // double's subnormal one: a quarter of the time for MULTIPLY_24's 24-bit b.
                a = std::ldexp(static_cast<double>(2 * random->Int(0, 8) + 1), static_cast<int>(random->Int(-4, 4)));
                if (op == MULTIPLY_24) {
                    b = random->Float(e - std::ilogb(a));
                } else {
                    b = Midpoint(random, e) / a;
                    if (kind == 3) b = Nudge(random, b);
                }
            }
            if (random->Chance(3)) a = static_cast<double>(random->Int(-20000, 20000));  // the grid's integers
        } else {
            const std::int64_t span = random->Chance(50) ? 64 : random->Chance(50) ? 16384 : INT32_MAX;
            b = static_cast<double>(random->Int(1, span) * (random->Chance(80) ? 1 : -1));
            const int ea = e + std::ilogb(b);
            if (kind == 0) a = random->Double(ea);
            const std::int64_t twiceB = 2 * static_cast<std::int64_t>(std::fabs(b));
            if (kind == 1)
                a = range == AROUND_ONE ? static_cast<double>(random->Int(-twiceB, twiceB)) : random->Float(ea);
            if (kind >= 2) {
                const double m = Midpoint(random, e);
                a = m * b;  // a tie when exact, a near tie otherwise
                if (kind == 3) a = Nudge(random, a);
            }
        }
        in.a.push_back(a);
        in.b.push_back(b);
    }
    return in;
}

void CompareHelper(Op op, Range range) {
    const char* name = kOpNames[op];
    Random random(0x5EED0000u + op + 16 * range);
    const Operands in = MakeOperands(op, range, &random, 300000);
    std::vector<double> expected;
    X87Results(op, in, &expected);
    int mismatches = 0, naiveMismatches = 0, compared = 0;
    for (std::size_t k = 0; k < in.a.size(); ++k) {
        if (std::isnan(expected[k])) continue;
        ++compared;
        const double got = EngineResult(op, in.a[k], in.b[k]);
        if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected[k]) && ++mismatches <= 10)
            ADD_FAILURE() << name << std::hexfloat << "(" << in.a[k] << ", " << in.b[k] << ") = " << got
                          << ", x87 says " << expected[k];
        const double a = in.a[k], b = in.b[k];
        const double naive = static_cast<float>(op == ADD || op == ADD_24 ? a + b : op == DIVIDE ? a / b : a * b);
        if (naive != expected[k]) ++naiveMismatches;
    }
    EXPECT_EQ(mismatches, 0) << name;
    EXPECT_GT(compared, 250000) << name;
    // The cases must include those that rounding through double to float gets wrong (which it
    // never does around 1 for 24-bit operands).
    if (range == BOTTOM || (op != ADD_24 && op != MULTIPLY_24)) {
        EXPECT_GT(naiveMismatches, 100) << name;
    }
}

TEST(ExactHelpers, MatchX87AroundOne) {
    SKIP_WITHOUT_X87();
    for (Op op : {ADD, ADD_24, MULTIPLY, MULTIPLY_24, DIVIDE}) CompareHelper(op, AROUND_ONE);
}

TEST(ExactHelpers, MatchX87AtTheBottomOfTheRange) {
    SKIP_WITHOUT_X87();
    for (Op op : {ADD, ADD_24, MULTIPLY, MULTIPLY_24, DIVIDE}) CompareHelper(op, BOTTOM);
}

// Rounding a double: the last bits of normal and subnormal doubles, ties to even, the carry into
// the next binade and past the largest value.
TEST(ExactHelpers, Round24) {
    struct Case {
        double value, rounded;
    } const cases[] = {
        {1.0 + 0x1p-24, 1.0},                           // tie, to even
        {1.0 + 0x1p-23 + 0x1p-24, 1.0 + 0x1p-22},       // tie, to even upwards
        {1.0 + 0x1p-24 + 0x1p-52, 1.0 + 0x1p-23},       // just above the tie
        {2.0 - 0x1p-25, 2.0},                           // carry into the next binade
        {-0x1.fffffep-127 - 0x1p-151, -0x1p-126},       // a tie just below float's normals, to even
        {0x1.fffffep-127 - 0x1p-152, 0x1.fffffep-127},  // 24 bits where a float keeps 23
        {0x1.000002p-1040, 0x1.000002p-1040},           // a subnormal double with 24 bits
        {0x1.000003p-1040, 0x1.000004p-1040},           // ... its tie, to even upwards
        {0x1.000001p-1040, 0x1.000000p-1040},           // ... the tie below, to even downwards
        {0x1.0000011p-1040, 0x1.000002p-1040},          // ... just above it
        {0x1p-1074, 0x1p-1074},
        {-0.0, -0.0},
        {0x1.ffffffp1023, INFINITY},  // the tie past the largest 24-bit value
        {0x1.fffffefp1023, 0x1.fffffep1023},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(Round24(c.value)), std::bit_cast<std::uint64_t>(c.rounded))
            << std::hexfloat << c.value;
}

// ---- Frames and rows ----------------------------------------------------------------------------

struct View {
    std::int32_t width, height, limit;
    double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
};

struct X87Frame {
    std::vector<long double> columnRe, rowIm;
    std::vector<std::int32_t> counts;  // row after row
};

[[gnu::noinline]] void X87Render(const View& v, X87Frame* out) {
    out->columnRe.resize(v.width);
    out->rowIm.resize(v.height);
    out->counts.resize(static_cast<std::size_t>(v.width) * v.height);
    X87Precision single(PC_24);
    const long double cRe = v.cRe, cIm = v.cIm, centreRe = v.centreRe, centreIm = v.centreIm;
    const long double step = static_cast<long double>(v.halfWidth) / v.width;
    for (std::int32_t i = 0; i < v.height; ++i) {
        const long double y0 = static_cast<long double>(2 * i - v.height) / v.height * v.halfHeight + centreIm;
        out->rowIm[i] = y0;
        for (std::int32_t j = 0; j < v.width; ++j) {
            const long double x0 = static_cast<long double>(2 * j - v.width) * step + centreRe;
            if (i == 0) out->columnRe[j] = x0;
            long double x = x0, y = y0;
            std::int32_t n = 0;
            for (; n < v.limit; ++n) {
                const long double xx = x * x, yy = y * y;
                const long double s = (xx + yy) + -4.0L;
                const long double p = x * (y + y);
                const long double nextX = (xx - yy) + cRe, nextY = p + cIm;
                if (!std::signbit(s)) break;
                x = nextX;
                y = nextY;
            }
            out->counts[static_cast<std::size_t>(i) * v.width + j] = n;
        }
    }
}

View RandomView(Random* random) {
    static const std::int32_t limits[] = {1, 2, 3, 17, 100, 255, 256, 1000};
    View v;
    v.width = static_cast<std::int32_t>(random->Chance(10) ? 1 : random->Int(1, 48));
    v.height = static_cast<std::int32_t>(random->Chance(10) ? 1 : random->Int(1, 40));
    v.limit = limits[random->Int(0, 7)];
    auto coordinate = [&](double low, double high) {
        const double value = random->Real(low, high);
        return random->Chance(10) ? 0.0 : random->Chance(25) ? static_cast<float>(value) : value;
    };
    v.centreRe = coordinate(-1.0, 1.0);
    v.centreIm = coordinate(-1.0, 1.0);
    auto extent = [&]() {
        switch (random->Int(0, 5)) {
            case 0: return 1.5999999999999999;
            case 1: return 1.2;
            case 2: return random->Real(1e-4, 1e-2);  // close to the boundary, long orbits
            default: return random->Real(0.05, 2.5);
        }
    };
    v.halfWidth = extent();
    v.halfHeight = random->Chance(10) ? 0.0 : extent();
    v.cRe = coordinate(-1.5, 0.5);
    v.cIm = coordinate(-1.0, 1.0);
    return v;
}

std::string Describe(const View& v) {
    char text[256];
    std::snprintf(text, sizeof text, "%dx%d limit %d centre (%a, %a) half (%a, %a) c (%a, %a)", v.width, v.height,
                  v.limit, v.centreRe, v.centreIm, v.halfWidth, v.halfHeight, v.cRe, v.cIm);
    return text;
}

ColourTable MarkedTable() {
    ColourTable table;
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 4; ++b) table.entry[i][b] = static_cast<std::uint8_t>(i * 7 + b * 61 + 1);
    return table;
}

// The view through the given kernel's entry points, and the reference's own functions.
void CheckView(const View& v, std::int32_t kernel, Random* random, const ColourTable& table) {
    SCOPED_TRACE(Describe(v));
    X87Frame expected;
    X87Render(v, &expected);

    // The grid and every escape count, one by one.
    const double step = JuliaColumnStep(v.halfWidth, v.width);
    for (std::int32_t j = 0; j < v.width; ++j)
        ASSERT_EQ(JuliaColumnRe(j, v.width, step, v.centreRe), expected.columnRe[j]) << "column " << j;
    for (std::int32_t i = 0; i < v.height; ++i)
        ASSERT_EQ(JuliaRowIm(i, v.height, v.halfHeight, v.centreIm), expected.rowIm[i]) << "row " << i;
    std::vector<std::int64_t> rowSums(v.height, v.width);
    std::int64_t sum = v.width;
    std::int32_t neverEscaped = 0;
    for (std::int32_t i = 0; i < v.height; ++i)
        for (std::int32_t j = 0; j < v.width; ++j) {
            const std::int32_t n = expected.counts[static_cast<std::size_t>(i) * v.width + j];
            ASSERT_EQ(JuliaEscapeCount(static_cast<double>(expected.columnRe[j]),
                                       static_cast<double>(expected.rowIm[i]), v.limit, {v.cRe, v.cIm}),
                      n)
                << "pixel " << j << ", " << i;
            sum += n;
            rowSums[i] += n;
            neverEscaped += n == v.limit;
        }

    // What the entry points write and return: the whole view, and each row alone as the export
    // renders it (a one-row view at the row's own imaginary part).
    SetEngineRenderer(kernel);
    std::vector<std::uint8_t> indices(expected.counts.size()), rows(expected.counts.size());
    EXPECT_EQ(RenderJuliaRows(indices.data(), v.width, v.height, v.limit, v.centreRe, v.centreIm, v.halfWidth,
                              v.halfHeight, v.cRe, v.cIm),
              sum);
    for (std::int32_t i = 0; i < v.height; ++i)
        EXPECT_EQ(RenderJuliaRows(&rows[static_cast<std::size_t>(i) * v.width], v.width, 1, v.limit, v.centreRe,
                                  JuliaRowIm(i, v.height, v.halfHeight, v.centreIm), v.halfWidth, 0.0, v.cRe, v.cIm),
                  rowSums[i])
            << "row " << i;
    const std::int32_t bytesPerPixel = static_cast<std::int32_t>(random->Int(1, 4));
    const std::int32_t stride = v.width * bytesPerPixel + static_cast<std::int32_t>(random->Int(0, 5));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride) * v.height);
    EXPECT_EQ(RenderJuliaFrameAtStride(frame.data(), stride, v.width, v.height, bytesPerPixel, v.limit, v.centreRe,
                                       v.centreIm, v.halfWidth, v.halfHeight, v.cRe, v.cIm, &table),
              neverEscaped);
    SetEngineRenderer(ENGINE_RENDERER_FAST);
    for (std::size_t p = 0; p < expected.counts.size(); ++p) {
        const std::int32_t index = JuliaColourIndex(expected.counts[p], v.limit);
        ASSERT_EQ(indices[p], index) << "pixel " << p;
        ASSERT_EQ(rows[p], index) << "pixel " << p;
        const std::uint8_t* pixel = &frame[p / v.width * stride + p % v.width * bytesPerPixel];
        ASSERT_EQ(0, std::memcmp(pixel, table.entry[index], bytesPerPixel)) << "pixel " << p;
    }
}

TEST(ReferenceRenderers, MatchX87OnRandomViews) {
    SKIP_WITHOUT_X87();
    const ColourTable table = MarkedTable();
    Random random(20240611);
    for (int k = 0; k < 400 && !HasFatalFailure(); ++k)
        CheckView(RandomView(&random), ENGINE_RENDERER_FAST, &random, table);
}

TEST(ReferenceRenderers, MatchX87OnTheWorkedExamples) {
    SKIP_WITHOUT_X87();
    const ColourTable table = MarkedTable();
    Random random(7);
    // Whole frames around the examples' pixels, at their own sizes.
    const View views[] = {
        {1024, 768, 256, 0.0, 0.0, 1.2, 1.2, -0.919921875, 0.0},
        {4096, 1, 512, 0.0, 0.12812499701976776123046875, 1.5999999999999999, 0.0, -0.75, 0.125},
        {640, 480, 256, 0.0, 0.0, 1.2, 1.2, -0.8, 0.156},
    };
    for (const View& v : views) CheckView(v, ENGINE_RENDERER_FAST, &random, table);
}

// Orbits through float's subnormals and below: parts of c there, views a tiny distance from the
// real axis, long limits. Under IEEE single arithmetic the first two frames differ from the x87
// in 306 and 326 pixels.
TEST(ReferenceRenderers, MatchX87ThroughTinyValues) {
    SKIP_WITHOUT_X87();
    const ColourTable table = MarkedTable();
    Random random(11);
    const View views[] = {
        {1024, 768, 256, 0.0, 0.0, 1.2, 1.2, -1.7988278865814209, 0x1p-148},  // where a float c sticks
        {640, 480, 300, 0.0, 0.0, 1.2, 1.2, -1.796875, 0x1p-149},
        {128, 96, 5000, 0.0, 0.0, 1.2, 1.2, -1.7988278865814209, 0x1p-148},
        {320, 240, 1000, 0.0, 0.0, 1.2, 1.2, -1.7988278865814209, 1e-41},  // no float
        {64, 48, 1000, 0.0, 0.0, 1.2, 1.2, 0x1p-149, 0x1p-148},            // z collapses to tiny values
        {48, 36, 5000, 0.0, 0.0, 1.2, 1.2, -0.5, 0x1p-149},
        {32, 24, 5000, 0.0, 0.0, 1.2, 1.2, -0.5, 0.0},  // y shrinks below 2^-1074
        {256, 4, 2000, 0.0, 0x1p-140, 1.6, 0x1p-128, -1.7988278865814209, 0.0},
        {512, 1, 3000, 0.0, 1e-300, 1.5999999999999999, 0.0, -0.75, 0.0},
        {320, 240, 768, 0.0, 0.0, 1.5999999999999999, 1.2, -1.798828125, 0x1p-1074},  // the viewer's c at rest
        {320, 240, 768, 0.0, 0.0, 1.2, 1.2, 0.0, 0x1p-1073},                          // ... on the zero point
    };
    for (const View& v : views) CheckView(v, ENGINE_RENDERER_REFERENCE, &random, table);
}

}  // namespace
