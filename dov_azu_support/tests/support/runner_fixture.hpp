#pragma once
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dov::testing {

// A deadline against hanging, not a measure of speed: a hostile script's wait took 19 s on a
// loaded machine under the sanitizers. A passing wait ends as soon as its condition holds.
inline constexpr std::chrono::seconds patience{60};

// A script runner of its own tab, started before each test and quit after it, with the UI
// channel it posts to.
class RunnerTest : public ::testing::Test {
protected:
    explicit RunnerTest(std::int64_t account, std::size_t threads = 1);

    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Polls until `done` holds or patience runs out; what `done` says last.
    static bool eventually(const std::function<bool()>& done);

    // The next UI message that `pick` accepts; others are passed over.
    template <class Picked>
    Picked next(const std::function<std::optional<Picked>(UiMessage&)>& pick) {
        std::optional<Picked> picked;
        const bool arrived = eventually([&] {
            while (auto message = ui.try_take())
                if ((picked = pick(*message))) return true;
            return false;
        });
        if (!arrived) ADD_FAILURE() << "nothing arrived";
        return picked ? std::move(*picked) : Picked{};
    }

    // The next item the runner shows in its tab.
    vistra::DisplayItem next_item();
    std::string next_text() { return next_item().text; }

    orvane::Runtime runtime;
    UiChannel ui;
    const std::int64_t account;
    const std::uint64_t tab;
    SharedFlag triggers_on = make_flag(true);
    SharedVersionPackage package = std::make_shared<PackageTree>();
    std::optional<ScriptRunner> runner;
};

}  // namespace dov::testing
