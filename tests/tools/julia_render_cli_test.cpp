// julia_render_cli_test.cpp — julia-render's options, its line of figures and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render.h"
#include "tests/tools/command.h"

namespace {

namespace fs = std::filesystem;

// Runs julia-render with one list of arguments after another and judges each run by its exit
// status, its standard output and its standard error. Status 0 is a run that did its work, 1 a
// file that could not be written, and 2 arguments that were refused. Each test works in a scratch
// folder made before it and removed after it, so what is found there comes from that test's own
// runs. The figures printed on success are checked against direct calls to the engine with the
// same values.
class JuliaRenderCli : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeScratch(); }
    void TearDown() override { RemoveScratch(folder_); }
    // Arguments go on as they stand, so a test that wants a file in the scratch folder must join
    // the name to folder_ itself.
    CommandResult Run(const std::vector<std::string>& arguments) {
        return RunCommand(JULIA_RENDER, arguments, folder_);
    }
    fs::path folder_;
};

TEST_F(JuliaRenderCli, BadInputIsRefusedBeforeAnythingIsWritten) {
    // Many rows sit just past a bound, such as 16385 for either side of --size or 257 for
    // --threads. Others are sound option by option and wrong only together, such as --count
    // without --path. A row must hold at least one argument, because the loop below reads the last
    // one.
    struct Case {
        std::vector<std::string> arguments;
        const char* named;  // what the message must name
    } cases[] = {
        {{"--bogus", "1"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"--size"}, "--size"},
        {{"--size", "0x5"}, "--size"},
        {{"--size", "16385x1"}, "--size"},
        {{"--size=8x16385"}, "--size"},
        {{"--size", "10x"}, "--size"},
        {{"--size", "10x10x10"}, "--size"},
        {{"--size", "ax5"}, "--size"},
        {{"--limit", "0"}, "--limit"},
        {{"--limit", "65536"}, "--limit"},
        {{"--limit", "12abc"}, "--limit"},
        {{"--limit", "-3"}, "--limit"},
        {{"--c", "1"}, "--c"},
        {{"--c", "nan,0"}, "--c"},
        {{"--c", "0,inf"}, "--c"},
        {{"--c", "1e31,0"}, "--c"},
        {{"--c", "0.5,"}, "--c"},
        {{"--view", "0,0,1"}, "--view"},
        {{"--view", "0,0,1,1,1"}, "--view"},
        {{"--view", "0,0,1e-40,1"}, "--view"},
        {{"--view", "0,0,1, 1"}, "--view"},
        {{"--table", "gray"}, "--table"},
        {{"--table", "4,5"}, "--table"},
        {{"--table", "256,5,0"}, "--table"},
        {{"--table", "4,0x100000000,0"}, "--table"},
        {{"--table", "4,-2147483649,0"}, "--table"},
        {{"--table", "4,0x,0"}, "--table"},
        {{"--table", "4,010z,0"}, "--table"},
        {{"--table", "0,-1,0"}, "--table"},  // never finished
        {{"--bpp", "0"}, "--bpp"},
        {{"--bpp", "5"}, "--bpp"},
        {{"--kernel", "turbo"}, "--kernel"},
        {{"--threads", "0"}, "--threads"},
        {{"--threads", "257"}, "--threads"},
        {{"--simd", "mmx"}, "--simd"},
        {{"--frames", "0"}, "--frames"},
        {{"--out="}, "--out"},
        {{"--bpp", "2", "--out", "x.bmp"}, "--out"},
        {{"--size", "8193x8", "--out", "x.bmp"}, "--out"},
        {{"--size", "8x8193", "--out", "x.bmp"}, "--out"},
        {{"--renderer", "turbo"}, "--renderer"},
        {{"--out", "x.jpg"}, "--out"},
        {{"--out", "x"}, "--out"},
        {{"--export", "e.bmp,e.txt", "--out", "x.bmp"}, "--out"},
        {{"--path", "0,0:1,1", "--export", "e.bmp,e.txt"}, "--export"},
        {{"--path", "0,0:1,1"}, "--path"},
        {{"--count", "5"}, "--count"},
        {{"--path", "0,0", "--count", "3"}, "--path"},
        {{"--path", "0,0:", "--count", "3"}, "--path"},
        {{"--path", "0,0::1,1", "--count", "3"}, "--path"},
        {{"--path", "0,0:1", "--count", "3"}, "--path"},
        {{"--path", "0,0:1,nan", "--count", "3"}, "--path"},
        {{"--path", "0,0:1,1", "--count", "1"}, "--count"},
        {{"--path", "0,0:1,1", "--count", "3", "--c", "0,0"}, "--c"},
        {{"--path", "0,0:1,1", "--count", "3", "--frames", "2"}, "--frames"},
        {{"--path", "0,0:1,1", "--count", "3", "--out", "f.png"}, "--out"},
        {{"--path", "0,0:1,1", "--count", "3", "--out", "f-%d-%d.png"}, "--out"},
        {{"--path", "0,0:1,1", "--count", "3", "--out", "f-%s.png"}, "--out"},
        {{"--path", "0,0:1,1", "--count", "3", "--out", "f-%10d.png"}, "--out"},
        {{"--path", "0,0:1,1", "--count", "3", "--out", "f-%.png"}, "--out"},
        {{"--path", "0,0:1,1", "--count", "3", "--out", "f-%%.png"}, "--out"},
        {{"--y4m", "v.y4m"}, "--y4m"},
        {{"--path", "0,0:1,1", "--count", "3", "--y4m="}, "--y4m"},
    };
    // The short name x.bmp in a row stands for this full path. Only an argument equal to it is
    // replaced; a name inside a longer argument, as in e.bmp,e.txt, is left alone.
    const std::string bitmap = (folder_ / "x.bmp").string();
    for (const Case& c : cases) {
        // The change is made on a copy, so that the failure text built from c.arguments still
        // shows the row as it is written above.
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments)
            if (argument == "x.bmp") argument = bitmap;
        // A row that does not end in the bitmap gets a valid size and output in front, so a run
        // that wrongly went ahead would have a file to write. They go in front because some rows
        // test a missing value: a lone --size must stay last to have nothing after it.
        if (arguments.back() != bitmap) arguments.insert(arguments.begin(), {"--size", "8x8", "--out", bitmap});
        const CommandResult result = Run(arguments);
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << shown << "-> " << result.err;
        EXPECT_EQ(result.out, "") << shown;
        // Nothing removes the bitmap between rows, so one left by an early row makes the later
        // rows fail too; the first failure shown is the one to read.
        EXPECT_FALSE(fs::exists(bitmap)) << shown;
    }
}

