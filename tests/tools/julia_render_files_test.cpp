// julia_render_files_test.cpp — julia-render's files are whole or absent, on real file systems:
// hostile names and their statuses, full and read-only file systems (small tmpfs mounts, as root),
// an end by signal in the middle of an export, and a standard output that takes no byte. After
// every failure the old files stand byte for byte and nothing is left beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/command.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string PRECIOUS = "precious, and not a bitmap\n";

class JuliaRenderFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = MakeScratch(); }
    void TearDown() override {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) ::umount2(mount->c_str(), MNT_DETACH);
        RemoveScratch(folder_);
    }
    CommandResult Run(std::vector<std::string> arguments) {
        for (std::string& argument : arguments) argument = Here(argument);
        return RunCommand(JULIA_RENDER, arguments, folder_);
    }
    // "@" in a test's text stands for the scratch folder and its separator.
    std::string Here(std::string text) const {
        for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder_.string() + "/");
        return text;
    }
    void Keep(const fs::path& path) const { std::ofstream(path, std::ios::binary) << PRECIOUS; }
    // A fresh tmpfs of `options` under the scratch folder; false when this process may not mount.
    bool Mount(const std::string& name, const std::string& options) {
        const fs::path at = folder_ / name;
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
        mounts_.push_back(at.string());
        return true;
    }
    // What stands in `folder` besides `expected`, which must all be there.
    static std::vector<std::string> Strays(const fs::path& folder, std::vector<std::string> expected) {
        std::vector<std::string> strays;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            auto at = std::find(expected.begin(), expected.end(), name);
            if (at == expected.end())
                strays.push_back(name);
            else
                expected.erase(at);
        }
        for (const std::string& missing : expected) strays.push_back("missing " + missing);
        return strays;
    }

    fs::path folder_;
    std::vector<std::string> mounts_;
};

