// julia_render_progress_test.cpp — julia-render's progress line: on a terminal (a pseudo-terminal
// made by script(1)) redrawn at most ten times a second and cleared at the end, in frames or in
// rows; nothing of it where standard error is a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/tools/command.h"

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Case {
    const char* what;
    std::vector<std::string> arguments;
    const char* unit;
    long long total;
    const char* seconds;  // the key of the printed line that gives the run's time
};

TEST(JuliaRenderProgress, OnATerminalAtMostTenLinesASecondClearedAtTheEndAndNoneInAFile) {
    // Long enough on any machine for a line or more: the reference renderer, a c inside the set.
    const std::vector<std::string> slow = {"--renderer", "reference"};
    const Case cases[] = {
        {"a morph", {"--size", "160x120", "--path", "-0.5,0:-0.5,0.01", "--count", "40"}, "frames", 40, "total_s"},
        {"frames", {"--c", "-0.5,0", "--size", "320x240", "--frames", "6"}, "frames", 6, "median_ms"},
        {"one frame", {"--c", "-0.5,0", "--size", "640x480"}, "rows", 480, "median_ms"},
        {"an export", {"--c", "-0.5,0", "--size", "512x384", "--export", "e.bmp,e.txt"}, "rows", 384, "total_s"},
    };
    const std::regex drawn(R"(julia-render: (\d+)/(\d+) (\w+) \(\d+ %\), [^,]+, [^,]+ left *)");
    for (const Case& c : cases) {
        std::vector<std::string> arguments = slow;
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::filesystem::path folder = MakeScratch();

        std::string command = "cd " + Quote(folder.string()) + " && " + Quote(JULIA_RENDER);
        for (const std::string& argument : arguments) command += " " + Quote(argument);
        const CommandResult terminal = RunCommand("script", {"-qec", command, "/dev/null"}, folder);
        ASSERT_EQ(terminal.status, 0) << c.what << ": " << terminal.out << terminal.err;

        // What the terminal got: lines drawn over each other after carriage returns, then the
        // line cleared with spaces, then the figures.
        // (The terminal sends each line feed as a carriage return and a line feed.)
        const std::string shown = std::regex_replace(terminal.out, std::regex("\r\n"), "\n");
        std::vector<std::string> pieces;
        for (std::size_t at = 0, end; at <= shown.size(); at = end + 1) {
            end = shown.find('\r', at);
            if (end == std::string::npos) end = shown.size();
            pieces.push_back(shown.substr(at, end - at));
        }
        long long lines = 0, last = -1;
        for (const std::string& piece : pieces) {
            std::smatch match;
            if (!std::regex_match(piece, match, drawn)) continue;
            ++lines;
            EXPECT_EQ(match[3], c.unit) << c.what;
            EXPECT_EQ(std::stoll(match[2]), c.total) << c.what;
            EXPECT_GE(std::stoll(match[1]), last) << c.what << ": the count went back";
            last = std::stoll(match[1]);
        }
        ASSERT_GE(lines, 1) << c.what << ": " << terminal.out;
        ASSERT_GE(pieces.size(), 3u);
        const std::string& cleared = pieces[pieces.size() - 2];
        EXPECT_EQ(cleared.find_first_not_of(' '), std::string::npos) << c.what << ": " << cleared;
        EXPECT_FALSE(cleared.empty()) << c.what;
        EXPECT_EQ(pieces.back().find("julia-render:"), std::string::npos) << c.what << ": left on the screen";

        // At most ten lines a second of the run's own time.
        const std::map<std::string, std::string> figures =
            ParsePairs(pieces.back().substr(0, pieces.back().find('\n')));
        ASSERT_TRUE(figures.count(c.seconds)) << pieces.back();
        double seconds = std::stod(figures.at(c.seconds));
        if (std::string(c.seconds) == "median_ms") seconds = seconds / 1000 * std::stod(figures.at("frames"));
        EXPECT_LE(lines, 10 * seconds + 2) << c.what << ": " << lines << " lines in " << seconds << " s";

        // Standard error a file: not a byte of it.
        const CommandResult file = RunCommand(JULIA_RENDER, arguments, folder);
        EXPECT_EQ(file.status, 0) << c.what;
        EXPECT_EQ(file.err, "") << c.what;
        RemoveScratch(folder);
    }
}

