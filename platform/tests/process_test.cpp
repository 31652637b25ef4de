#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <testkit/testkit.hpp>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Process, HandsArgumentsOverIntact) {
    testkit::TempDir dir;
    const std::string out = (dir / "arguments").string();
    const std::vector<std::string> arguments = {
        "two words", "say \"hi\"", "it's", "", "$HOME", "*", "中文 参数", "back\\slash", "line\nbreak", "; rm -rf x",
    };
    // The script only writes its arguments back, NUL-separated, as it received them.
    std::vector<std::string> argv = {"-c", "out=$1; shift; printf '%s\\0' \"$@\" > \"$out\"", "sh", out};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = orvane::start_program("/bin/sh", argv);
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_EQ(wait_for(*child), 0);

    std::ifstream in(out, std::ios::binary);
    std::vector<std::string> received;
    for (std::string argument; std::getline(in, argument, '\0');) received.push_back(argument);
    EXPECT_EQ(received, arguments);
}

TEST(Process, MissingProgramIsAnError) {
    auto child = orvane::start_program("/nonexistent/orvane_restore", {"a.zip", "data"});
    ASSERT_FALSE(child);
    EXPECT_TRUE(child.error().message.starts_with("启动程序失败: /nonexistent/orvane_restore: "))
        << child.error().message;
}

TEST(Process, FindsItsOwnProgram) {
    auto path = orvane::own_program_path();
    auto folder = orvane::own_program_folder();
    ASSERT_TRUE(path && folder);
    EXPECT_EQ(path->filename(), "orvane_platform_tests");
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(*folder / path->filename(), *path);
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
