// x87_reference_test.cpp — the engine against an independent single-precision machine.
//
// The x87 unit with its precision control at 24 bits rounds the exact result of every addition,
// multiplication and division once to a 24-bit significand, to nearest: the arithmetic the
// engine builds from doubles and floats. Long double code run under that control word is the
// reference here. Its exponent range stays wide, so the values below keep clear of float
// overflow and underflow. Inputs reach the x87 code from memory at run time, so nothing is
// folded at build time with full precision.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "engine/exact.h"
#include "engine/reference.h"
#include "engine/render.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kHaveX87 = true;

// Precision control 24 bits and rounding to nearest while alive; the caller's word afterwards.
class X87Single {
  public:
    X87Single() {
        asm volatile("fnstcw %0" : "=m"(saved_) : : "memory");
        const std::uint16_t single = saved_ & ~0x0F00;  // bits 8-9 precision 00, bits 10-11 rounding 00
        asm volatile("fldcw %0" : : "m"(single) : "memory");
    }
    ~X87Single() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
    X87Single(const X87Single&) = delete;
    X87Single& operator=(const X87Single&) = delete;

  private:
    std::uint16_t saved_;
};
#else
constexpr bool kHaveX87 = false;
struct X87Single {};
#endif

#define SKIP_WITHOUT_X87() \
    if (!kHaveX87) GTEST_SKIP() << "no x87 unit on this machine"

// ---- The helpers --------------------------------------------------------------------------------

enum Op { ADD, MULTIPLY, DIVIDE };

struct Operands {
    std::vector<double> a;  // a float for ADD and MULTIPLY
    std::vector<double> b;  // an integer for DIVIDE
};

[[gnu::noinline]] void X87Results(Op op, const Operands& in, std::vector<float>* out) {
    out->resize(in.a.size());
    X87Single single;
    for (std::size_t k = 0; k < in.a.size(); ++k) {
        const long double a = in.a[k], b = in.b[k];
        const long double r = op == ADD ? a + b : op == MULTIPLY ? a * b : a / b;
        (*out)[k] = static_cast<float>(r);  // already 24 bits: exact
    }
}

