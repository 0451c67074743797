// julia_render.cpp — julia-render: Julia frames from the command line.
//
// Renders one view N times through the engine's frame renderer, prints one line of key=value
// pairs (size, limit, c, renderer, threads, median time per frame, iterations per frame and per
// second, pixels that never escaped) and can write the last frame as a BMP or PNG file. A morph
// renders frames with c moving along a path, as numbered files or a YUV4MPEG2 stream. Bad input:
// a message naming the option and status 2, before anything is rendered or written; a file that
// cannot be written: status 1.
//
// The options and their parser are in render_options.cpp.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "engine/colour_table.h"
#include "engine/engine_options.h"
#include "engine/reference.h"
#include "engine/render.h"
#include "engine/shortest_decimal.h"
#include "engine/worker_pool.h"
#include "export/export_job.h"
#include "platform/files/whole_file.h"
#include "platform/platform.h"
#include "surface/bitmap_file.h"
#include "tools/path_walk.h"
#include "tools/png_file.h"
#include "tools/progress.h"
#include "tools/render_options.h"
#include "tools/y4m_stream.h"

namespace {

// ---- Running ------------------------------------------------------------------------------------

std::string Shortest(double value) {
    char text[32];
    return ShortestDecimal(value, text);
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

bool WriteToWholeFile(void* target, const void* bytes, std::size_t count) {
    return platform::WriteWholeFile(static_cast<platform::WholeFile*>(target), bytes, count);
}

// Why standard output first refused a write: the reason CloseStandardOutput gives, which a later
// flush of the failed stream no longer knows.
int standardOutputError = 0;

bool NoteStandardOutput(bool written) {
    if (!written && standardOutputError == 0) standardOutputError = errno != 0 ? errno : EIO;
    return written;
}

bool WriteToStandardOutput(void* target, const void* bytes, std::size_t count) {
    return NoteStandardOutput(std::fwrite(bytes, 1, count, static_cast<std::FILE*>(target)) == count);
}

// The frame as the file kind of --out; false, with a message, when it could not be written.
// `progress` is told how a PNG's deflate goes on.
bool WriteFrame(const Options& o, const char* name, const std::uint8_t* frame, DeflateProgress progress) {
    std::int32_t written = 0;
    if (o.outKind == FILE_BMP)
        written = WriteSurfaceBmp(name, frame, o.bytesPerPixel, o.width * o.bytesPerPixel, o.width, o.height);
    if (o.outKind == FILE_PNG) written = WriteFramePng(name, frame, o.bytesPerPixel, o.width, o.height, progress);
    if (written == 0)
        std::fprintf(stderr, "julia-render: cannot write %s: %s\n", name, platform::wholeFileFailure.reason);
    return written != 0;
}

// The export job with the real counter and pauses; one line with its total time.
int RunExport(const Options& o) {
    const ColourTable table = MakeTable(o);
    const auto start = std::chrono::steady_clock::now();
    StartProgress("rows", o.height, 1);  // the export renders row by row
    const std::int32_t written =
        ExportJuliaImage(o.exportBitmap.c_str(), o.exportLog.c_str(), o.width, o.height, o.limit, o.centreRe,
                         o.centreIm, o.halfWidth, o.halfHeight, o.cRe, o.cIm, &table);
    EndProgress();
    // Two names of one file are found as the files are made, before anything is rendered or
    // written: bad input, as the names themselves are.
    if (written == 0 && platform::wholeFileFailure.sameFile) {
        std::fprintf(stderr, "julia-render: --export: the bitmap and the log are one file: %s,%s\n",
                     o.exportBitmap.c_str(), o.exportLog.c_str());
        return 2;
    }
    if (written == 0) {
        std::fprintf(stderr, "julia-render: cannot write the export %s,%s: %s: %s\n", o.exportBitmap.c_str(),
                     o.exportLog.c_str(), platform::wholeFileFailure.path, platform::wholeFileFailure.reason);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("export=%s,%s size=%dx%d limit=%d c=%s,%s view=%s,%s,%s,%s total_s=%.3f\n", o.exportBitmap.c_str(),
                o.exportLog.c_str(), o.width, o.height, o.limit, Shortest(o.cRe).c_str(), Shortest(o.cIm).c_str(),
                Shortest(o.centreRe).c_str(), Shortest(o.centreIm).c_str(), Shortest(o.halfWidth).c_str(),
                Shortest(o.halfHeight).c_str(), seconds);
    return 0;
}

// The frame's pixels and one row of counts; false, with the reason said and nothing kept, where
// memory does not hold them.
bool AllocateFrame(const Options& o, std::uint8_t** frame, std::uint8_t** row) {
    const std::size_t frameBytes = static_cast<std::size_t>(o.width) * o.height * o.bytesPerPixel;
    *frame = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, frameBytes));
    *row = static_cast<std::uint8_t*>(platform::GlobalAlloc(platform::GMEM_FIXED, o.width));
    if (*frame != nullptr && *row != nullptr) return true;
    std::fprintf(stderr, "julia-render: cannot allocate %zu bytes for the frame\n", frameBytes);
    platform::GlobalFree(*frame);
    platform::GlobalFree(*row);
    *frame = *row = nullptr;
    return false;
}

int Run(const Options& o) {
    const ColourTable table = MakeTable(o);
    std::uint8_t *frame, *row;
    if (!AllocateFrame(o, &frame, &row)) return 1;

    std::vector<double> seconds;
    seconds.reserve(static_cast<std::size_t>(o.frames));
    std::int32_t neverEscaped = 0;
    std::int64_t iterations = -1;
    // One frame is counted in rows, several in frames.
    if (o.frames > 1)
        StartProgress("frames", o.frames, 1);
    else
        StartProgress("rows", o.height, o.height);
    for (std::int32_t k = 0; k < o.frames; ++k) {
        const auto start = std::chrono::steady_clock::now();
        neverEscaped = RenderJuliaFrameSummed(frame, o.width, o.height, o.bytesPerPixel, o.limit, o.centreRe,
                                              o.centreIm, o.halfWidth, o.halfHeight, o.cRe, o.cIm, &table, &iterations);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EndProgress();
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    const double median = seconds.size() % 2 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    const bool fast = iterations >= 0;  // what really ran
    if (!fast) iterations = FrameIterations(o, row);
    platform::GlobalFree(row);
    // The line reports a run that did all it was asked: none when the frame could not be written.
    // A PNG's encoding takes a while of its own: its rows on the progress line too.
    if (o.out != nullptr && o.outKind == FILE_PNG) StartProgress("rows encoded", o.height, o.height);
    const bool written = o.out == nullptr || WriteFrame(o, o.out, frame, ReportProgress);
    EndProgress();
    platform::GlobalFree(frame);
    if (!written) return 1;

    std::printf(
        "size=%dx%d limit=%d c=%s,%s view=%s,%s,%s,%s renderer=%s threads=%d simd=%s frames=%d "
        "median_ms=%.3f iterations=%lld iterations_per_s=%.4g never_escaped=%d\n",
        o.width, o.height, o.limit, Shortest(o.cRe).c_str(), Shortest(o.cIm).c_str(), Shortest(o.centreRe).c_str(),
        Shortest(o.centreIm).c_str(), Shortest(o.halfWidth).c_str(), Shortest(o.halfHeight).c_str(),
        EngineRendererName(fast ? ENGINE_RENDERER_FAST : ENGINE_RENDERER_REFERENCE), fast ? GetEngineThreads() : 1,
        fast ? EngineSimdName(GetEngineSimd()) : "none", o.frames, median * 1e3, static_cast<long long>(iterations),
        median > 0 ? static_cast<double>(iterations) / median : 0.0, neverEscaped);
    NoteStandardOutput(std::fflush(stdout) == 0);
    return 0;
}

std::string PathText(const std::vector<Point>& path) {
    std::string text;
    for (const Point& p : path) text += (text.empty() ? "" : ":") + Shortest(p.re) + "," + Shortest(p.im);
    return text;
}

// Where a morph's stream goes: a whole file, standard output (each write checked, and
// CloseStandardOutput says what failed), or nowhere without --y4m.
struct MorphStream {
    bool toStandardOutput = false;
    platform::WholeFile* file = nullptr;
    Y4mSink sink = {WriteToWholeFile, nullptr};
};

// The stream made ready for its header; 1, with a message, when its file cannot be made.
int OpenMorphStream(const Options& o, MorphStream* stream) {
    stream->toStandardOutput = o.y4m != nullptr && std::strcmp(o.y4m, "-") == 0;
    if (stream->toStandardOutput) {
#ifdef _WIN32
        // The C runtime opens standard output in text mode, which would write every byte 10 of
        // the stream as 13, 10.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        stream->sink = {WriteToStandardOutput, stdout};
    } else if (o.y4m != nullptr && (stream->file = platform::CreateWholeFile(o.y4m)) == nullptr) {
        std::fprintf(stderr, "julia-render: cannot write %s: %s\n", o.y4m, platform::wholeFileFailure.reason);
        return 1;
    }
    if (stream->file != nullptr) stream->sink.target = stream->file;
    return 0;
}

// Each frame rendered once and written, until one cannot be; 1 when a frame's file could not be
// written (WriteFrame said so), and *streamWritten false once the stream failed.
int RenderMorphFrames(const Options& o, const ColourTable& table, std::uint8_t* frame, std::uint8_t* row,
                      const MorphStream& stream, bool* streamWritten) {
    PathWalk walk;
    StartPathWalk(&walk, o.path, o.count);
    StartProgress("frames", o.count, 1);
    int status = 0;
    for (std::int32_t k = 0; k < o.count && status == 0 && *streamWritten; ++k) {
        const Point c = NextPathPoint(&walk, k);
        RenderJuliaFrame(frame, o.width, o.height, o.bytesPerPixel, o.limit, o.centreRe, o.centreIm, o.halfWidth,
                         o.halfHeight, c.re, c.im, &table);
        if (o.out != nullptr && !WriteFrame(o, FrameName(o.pattern, k).c_str(), frame, nullptr)) status = 1;
        if (o.y4m != nullptr)
            *streamWritten = WriteY4mFrame(stream.sink, frame, o.bytesPerPixel, o.width, o.height, row);
    }
    EndProgress();
    return status;
}

// The stream's file put in place after a run that wrote everything, else removed; the status,
// 1 when the stream could not be written (with a message for a file).
int CloseMorphStream(const Options& o, MorphStream* stream, int status, bool streamWritten) {
    if (stream->file != nullptr && status == 0 && streamWritten) {
        streamWritten = platform::FinishWholeFiles(&stream->file, 1);
    } else if (stream->file != nullptr) {
        platform::DiscardWholeFile(stream->file);
    } else if (stream->toStandardOutput) {
        streamWritten = NoteStandardOutput(std::fflush(stdout) == 0) && streamWritten;  // the line says it went
    }
    if (streamWritten) return status;
    if (stream->file != nullptr)
        std::fprintf(stderr, "julia-render: cannot write %s: %s\n", o.y4m, platform::wholeFileFailure.reason);
    return 1;
}

// The morph: each frame rendered once, written as numbered files, a stream, or both; one line
// with the total time, on standard error when the stream takes standard output.
int RunMorph(const Options& o) {
    const ColourTable table = MakeTable(o);
    std::uint8_t *frame, *row;
    MorphStream stream;
    int status = AllocateFrame(o, &frame, &row) ? OpenMorphStream(o, &stream) : 1;
    bool streamWritten = o.y4m == nullptr || status != 0 || WriteY4mHeader(stream.sink, o.width, o.height);
    const auto start = std::chrono::steady_clock::now();
    if (status == 0) status = RenderMorphFrames(o, table, frame, row, stream, &streamWritten);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    status = CloseMorphStream(o, &stream, status, streamWritten);
    platform::GlobalFree(frame);
    platform::GlobalFree(row);
    if (status != 0) return status;

    std::fprintf(stream.toStandardOutput ? stderr : stdout,
                 "path=%s count=%d size=%dx%d limit=%d view=%s,%s,%s,%s total_s=%.3f frames_per_s=%.4g\n",
                 PathText(o.path).c_str(), o.count, o.width, o.height, o.limit, Shortest(o.centreRe).c_str(),
                 Shortest(o.centreIm).c_str(), Shortest(o.halfWidth).c_str(), Shortest(o.halfHeight).c_str(), seconds,
                 seconds > 0 ? o.count / seconds : 0.0);
    return 0;
}

// Standard output checked as coreutils check it: what could not be printed is a failure too.
int CloseStandardOutput(int status) {
    errno = 0;
    const bool flushed = NoteStandardOutput(std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
    const bool closed = NoteStandardOutput(std::fclose(stdout) == 0);
    if (flushed && closed && standardOutputError == 0) return status;
    std::fprintf(stderr, "julia-render: write error on standard output: %s\n",
                 std::strerror(standardOutputError != 0 ? standardOutputError : EIO));
    return status == 0 ? 1 : status;
}

int Main(int argc, char** argv) {
    Options options;
    bool help = false, version = false;
    if (const int status = ParseOptions(argc, argv, &options, &help, &version)) return status;
    if (help || version) {
        if (help) PrintUsage();
        if (version) std::printf("julia-render %s\n", RARIDIZE_VERSION);
        return 0;
    }
    SetEngineRenderer(options.renderer);
    SetPoolNoticeName("julia-render");
    SetEngineThreads(options.threads);
    if (!options.exportBitmap.empty()) return RunExport(options);
    return options.path.empty() ? Run(options) : RunMorph(options);
}

}  // namespace

int main(int argc, char** argv) { return CloseStandardOutput(Main(argc, argv)); }
