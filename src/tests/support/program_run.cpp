#include "support/program_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace orvane::test {

namespace {

// The environment of the started program. Under the sanitizers its exit-time leak check names
// the frames of every suppressed system-library leak (about a thousand from fontconfig), which on
// a busy machine takes longer than the quit itself; unnamed, the suppressions still match by
// library and a leak of ours still fails the exit code.
std::vector<std::string> program_environment() {
    std::vector<std::string> environment;
    bool asan_options = false;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        if (text.starts_with("ASAN_OPTIONS=")) {
            text += ":symbolize=0";
            asan_options = true;
        }
        environment.push_back(std::move(text));
    }
    if (!asan_options) environment.emplace_back("ASAN_OPTIONS=symbolize=0");
    return environment;
}

}  // namespace

std::vector<std::string> program_arguments_in(const std::string& program, const std::filesystem::path& dir) {
    return {program, (dir / "logs").string(), (dir / "data").string(), (dir / "config").string(),
            (dir / "res").string(), (dir / "hist").string()};
}

pid_t start_program(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = program_environment();
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::optional<int> wait_exit(pid_t pid, std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

}  // namespace orvane::test
