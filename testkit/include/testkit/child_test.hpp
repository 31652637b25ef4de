#pragma once
// One test of the running test executable, run in a process of its own: for tests that need an
// environment the rest of the executable must not see (a session bus that leads nowhere, ...).
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testkit {

// Runs the test `suite.name` (usually a DISABLED_ one) of this executable alone in a child
// process, with the `environment` assignments ("NAME=value") added to its own. Succeeds when
// the child ran exactly that test and it passed: a filter that matches nothing passes as well.
::testing::AssertionResult run_test_in_child(const std::string& suite, const std::string& name,
                                             const std::vector<std::string>& environment);

}  // namespace testkit
