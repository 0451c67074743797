// command.h — running julia-render from a test: a scratch folder, the program's status, what it
// printed, and its one line of key=value pairs.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct CommandResult {
    int status;  // the exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// A fresh, empty folder of its own for the test that is running; removed by RemoveScratch.
std::filesystem::path MakeScratch();
void RemoveScratch(const std::filesystem::path& folder);

// Runs `program` with `arguments` (each passed as it is, through the shell's single quotes),
// collecting standard output and error in `folder`.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& folder);

// key=value pairs of one line, split at spaces.
std::map<std::string, std::string> ParsePairs(const std::string& line);

std::string ReadFile(const std::filesystem::path& path);