// A PNG's encoding moves the line too, in rows encoded, before it is cleared.
TEST(JuliaRenderProgress, APngsEncodingIsOnTheLine) {
    const std::filesystem::path folder = MakeScratch();
    const std::string command = "cd " + Quote(folder.string()) + " && " + Quote(JULIA_RENDER) +
                                " --size 2048x2048 --bpp 1 --threads 1 --out f.png";
    const CommandResult terminal = RunCommand("script", {"-qec", command, "/dev/null"}, folder);
    ASSERT_EQ(terminal.status, 0) << terminal.out << terminal.err;
    EXPECT_TRUE(std::regex_search(terminal.out, std::regex(R"(julia-render: \d+/2048 rows encoded \(\d+ %\))")))
        << terminal.out;
    const std::string last = terminal.out.substr(terminal.out.rfind('\r', terminal.out.find("size=")));
    EXPECT_EQ(last.find("julia-render:"), std::string::npos) << "left on the screen: " << last;
    RemoveScratch(folder);
}

// A pane of tmux (a private server of its own) running julia-render with its standard error on
// the pane. Each pane names a new server: a server just told to stop may still hold its socket
// while the next pane starts, and would take that pane's session with it.
class Pane {
public:
    Pane(const std::filesystem::path& folder, int columns, const std::string& arguments)
        : server_("julia-render-progress-" + std::to_string(::getpid()) + "-" + std::to_string(++panes_)) {
        // The shell goes on after a Ctrl+C (a trap, not an ignored signal, which julia-render
        // would inherit) and says when the run is over.
        const std::string run = "cd " + Quote(folder.string()) + " && trap : INT; " + Quote(JULIA_RENDER) + " " +
                                arguments + " >out.txt; echo END; sleep 600";
        Tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y 12 " + Quote("bash -c " + Quote(run)));
    }
    ~Pane() { Tmux("kill-server"); }
    std::string Screen() const { return Tmux("capture-pane -p"); }
    void Resize(int columns) const { Tmux("resize-window -x " + std::to_string(columns) + " -y 12"); }
    void Interrupt() const { Tmux("send-keys C-c"); }
    // Waits, with a generous deadline, until the screen holds `text`.
    bool Await(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (Screen().find(text) == std::string::npos)
            if (std::chrono::steady_clock::now() > deadline) return false;
        return true;
    }

private:
    std::string Tmux(const std::string& command) const {
        std::string said;
        if (std::FILE* pipe = ::popen(("tmux -L " + server_ + " " + command + " 2>&1").c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
            ::pclose(pipe);
        }
        return said;
    }
    static inline int panes_ = 0;
    std::string server_;
};

// On a terminal narrower than the line, on one narrowed under it, and after a Ctrl+C, nothing of
// the line stays on the screen once the run is over: the line is cut to the width the terminal
// has at each redraw, and cleared at the end or at the interruption.
TEST(JuliaRenderProgress, NothingOfTheLineStaysWhateverTheTerminalsWidth) {
    const std::string slow = "--renderer reference --size 400x300 --limit 3000 --c -0.5,0";
    const std::filesystem::path folder = MakeScratch();
    {
        const Pane narrow(folder, 30, slow);
        ASSERT_TRUE(narrow.Await("END")) << narrow.Screen();
        EXPECT_EQ(narrow.Screen().find("julia-render"), std::string::npos) << narrow.Screen();
    }
    {
        const Pane narrowed(folder, 70, slow);
        ASSERT_TRUE(narrowed.Await(" left")) << narrowed.Screen();  // the whole line, drawn
        narrowed.Resize(20);
        ASSERT_TRUE(narrowed.Await("END")) << narrowed.Screen();
        EXPECT_EQ(narrowed.Screen().find("julia-render"), std::string::npos) << narrowed.Screen();
    }
    {
        const Pane interrupted(folder, 70, slow);
        ASSERT_TRUE(interrupted.Await("julia-render:")) << interrupted.Screen();
        interrupted.Interrupt();
        ASSERT_TRUE(interrupted.Await("END")) << interrupted.Screen();
        const std::string screen = interrupted.Screen();
        EXPECT_EQ(screen.find("julia-render"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("^C"), std::string::npos) << screen;
    }
    RemoveScratch(folder);
}

}  // namespace