// The inputs that once hung, wrote nothing while saying it had, or destroyed a file.
TEST_F(JuliaRenderFiles, HostileInputsAndTheirStatuses) {
    fs::create_directory(folder_ / "folder.txt");
    fs::create_directory(folder_ / "folder.bmp");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* said;  // in the message on standard error
    } cases[] = {
        {{"--size", "1x1", "--table", "0,-1,0"}, 2, "--table"},
        {{"--size", "8x8", "--table", "0,-2147483648,5", "--export", "@a.bmp,@a.txt"}, 2, "--table"},
        {{"--size", "64x48", "--export", "/dev/full,@keep.txt"}, 1, "/dev/full: not a regular file"},
        {{"--size", "64x48", "--export", "@keep.bmp,/dev/full"}, 1, "/dev/full: not a regular file"},
        // Two names of one file are bad input, however they are spelt.
        {{"--size", "64x48", "--export", "@keep.bmp,@keep.bmp"}, 2, "--export: the bitmap and the log are one file"},
        {{"--size", "64x48", "--export", "@keep.bmp,@./keep.bmp"}, 2, "--export: the bitmap and the log are one file"},
        {{"--size", "64x48", "--export", "@keep.txt,@../" + folder_.filename().string() + "/keep.txt"},
         2,
         "--export: the bitmap and the log are one file"},
        {{"--size", "64x48", "--export", "@keep.bmp,@missing/l.txt"}, 1, "missing/l.txt: No such file or directory"},
        {{"--size", "64x48", "--export", "@keep.bmp,@folder.txt"}, 1, "folder.txt: a folder has that name"},
        {{"--size", "64x48", "--out", "@folder.bmp"}, 1, "folder.bmp: a folder has that name"},
        {{"--size", "64x48", "--out", "@missing/x.bmp"}, 1, "missing/x.bmp: No such file or directory"},
        {{"--size", "64x48", "--out", "@missing/x.png"}, 1, "missing/x.png: No such file or directory"},
        // A morph whose frame cannot be written leaves no part of its stream.
        {{"--size", "16x16", "--path", "0,0:1,1", "--count", "3", "--out", "@missing/f%d.png", "--y4m", "@keep.txt"},
         1,
         "missing/f0.png: No such file or directory"},
        {{"--size", "16x16", "--path", "0,0:1,1", "--count", "3", "--y4m", "@folder.txt"},
         1,
         "folder.txt: a folder has that name"},
    };
    for (const Case& c : cases) {
        Keep(folder_ / "keep.bmp");
        Keep(folder_ / "keep.txt");
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        const auto start = std::chrono::steady_clock::now();
        const CommandResult result = Run(c.arguments);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << shown;
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << shown << "-> " << result.err;
        EXPECT_EQ(result.out.find("export="), std::string::npos) << shown;
        EXPECT_EQ(ReadFile(folder_ / "keep.bmp"), PRECIOUS) << shown;
        EXPECT_EQ(ReadFile(folder_ / "keep.txt"), PRECIOUS) << shown;
        EXPECT_EQ(Strays(folder_, {"keep.bmp", "keep.txt", "folder.txt", "folder.bmp"}), std::vector<std::string>{})
            << shown;
    }

    // A file-size limit is a failed write as a full disk is: the reason, status 1, nothing left.
    for (const char* arguments :
         {"--size 512x512 --out @keep.bmp", "--size 512x512 --limit 1 --export @keep.bmp,@keep.txt",
          "--size 512x512 --path 0,0:1,1 --count 2 --y4m @keep.txt"}) {
        Keep(folder_ / "keep.bmp");
        Keep(folder_ / "keep.txt");
        const std::string command =
            "ulimit -f 64; " + std::string(JULIA_RENDER) + " " + Here(arguments) + " >/dev/null 2>" + Here("@err.txt");
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << arguments << ": " << raw;
        EXPECT_NE(ReadFile(folder_ / "err.txt").find(": File too large"), std::string::npos) << arguments;
        EXPECT_EQ(ReadFile(folder_ / "keep.bmp"), PRECIOUS) << arguments;
        EXPECT_EQ(ReadFile(folder_ / "keep.txt"), PRECIOUS) << arguments;
        EXPECT_EQ(Strays(folder_, {"keep.bmp", "keep.txt", "folder.txt", "folder.bmp", "err.txt"}),
                  std::vector<std::string>{})
            << arguments;
    }

    // What standard output cannot take is a failure, as coreutils have it, with its reason: a full
    // device, a reader that left (SIGPIPE ignored, as a shell's trap '' PIPE has it).
    // More than a pipe holds, so that the reader leaves before the stream is all written.
    const std::string morph = "--size 512x512 --limit 8 --path 0,0:1,1 --count 3 --y4m -";
    struct Output {
        std::string arguments;
        const char* to;
        const char* reason;
    } outputs[] = {
        {"--size 8x8", ">/dev/full", "No space left on device"},
        {"--size 8x8 --export @e.bmp,@e.txt", ">/dev/full", "No space left on device"},
        {"--help", ">/dev/full", "No space left on device"},
        {morph, ">/dev/full", "No space left on device"},
        {"--size 8x8", ">&-", "Bad file descriptor"},
        {morph, "| head -c 100 >/dev/null", "Broken pipe"},
    };
    for (const Output& o : outputs) {
        const std::string command = "trap '' PIPE; { " + std::string(JULIA_RENDER) + " " + Here(o.arguments) + " 2>" +
                                    Here("@err.txt") + "; echo $? >" + Here("@status.txt") + "; } " + o.to;
        std::system(command.c_str());
        EXPECT_EQ(ReadFile(folder_ / "status.txt"), "1\n") << o.arguments << " " << o.to;
        EXPECT_EQ(ReadFile(folder_ / "err.txt"),
                  std::string("julia-render: write error on standard output: ") + o.reason + "\n")
            << o.arguments << " " << o.to;
    }
    // A file-size limit on the file standard output goes to is a failed write too: its reason,
    // status 1, no signal.
    const std::string limited = "ulimit -f 64; " + std::string(JULIA_RENDER) + " " + Here(morph) + " >" +
                                Here("@big.y4m") + " 2>" + Here("@err.txt");
    const int raw = std::system(limited.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_EQ(ReadFile(folder_ / "err.txt"), "julia-render: write error on standard output: File too large\n");
}

