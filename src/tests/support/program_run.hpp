#pragma once
// The built program, started from a test in folders of the test's own.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// The arguments of `program` with each of its folders under `dir`.
std::vector<std::string> program_arguments_in(const std::string& program, const std::filesystem::path& dir);

// Starts the program (arguments[0]) with the test's environment; the process id, or -1.
pid_t start_program(const std::vector<std::string>& arguments);

// The exit code, or none while it still runs after `patience`.
std::optional<int> wait_exit(pid_t pid, std::chrono::seconds patience);

}  // namespace orvane::test
