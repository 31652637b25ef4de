#include "testkit/child_test.hpp"

#include "platform/process.hpp"
#include "testkit/testkit.hpp"

#include <sys/wait.h>

namespace testkit {

::testing::AssertionResult run_test_in_child(const std::string& suite, const std::string& name,
                                             const std::vector<std::string>& environment) {
    auto self = orvane::own_program_path();
    if (!self) return ::testing::AssertionFailure() << self.error().message;
    TempDir dir;
    const auto report = dir / "report.xml";
    std::vector<std::string> arguments = environment;
    arguments.insert(arguments.end(), {self->string(), "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=" + suite + "." + name, "--gtest_output=xml:" + report.string()});
    auto child = orvane::start_program("/usr/bin/env", arguments);
    if (!child) return ::testing::AssertionFailure() << child.error().message;
    int status = 0;
    if (::waitpid(*child, &status, 0) != *child) return ::testing::AssertionFailure() << "the child was lost";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << suite << "." << name << " failed in its own process";
    const std::string text = file_text(report);
    if (text.find("name=\"" + name + "\"") == std::string::npos)
        return ::testing::AssertionFailure() << suite << "." << name << " did not run:\n" << text;
    return ::testing::AssertionSuccess();
}

}  // namespace testkit