// Every name a folder takes is written, up to the longest (255 bytes), by each kind of writer:
// the temporary name beside it is cut short where the whole one would not fit. One byte more is
// the system's refusal, with its reason.
TEST_F(JuliaRenderFiles, TheLongestNamesAreWritten) {
    const auto name = [](std::size_t bytes, const char* extension) {
        return std::string(bytes - std::strlen(extension), 'n') + extension;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> written;
    } cases[] = {
        {{"--size", "8x8", "--out", "@" + name(250, ".bmp")}, {name(250, ".bmp")}},
        {{"--size", "8x8", "--out", "@" + name(255, ".bmp")}, {name(255, ".bmp")}},
        {{"--size", "8x8", "--out", "@" + name(255, ".png")}, {name(255, ".png")}},
        {{"--size", "8x8", "--export", "@" + name(255, ".bmp") + ",@" + name(254, ".txt")},
         {name(255, ".bmp"), name(254, ".txt")}},
        {{"--size", "8x8", "--path", "0,0:1,1", "--count", "2", "--out", "@" + name(256, "%d.bmp"), "--y4m",
          "@" + name(255, ".y4m")},
         {name(255, "0.bmp"), name(255, "1.bmp"), name(255, ".y4m")}},
    };
    for (const Case& c : cases) {
        const CommandResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 0) << c.written[0].size() << ": " << result.err;
        EXPECT_EQ(Strays(folder_, c.written), std::vector<std::string>{}) << c.written[0].size();
        for (const std::string& written : c.written) fs::remove(folder_ / written);
    }
    const CommandResult tooLong = Run({"--size", "8x8", "--out", "@" + name(256, ".bmp")});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_NE(tooLong.err.find(": File name too long"), std::string::npos) << tooLong.err;
    EXPECT_EQ(Strays(folder_, {}), std::vector<std::string>{});
}