// A stream named as one of the morph's frames is refused before any frame is written; a name
// that only looks like one is written.
TEST_F(JuliaRenderCli, AStreamUnderAFrameNameIsRefusedFirst) {
    // A count of 3 gives frames 0, 1 and 2, so f%d.bmp covers f1.bmp and f2.bmp but not f3.bmp.
    // Padding counts as well: %03d makes f000.bmp and not f1.bmp, %3d pads with spaces to give "f
    // 1.bmp", and plain %d does not make f01.bmp. In the last row .bmp has no digit at all.
    struct Case {
        const char* out;
        const char* y4m;
        int status;
    } cases[] = {
        {"f%d.bmp", "f1.bmp", 2}, {"f%d.bmp", "f2.bmp", 2},  {"f%03d.bmp", "f000.bmp", 2}, {"f%3d.bmp", "f  1.bmp", 2},
        {"f%d.bmp", "f3.bmp", 0}, {"f%d.bmp", "f01.bmp", 0}, {"f%03d.bmp", "f1.bmp", 0},   {"%d.bmp", ".bmp", 0},
    };
    for (const Case& c : cases) {
        const std::string out = (folder_ / c.out).string(), y4m = (folder_ / c.y4m).string();
        const CommandResult result =
            Run({"--size", "8x8", "--path", "0,0:1,1", "--count", "3", "--out", out, "--y4m", y4m});
        EXPECT_EQ(result.status, c.status) << c.out << " " << c.y4m << ": " << result.err;
        if (c.status == 2) {
            EXPECT_NE(result.err.find("--y4m"), std::string::npos) << result.err;
            EXPECT_TRUE(fs::is_empty(folder_)) << c.out << " " << c.y4m;
        }
        // The accepted rows leave frames and a stream behind; without this the check for an empty
        // folder would fail in any refused row placed after them.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    }
}

TEST_F(JuliaRenderCli, ValuesMayStartWithAMinusSign) {
    // The same values are given twice, once as a separate argument and once after an equals sign,
    // since a leading minus could be taken for an option in the first form.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--c", "-0.75,-0.125", "--view", "-0.1,-0.2,0.5,0.25", "--size", "9x7"},
          std::vector<std::string>{"--c=-0.75,-0.125", "--view=-0.1,-0.2,0.5,0.25", "--size=9x7"}}) {
        const CommandResult result = Run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto pairs = ParsePairs(result.out);
        EXPECT_EQ(pairs.at("c"), "-0.75,-0.125");
        // The line must give back the short decimals: 0.1 has no exact binary form, yet it has to
        // be printed as -0.1 and not as a long run of digits.
        EXPECT_EQ(pairs.at("view"), "-0.1,-0.2,0.5,0.25");
    }
    // These are the outermost table values that are taken: -0x80000000 is -2147483648 and
    // 4294967295 is one below 0x100000000. The next value beyond each is among the refused rows of
    // the first test.
    const CommandResult result = Run({"--size", "9x7", "--table", "5,-0x80000000,4294967295"});
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(JuliaRenderCli, LineCarriesTheTrueFigures) {
    // The numbers repeat by hand what the arguments say, or the program's defaults where an option
    // is absent. A change of a default therefore has to be made here too, in the row without
    // arguments and in the 5x5 one.
    struct Case {
        std::int32_t width, height, limit;
        double centreRe, centreIm, halfWidth, halfHeight, cRe, cIm;
        std::vector<std::string> arguments;
        const char* renderer;
        const char* threads;  // null: the engine's default, whatever the machine has
    } cases[] = {
        {37,
         23,
         300,
         0.1,
         -0.05,
         1.5,
         1.1,
         -0.8,
         0.156,
         {"--size", "37x23", "--limit", "300", "--view", "0.1,-0.05,1.5,1.1", "--frames", "3", "--bpp", "3", "--kernel",
          "reference"},  // the old name of --renderer
         "reference",
         "1"},
        {1024, 768, 256, 0.0, 0.0, 1.2, 1.2, -0.8, 0.156, {}, "fast", nullptr},  // the defaults
        {20,
         10,
         1000,
         0.0,
         0.0,
         0.1,
         0.1,
         0.0,
         0.0,
         {"--size=20x10", "--limit=1000", "--c=0,0", "--view=0,0,0.1,0.1", "--threads=3", "--simd=sse2"},
         "fast",
         "3"},
        {5, 5, 256, 0.0, 0.0, 1.2, 1.2, -0.8, 0.156, {"--size=5x5", "--renderer=reference"}, "reference", "1"},
    };
    for (const Case& c : cases) {
        const CommandResult result = Run(c.arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        // The first newline must also be the last character, which rules out a second line.
        ASSERT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line: " << result.out;
        const auto pairs = ParsePairs(result.out);

        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c.width) * c.height);
        // The engine's return value is larger than the printed iterations by one width, so 37 is
        // taken off for the 37x23 row. It is made signed before the subtraction. This is a single
        // render, so the row with --frames 3 also shows that the figure is for one frame and not a
        // sum over three.
        const std::int64_t iterations =
            static_cast<std::int64_t>(RenderJuliaRows(buffer.data(), c.width, c.height, c.limit, c.centreRe, c.centreIm,
                                                      c.halfWidth, c.halfHeight, c.cRe, c.cIm)) -
            c.width;
        // Only the returned count is used from this call, so a zeroed table is enough and the
        // pixels it writes over the buffer are not looked at.
        ColourTable table{};
        const std::int32_t neverEscaped = RenderJuliaFrame(buffer.data(), c.width, c.height, 1, c.limit, c.centreRe,
                                                           c.centreIm, c.halfWidth, c.halfHeight, c.cRe, c.cIm, &table);
        EXPECT_EQ(pairs.at("size"), std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(pairs.at("limit"), std::to_string(c.limit));
        EXPECT_EQ(pairs.at("iterations"), std::to_string(iterations));
        EXPECT_EQ(pairs.at("never_escaped"), std::to_string(neverEscaped));
        EXPECT_EQ(pairs.at("renderer"), c.renderer);
        if (c.threads != nullptr) {
            EXPECT_EQ(pairs.at("threads"), c.threads);
        }
        // The times depend on the machine and the run, so these keys are checked for presence and
        // not for value.
        for (const char* key : {"median_ms", "iterations_per_s", "frames", "simd"})
            EXPECT_EQ(pairs.count(key), 1u) << key;
    }
}