float EngineResult(Op op, double a, double b) {
    switch (op) {
        case ADD: return AddExact(static_cast<float>(a), b);
        case MULTIPLY: return MultiplyExact(static_cast<float>(a), b);
        case DIVIDE: return DivideExact(a, static_cast<std::int32_t>(b));
    }
    return 0.0f;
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
        const double significand = 1.0 + std::ldexp(static_cast<double>(Int(0, (std::int64_t{1} << (bits - 1)) - 1)),
                                                     1 - bits);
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

Operands MakeOperands(Op op, Random* random, std::size_t count) {
    Operands in;
    while (in.a.size() < count) {
        const int e = static_cast<int>(random->Int(-30, 30));
        double a = 0, b = 0;
        const std::int64_t kind = random->Int(0, 3);  // general, float operand, tie, near tie
        if (op == ADD) {
            a = random->Float(e);
            if (kind == 0) b = random->Double(e + static_cast<int>(random->Int(-60, 60)));
            if (kind == 1) b = random->Float(e + static_cast<int>(random->Int(-30, 30)));
            if (kind >= 2) {
                // a + b == M, a tie, with b a double that is not a float (unless cancellation
                // is exact, which the x87 then confirms either way).
                const double m = Midpoint(random, e);
                a = random->Float(e - static_cast<int>(random->Int(1, 28)));
                b = m - a;
                if (kind == 3) b = Nudge(random, b);
            }
            if (random->Chance(5)) b = -a + random->Double(e - static_cast<int>(random->Int(1, 40)));  // cancellation
        } else if (op == MULTIPLY) {
            a = random->Float(static_cast<int>(random->Int(-10, 10)));
            if (kind == 0) b = random->Double(e);
            if (kind == 1) b = random->Float(e);
            if (kind >= 2) {
                // Small odd factors make a * RN(M / a) a near tie; powers of two make it a tie.
                const double m = Midpoint(random, e);
                a = std::ldexp(static_cast<double>(2 * random->Int(0, 8) + 1), static_cast<int>(random->Int(-4, 4)));
                b = m / a;
                if (kind == 3) b = Nudge(random, b);
            }
            if (random->Chance(3)) a = static_cast<double>(random->Int(-20000, 20000));  // the grid's integers
        } else {
            const std::int64_t range = random->Chance(50) ? 64 : random->Chance(50) ? 16384 : INT32_MAX;
            b = static_cast<double>(random->Int(1, range) * (random->Chance(80) ? 1 : -1));
            if (kind == 0) a = random->Double(e);
            if (kind == 1) a = static_cast<double>(random->Int(-2 * static_cast<std::int64_t>(std::fabs(b)),
                                                               2 * static_cast<std::int64_t>(std::fabs(b))));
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

void CompareHelper(Op op, const char* name) {
    Random random(0x5EED0000u + op);
    const Operands in = MakeOperands(op, &random, 300000);
    std::vector<float> expected;
    X87Results(op, in, &expected);
    int mismatches = 0, naiveMismatches = 0;
    for (std::size_t k = 0; k < in.a.size(); ++k) {
        const float got = EngineResult(op, in.a[k], in.b[k]);
        if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(expected[k]) && ++mismatches <= 10)
            ADD_FAILURE() << name << std::hexfloat << "(" << in.a[k] << ", " << in.b[k] << ") = " << got
                          << ", x87 says " << expected[k];
        const double a = in.a[k], b = in.b[k];
        const float naive = static_cast<float>(op == ADD ? a + b : op == MULTIPLY ? a * b : a / b);
        if (naive != expected[k]) ++naiveMismatches;
    }
    EXPECT_EQ(mismatches, 0) << name;
    // The cases must include those that rounding through double gets wrong.
    EXPECT_GT(naiveMismatches, 100) << name;
}

TEST(ExactHelpers, AddMatchesX87) {
    SKIP_WITHOUT_X87();
    CompareHelper(ADD, "AddExact");
}

TEST(ExactHelpers, MultiplyMatchesX87) {
    SKIP_WITHOUT_X87();
    CompareHelper(MULTIPLY, "MultiplyExact");
}

TEST(ExactHelpers, DivideMatchesX87) {
    SKIP_WITHOUT_X87();
    CompareHelper(DIVIDE, "DivideExact");
}

// ---- Frames and rows ----------------------------------------------------------------------------

struct View {
    std::int32_t width, height, limit;
    double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
};

struct X87Frame {
    std::vector<float> columnRe, rowIm;
    std::vector<std::int32_t> counts;  // row after row
};

[[gnu::noinline]] void X87Render(const View& v, X87Frame* out) {
    out->columnRe.resize(v.width);
    out->rowIm.resize(v.height);
    out->counts.resize(static_cast<std::size_t>(v.width) * v.height);
    X87Single single;
    const long double cRe = v.cRe, cIm = v.cIm, centreRe = v.centreRe, centreIm = v.centreIm;
    const long double step = static_cast<long double>(v.halfWidth) / v.width;
    for (std::int32_t i = 0; i < v.height; ++i) {
        const long double y0 = static_cast<long double>(2 * i - v.height) / v.height * v.halfHeight + centreIm;
        out->rowIm[i] = static_cast<float>(y0);
        for (std::int32_t j = 0; j < v.width; ++j) {
            const long double x0 = static_cast<long double>(2 * j - v.width) * step + centreRe;
            if (i == 0) out->columnRe[j] = static_cast<float>(x0);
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

void CheckView(const View& v, Random* random, const ColourTable& table) {
    SCOPED_TRACE(Describe(v));
    X87Frame expected;
    X87Render(v, &expected);

    // The grid and every escape count, one by one.
    const double step = JuliaColumnStep(v.halfWidth, v.width);
    for (std::int32_t j = 0; j < v.width; ++j)
        ASSERT_EQ(JuliaColumnRe(j, v.width, step, v.centreRe), expected.columnRe[j]) << "column " << j;
    for (std::int32_t i = 0; i < v.height; ++i)
        ASSERT_EQ(JuliaRowIm(i, v.height, v.halfHeight, v.centreIm), expected.rowIm[i]) << "row " << i;
    std::int64_t sum = v.width;
    std::int32_t neverEscaped = 0;
    for (std::int32_t i = 0; i < v.height; ++i)
        for (std::int32_t j = 0; j < v.width; ++j) {
            const std::int32_t n = expected.counts[static_cast<std::size_t>(i) * v.width + j];
            ASSERT_EQ(JuliaEscapeCount(expected.columnRe[j], expected.rowIm[i], v.cRe, v.cIm, v.limit), n)
                << "pixel " << j << ", " << i;
            sum += n;
            neverEscaped += n == v.limit;
        }

    // What the entry points write and return.
    std::vector<std::uint8_t> indices(expected.counts.size());
    EXPECT_EQ(RenderJuliaRows(indices.data(), v.width, v.height, v.limit, v.centreRe, v.centreIm, v.halfWidth,
                              v.halfHeight, v.cRe, v.cIm),
              sum);
    const std::int32_t bytesPerPixel = static_cast<std::int32_t>(random->Int(1, 4));
    const std::int32_t stride = v.width * bytesPerPixel + static_cast<std::int32_t>(random->Int(0, 5));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride) * v.height);
    EXPECT_EQ(RenderJuliaFrameAtStride(frame.data(), stride, v.width, v.height, bytesPerPixel, v.limit, v.centreRe,
                                       v.centreIm, v.halfWidth, v.halfHeight, v.cRe, v.cIm, &table),
              neverEscaped);
    for (std::size_t p = 0; p < expected.counts.size(); ++p) {
        const std::int32_t index = JuliaColourIndex(expected.counts[p], v.limit);
        ASSERT_EQ(indices[p], index) << "pixel " << p;
        const std::uint8_t* pixel = &frame[p / v.width * stride + p % v.width * bytesPerPixel];
        ASSERT_EQ(0, std::memcmp(pixel, table.entry[index], bytesPerPixel)) << "pixel " << p;
    }
}

TEST(ReferenceRenderers, MatchX87OnRandomViews) {
    SKIP_WITHOUT_X87();
    const ColourTable table = MarkedTable();
    Random random(20240611);
    for (int k = 0; k < 400 && !HasFatalFailure(); ++k) CheckView(RandomView(&random), &random, table);
}

TEST(ReferenceRenderers, MatchX87OnTheWorkedExamples) {
    SKIP_WITHOUT_X87();
    const ColourTable table = MarkedTable();
    Random random(7);
    // Whole frames around the examples' pixels, at their own sizes.
    CheckView({1024, 768, 256, 0.0, 0.0, 1.2, 1.2, -0.919921875, 0.0}, &random, table);
    CheckView({4096, 1, 512, 0.0, 0.12812499701976776123046875, 1.5999999999999999, 0.0, -0.75, 0.125}, &random,
              table);
    CheckView({640, 480, 256, 0.0, 0.0, 1.2, 1.2, -0.8, 0.156}, &random, table);
}

}  // namespace