// A relative name needs no full path: it is written in a current folder whose path is longer
// than any path the system takes, and a current folder removed under the process is said so.
TEST_F(JuliaRenderFiles, RelativeNamesInADeepOrARemovedCurrentFolder) {
    const std::string step(200, 'd');
    const int depth = 45;  // 9,045 bytes below the scratch folder: more than a full path of the writer holds
    // julia-render run with the current folder `depth` steps down, removed first when `remove`.
    const auto runBelow = [&](int steps, bool remove, std::vector<const char*> arguments) {
        const std::string out = (folder_ / "out.txt").string(), err = (folder_ / "err.txt").string();
        arguments.insert(arguments.begin(), JULIA_RENDER);
        arguments.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::freopen(out.c_str(), "w", stdout);
            ::freopen(err.c_str(), "w", stderr);
            if (::chdir(folder_.c_str()) != 0) ::_exit(120);
            for (int k = 0; k < steps; ++k)
                if (::mkdir(step.c_str(), 0777) != 0 || ::chdir(step.c_str()) != 0) ::_exit(121);
            if (remove && (::chdir("..") != 0 || ::chdir(step.c_str()) != 0 || ::rmdir(("../" + step).c_str()) != 0))
                ::_exit(122);
            ::execv(JULIA_RENDER, const_cast<char**>(arguments.data()));
            ::_exit(123);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return CommandResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    };
    const CommandResult deep = runBelow(depth, false, {"--size", "8x8", "--out", "a.bmp"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    int at = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    for (int k = 0; k < depth; ++k) {  // one step at a time: no path is that long
        const int below = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = below;
    }
    struct stat written {};
    EXPECT_EQ(::fstatat(at, "a.bmp", &written, 0), 0);
    EXPECT_GT(written.st_size, 0);
    ::close(at);
    EXPECT_EQ(std::system(("rm -rf '" + (folder_ / step).string() + "'").c_str()), 0);

    const CommandResult removed = runBelow(1, true, {"--size", "8x8", "--out", "a.bmp"});
    EXPECT_EQ(removed.status, 1);
    EXPECT_NE(removed.err.find("a.bmp: the current folder no longer exists"), std::string::npos) << removed.err;
}

// A tmpfs too small for what is written, full during the bitmap or during the log; a read-only
// one. The old files under the final names outlive each failure, and the space is given back.
TEST_F(JuliaRenderFiles, FullAndReadOnlyFileSystems) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs takes root";
    struct Case {
        const char* size;
        std::vector<std::string> arguments;
        const char* failing;  // the file the message names
        const char* reason;
    } cases[] = {
        {"2m",
         {"--size", "4096x3072", "--limit", "16", "--export", "@m/a.bmp,@m/a.txt"},
         "m/a.bmp",
         "No space left on device"},
        {"128k",
         {"--size", "4x16384", "--limit", "1", "--export", "@m/a.bmp,@m/a.txt"},
         "m/a.txt",
         "No space left on device"},
        {"2m", {"--size", "2048x2048", "--bpp", "3", "--out", "@m/a.bmp"}, "m/a.bmp", "No space left on device"},
        {"128k",
         {"--size", "1024x1024", "--bpp", "3", "--table", "5,123456789,-987654321", "--out", "@m/a.png"},
         "m/a.png",
         "No space left on device"},
        {"2m",
         {"--size", "512x512", "--path", "0,0:1,1", "--count", "4", "--y4m", "@m/a.txt"},
         "m/a.txt",
         "No space left on device"},
        {"ro", {"--size", "64x48", "--export", "@m/a.bmp,@m/a.txt"}, "m/a.bmp", "the file is read-only"},
        {"ro", {"--size", "64x48", "--out", "@m/b.bmp"}, "m/b.bmp", "Read-only file system"},
    };
    for (const Case& c : cases) {
        const bool readOnly = std::string(c.size) == "ro";
        ASSERT_TRUE(Mount("m", std::string("size=") + (readOnly ? "1m" : c.size))) << "mount: " << strerror(errno);
        Keep(folder_ / "m" / "a.bmp");
        Keep(folder_ / "m" / "a.txt");
        if (readOnly) {
            ASSERT_EQ(::mount("tmpfs", (folder_ / "m").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        const fs::space_info before = fs::space(folder_ / "m");
        const CommandResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.failing;
        EXPECT_NE(result.err.find(Here(std::string("@") + c.failing) + ": " + c.reason), std::string::npos)
            << result.err;
        EXPECT_EQ(ReadFile(folder_ / "m" / "a.bmp"), PRECIOUS) << c.failing;
        EXPECT_EQ(ReadFile(folder_ / "m" / "a.txt"), PRECIOUS) << c.failing;
        EXPECT_EQ(Strays(folder_ / "m", {"a.bmp", "a.txt"}), std::vector<std::string>{}) << c.failing;
        EXPECT_EQ(fs::space(folder_ / "m").available, before.available) << c.failing;
        ::umount2((folder_ / "m").c_str(), MNT_DETACH);
        mounts_.pop_back();
    }
}

// SIGINT, SIGQUIT, SIGTERM or SIGHUP in the middle of an export: the process ends by that
// signal, its temporary files are gone and the old files stand.
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's shadow memory takes no address-space limit
// What the system refuses half-way is said and ends nothing abruptly: threads that cannot start
// leave the renderer on those that did (threads from the option and from the environment); a
// PNG that memory runs out for is a failed write.
TEST_F(JuliaRenderFiles, WhatTheSystemRefusesIsSaid) {
    for (const char* run : {"--threads 256 --size 64x64", "--size 64x64"}) {
        const std::string command = "ulimit -v 300000; RARIDIZE_THREADS=256 " + std::string(JULIA_RENDER) + " " + run +
                                    " >" + Here("@out.txt") + " 2>" + Here("@err.txt");
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << run << ": " << raw;
        const std::map<std::string, std::string> pairs = ParsePairs(ReadFile(folder_ / "out.txt"));
        const std::string err = ReadFile(folder_ / "err.txt");
        ASSERT_EQ(pairs.count("threads"), 1u) << run;
        EXPECT_LT(std::stoi(pairs.at("threads")), 256) << run;
        const std::string threads = pairs.at("threads");
        EXPECT_TRUE(std::regex_match(
            err, std::regex("julia-render: only " + threads + " of 256 threads could start \\([^)]+\\); rendering on " +
                            threads + "\n")))
            << run << ": " << err;
    }

    // Memory that runs out at any point of a PNG's making, from the frame's allocation to the
    // encoder's last buffer: a failed write (status 1, the reason, no line of figures, nothing
    // left), or the whole file. The scan reaches the encoder: some limits fail there.
    int encoderFailures = 0;
    for (int kilobytes = 20000; kilobytes <= 60000; kilobytes += 250) {
        const std::string command = "ulimit -v " + std::to_string(kilobytes) + "; " + std::string(JULIA_RENDER) +
                                    " --size 4096x4096 --bpp 1 --limit 1 --threads 1 --out " + Here("@b.png") + " >" +
                                    Here("@out.txt") + " 2>" + Here("@err.txt");
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << kilobytes << " KB: " << raw;
        const std::string err = ReadFile(folder_ / "err.txt");
        if (WEXITSTATUS(raw) == 0) {
            EXPECT_EQ(Strays(folder_, {"b.png", "out.txt", "err.txt"}), std::vector<std::string>{}) << kilobytes;
            fs::remove(folder_ / "b.png");
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(raw), 1) << kilobytes << " KB: " << err;
        const bool encoder = err == "julia-render: cannot write " + Here("@b.png") + ": not enough memory\n";
        EXPECT_TRUE(encoder || err.starts_with("julia-render: cannot allocate")) << kilobytes << " KB: " << err;
        encoderFailures += encoder;
        EXPECT_EQ(ReadFile(folder_ / "out.txt"), "") << kilobytes;
        EXPECT_EQ(Strays(folder_, {"out.txt", "err.txt"}), std::vector<std::string>{}) << kilobytes;
    }
    EXPECT_GT(encoderFailures, 0);
}
#endif

TEST_F(JuliaRenderFiles, ASignalDuringAnExportLeavesNoPartOfIt) {
    const rlimit noCore{0, 0};  // SIGQUIT's end leaves no core file beside the files
    ::setrlimit(RLIMIT_CORE, &noCore);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        Keep(folder_ / "a.bmp");
        const std::string files = Here("@a.bmp,@a.txt");
        const char* argv[] = {JULIA_RENDER, "--size", "4096x3072", "--limit", "64", "--export", files.c_str(), nullptr};
        // Started with the default actions, whatever this test inherited (a shell's background
        // jobs ignore SIGINT).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, JULIA_RENDER, nullptr, &attributes, const_cast<char**>(argv), environ), 0);
        posix_spawnattr_destroy(&attributes);

        // Until both temporary files exist and the bitmap's has rows in it.
        bool writing = false;
        for (int wait = 0; wait < 2000 && !writing; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            int temporaries = 0;
            bool rows = false;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
                const std::string name = entry.path().filename().string();
                if (name.find("~") == std::string::npos) continue;
                ++temporaries;
                std::error_code error;
                if (name.rfind("a.bmp~", 0) == 0 && fs::file_size(entry.path(), error) > 100000) rows = true;
            }
            writing = temporaries == 2 && rows;
        }
        EXPECT_TRUE(writing) << "the export never got under way";
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
        EXPECT_EQ(ReadFile(folder_ / "a.bmp"), PRECIOUS) << "signal " << signal;
        EXPECT_EQ(Strays(folder_, {"a.bmp"}), std::vector<std::string>{}) << "signal " << signal;
    }
}

}  // namespace