TEST_F(JuliaRenderCli, UnwritableFileIsStatusOne) {
    // A folder that is not there, and a device that takes no byte, under the names of each kind
    // of file: a frame, and a morph's stream.
    for (const char* name : {"full.bmp", "full.png", "full.y4m"}) {
        std::vector<std::string> paths = {(folder_ / "missing" / name).string()};
        if (fs::exists("/dev/full")) {
            // The link gives the device a name with the right extension, because the extension of
            // --out has to be one the program knows. The message must then name the link as it was
            // given.
            fs::create_symlink("/dev/full", folder_ / name);
            paths.push_back((folder_ / name).string());
        }
        for (const std::string& path : paths) {
            // A stream needs a morph: --y4m without --path would be refused with status 2 before
            // any write was tried.
            const bool stream = path.ends_with(".y4m");
            const CommandResult result =
                stream ? Run({"--size", "64x64", "--path", "0,0:0.5,0.5", "--count", "2", "--y4m", path})
                       : Run({"--size", "64x64", "--out", path});
            EXPECT_EQ(result.status, 1) << path;
            EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "") << path;  // no line of figures for a run that failed
        }
    }
}

TEST_F(JuliaRenderCli, ExportWritesItsBitmapAndLog) {
    const fs::path bitmap = folder_ / "e.bmp", log = folder_ / "e.txt";
    const std::string files = bitmap.string() + "," + log.string();
    const CommandResult result = Run({"--size", "64x48", "--limit", "64", "--c", "-0.75,0.125", "--export", files});
    ASSERT_EQ(result.status, 0) << result.err;
    // One byte for each pixel and 1078 more: 3072 + 1078 = 4150. The width of 64 is a multiple of
    // four, so the rows need no padding.
    EXPECT_EQ(fs::file_size(bitmap), 64u * 48u + 1078u);
    const std::string text = ReadFile(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 48 + 3);
    // Searching backwards from position 0 can match only at the start, so this asks for the log's
    // first line, with six decimals for each value.
    EXPECT_EQ(text.rfind("Parametres Re=-0.750000 Im=0.125000\n", 0), 0u) << text.substr(0, 40);

    // A width the bitmap's unpadded rows cannot take, before anything is written.
    fs::remove(bitmap);
    // Both files of the good run have to go first, or the check that the refused run wrote neither
    // would find the old ones.
    fs::remove(log);
    const CommandResult odd = Run({"--size", "63x48", "--export", files});
    EXPECT_EQ(odd.status, 2);
    EXPECT_NE(odd.err.find("--export"), std::string::npos) << odd.err;
    EXPECT_FALSE(fs::exists(bitmap) || fs::exists(log));

    // First the bitmap and then the log lies in a folder that does not exist. The arguments are
    // sound in both, so the status is 1 and not 2, and the word "missing" from the path must be in
    // either message.
    for (const std::string& unwritable : {(folder_ / "missing" / "e.bmp").string() + "," + log.string(),
                                          bitmap.string() + "," + (folder_ / "missing" / "e.txt").string()}) {
        const CommandResult failed = Run({"--size", "64x48", "--export", unwritable});
        EXPECT_EQ(failed.status, 1) << unwritable;
        EXPECT_NE(failed.err.find("missing"), std::string::npos) << failed.err;
    }
}

TEST_F(JuliaRenderCli, HelpListsEveryOption) {
    const CommandResult result = Run({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char* option :
         {"--size", "--limit", "--c", "--view", "--table", "--bpp", "--kernel", "--threads", "--simd", "--frames",
          "--out", "--export", "--renderer", "--path", "--count", "--y4m", "--version"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    const CommandResult shortHelp = Run({"-h"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, result.out);

    // --version is answered although a bad --size follows it, which alone would give status 2.
    const CommandResult version = Run({"--version", "--size", "bad"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "julia-render " RARIDIZE_VERSION "\n");
}

}  // namespace
