// julia_render_morph_test.cpp — morphs from julia-render: numbered PNG frames read back by PIL,
// and the YUV4MPEG2 stream read by ffprobe and decoded by ffmpeg, against frames rendered here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine/colour_table.h"
#include "engine/render.h"
#include "tests/tools/command.h"

namespace {

namespace fs = std::filesystem;

// Both tests run the julia-render program in a scratch folder over one fixed path, then compare
// what it wrote with frames that RenderJuliaFrame makes inside the test. Morph supplies the
// arguments the tests share and Expected the reference pixels, so these constants must describe
// the same run on both sides. The PNG test demands equal bytes, while the video test allows a
// small difference per channel.
constexpr std::int32_t WIDTH = 31, HEIGHT = 17, LIMIT = 200;
// Three points, 0.75 long in all: four frames a quarter apart land on the first point, the middle
// of the first leg, the corner and the last point, all exact in binary.
const char PATH[] = "0,0:0.5,0:0.5,0.25";
// Frame k lies 0.75 * k / 3 along PATH: k = 3 gives 0.75, which uses up the first leg of 0.5 and
// 0.25 of the second, so c is 0.5,0.25. A change to PATH or to Morph's count needs new values
// here.
const double EXPECTED_C[4][2] = {{0.0, 0.0}, {0.25, 0.0}, {0.5, 0.0}, {0.5, 0.25}};
// Must stay equal to the arguments of BuildColourTable in the stream test.
const char TABLE[] = "5,0x12345678,-7";

class JuliaRenderMorph : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeScratch(); }
    void TearDown() override { RemoveScratch(folder_); }
    CommandResult Morph(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--size", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "--limit",
                                             std::to_string(LIMIT), "--path", PATH, "--count", "4"});
        return RunCommand(JULIA_RENDER, arguments, folder_);
    }
    // Frame k as julia-render should have rendered it.
    static std::vector<std::uint8_t> Expected(int k, std::int32_t bytesPerPixel, const ColourTable& table) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(WIDTH) * HEIGHT * bytesPerPixel);
        // Morph passes nothing for the 0.0 and 1.2 values, so they have to match what julia-render
        // uses when not told.
        RenderJuliaFrame(frame.data(), WIDTH, HEIGHT, bytesPerPixel, LIMIT, 0.0, 0.0, 1.2, 1.2, EXPECTED_C[k][0],
                         EXPECTED_C[k][1], &table);
        return frame;
    }
    fs::path folder_;
};

TEST_F(JuliaRenderMorph, NumberedFramesFollowThePathEvenly) {
    const CommandResult run = Morph({"--bpp", "1", "--out", (folder_ / "frame-%03d.png").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto pairs = ParsePairs(run.out);
    EXPECT_EQ(pairs.at("path"), "0,0:0.5,0:0.5,0.25");
    EXPECT_EQ(pairs.at("count"), "4");

    ColourTable grey;
    for (int i = 0; i < 256; ++i) grey.entry[i][0] = grey.entry[i][1] = grey.entry[i][2] = static_cast<std::uint8_t>(i);
    // Empty at first, so frame 0 passes the comparison with its predecessor.
    std::vector<std::uint8_t> previous;
    for (int k = 0; k < 4; ++k) {
        const fs::path frame = folder_ / ("frame-00" + std::to_string(k) + ".png"), dump = folder_ / "dump";
        const CommandResult read = RunCommand(PYTHON, {READ_BITMAP, frame.string(), dump.string()}, folder_);
        ASSERT_EQ(read.status, 0) << read.err;
        const std::string dumped = ReadFile(dump);
        // The dump is one line of text, then raw pixels. Only the first newline ends the header,
        // since a pixel may also have the value 10.
        const std::size_t newline = dumped.find('\n');
        ASSERT_EQ(dumped.substr(0, newline), std::to_string(WIDTH) + " " + std::to_string(HEIGHT) + " L PNG");
        const std::vector<std::uint8_t> pixels(dumped.begin() + newline + 1, dumped.end());
        EXPECT_EQ(pixels, Expected(k, 1, grey)) << "frame " << k;
        EXPECT_NE(pixels, previous) << "frame " << k << " is the one before it again";
        previous = pixels;
    }
    // A count of 4 gives the numbers 000 to 003.
    EXPECT_FALSE(fs::exists(folder_ / "frame-004.png"));
}

TEST_F(JuliaRenderMorph, StreamIsReadByFfmpegAsTheColoursOfTheFrames) {
    const fs::path video = folder_ / "morph.y4m";
    const CommandResult run = Morph({"--bpp", "4", "--table", TABLE, "--y4m", video.string()});
    ASSERT_EQ(run.status, 0) << run.err;

    const CommandResult probe =
        RunCommand(FFPROBE,
                   {"-v", "error", "-count_frames", "-show_entries", "stream=width,height,pix_fmt,nb_read_frames",
                    "-of", "default=noprint_wrappers=1", video.string()},
                   folder_);
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out, "width=31\nheight=17\npix_fmt=yuv444p\nnb_read_frames=4\n");

    // ffmpeg's own conversion back to RGB gives the frames' colours, to within its rounding and ours.
    const fs::path raw = folder_ / "morph.rgb";
    const CommandResult decode = RunCommand(
        FFMPEG, {"-v", "error", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}, folder_);
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::string rgb = ReadFile(raw);
    const std::size_t pixels = static_cast<std::size_t>(WIDTH) * HEIGHT;
    // 4 frames of 31 * 17 = 527 pixels make 6324 bytes; a shorter file must stop the test here,
    // before the loops index past its end.
    ASSERT_EQ(rgb.size(), 4 * pixels * 3);
    ColourTable table;
    BuildColourTable(&table, 5, 0x12345678, -7);
    for (int k = 0; k < 4; ++k) {
        const std::vector<std::uint8_t> frame = Expected(k, 4, table);
        int worst = 0;
        for (std::size_t p = 0; p < pixels; ++p)
            for (int channel = 0; channel < 3; ++channel) {
                // Without the cast a byte of 200 would read as -56 where char is signed.
                const int decoded = static_cast<std::uint8_t>(rgb[(k * pixels + p) * 3 + channel]);
                // The frame holds blue first and ffmpeg's output red first: for p = 1, red is
                // rgb[3] against frame[6]. The fourth byte is not compared.
                worst = std::max(worst, std::abs(decoded - frame[p * 4 + 2 - channel]));
            }
        EXPECT_LE(worst, 2) << "frame " << k;
    }

    // The same stream on standard output, and the line on standard error.
    const CommandResult piped = Morph({"--bpp", "4", "--table", TABLE, "--y4m", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    // EXPECT_TRUE keeps a failure from printing both binary streams.
    EXPECT_TRUE(piped.out == ReadFile(video)) << "the stream on standard output differs from the file";
    EXPECT_EQ(ParsePairs(piped.err).at("count"), "4") << piped.err;
}

}  // namespace
