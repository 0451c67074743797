// command.cpp — subprocesses for the tests of julia-render (POSIX shell).
#include "tests/tools/command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Runs programs through the shell and gathers what they print, inside a scratch folder named after
// the process and the running test. RunCommand waits for the program, with both output streams
// redirected to files in that folder, then reads the files back and removes them.
fs::path MakeScratch() {
    // Null outside a running test, so call this from a test body or SetUp.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::temp_directory_path() / ("julia_render_test_" + std::to_string(::getpid()) + "_" +
                                                         test->test_suite_name() + "_" + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void RemoveScratch(const fs::path& folder) { fs::remove_all(folder); }

namespace {
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
}  // namespace

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const fs::path& folder) {
    std::string command = Quote(program);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    command += " >" + Quote(out.string()) + " 2>" + Quote(err.string());
    const int raw = std::system(command.c_str());
    // Braces evaluate left to right, and both files are read before their removal.
    CommandResult result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
}

std::map<std::string, std::string> ParsePairs(const std::string& line) {
    std::map<std::string, std::string> pairs;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        // Splits at the first equals sign: a=b=c gives a the value b=c. Words without one are
        // skipped.
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos) pairs[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return pairs;
}

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
