#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;
constexpr auto sleep_patience = 20s;  // against hanging, not a measure of speed

struct Tab {
    std::uint64_t id = static_cast<std::uint64_t>(orvane::next_id());
    ScriptRunner runner;
};

class SleepingScripts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { create_control_channel(); }

    void SetUp() override {
        orvane::install_runtime(runtime);
        install_ui_channel(&ui);
        first.emplace(start(first_id));
        second.emplace(start(second_id));
    }

    void TearDown() override {
        for (auto* tab : {&first, &second}) {
            send_control_message(control::QuitScriptRunner{(*tab)->id});
            EXPECT_EQ((*tab)->runner.ended.wait_for(sleep_patience), std::future_status::ready);
        }
        install_ui_channel(nullptr);
    }

    Tab start(std::uint64_t id) {
        return Tab{id, start_script_runner(1, id, prepare_runner_handles().command_sender,
                                           std::make_shared<PackageTree>(), make_flag(true),
                                           make_flag(false))};
    }

    void job(Tab& tab, std::string name, std::string script) {
        ASSERT_TRUE(tab.runner.script_jobs.send({std::move(name), std::move(script), std::nullopt}));
    }

    // Waits for `text` shown in tab `id`, collecting everything shown on the way.
    void wait_for(std::uint64_t id, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + sleep_patience;
        while (std::chrono::steady_clock::now() < deadline) {
            while (auto message = ui.try_take()) {
                if (auto* items = std::get_if<ui::DisplayItems>(&*message)) {
                    for (const auto& packet : items->packets) {
                        const auto& shown = std::get<vistra::packet::Data>(packet).item->text;
                        seen.push_back(std::to_string(items->tab_id) + ":" + shown);
                        if (items->tab_id == id && shown == text) return;
                    }
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "not shown: " << text;
    }

    bool was_seen(std::uint64_t id, const std::string& text) const {
        return std::find(seen.begin(), seen.end(), std::to_string(id) + ":" + text) != seen.end();
    }

    void wait_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + sleep_patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(done());
    }

    orvane::Runtime runtime{2};
    UiChannel ui;
    const std::uint64_t first_id = static_cast<std::uint64_t>(orvane::next_id());
    const std::uint64_t second_id = static_cast<std::uint64_t>(orvane::next_id());
    std::optional<Tab> first, second;
    std::vector<std::string> seen;
};

TEST_F(SleepingScripts, ASleepingActionHoldsNeitherOtherTabsNorItsTerminate) {
    job(*first, "set/slow", "echo('before') sleep(600000) echo('after')");
    wait_for(first_id, "before");
    job(*second, "set/quick", "sleep(0) sleep('1') echo('other tab')");
    wait_for(second_id, "other tab");
    EXPECT_TRUE(first->runner.run_controls->get("set/slow"));  // still asleep

    first->runner.run_controls->set("set/slow", RunControl::Terminate);
    wait_until([&] { return !first->runner.run_controls->get("set/slow"); });
    job(*first, "set/next", "echo('next job')");
    wait_for(first_id, "next job");
    EXPECT_FALSE(was_seen(first_id, "after"));
}

TEST_F(SleepingScripts, SleepInsideProtectedCallsAndLoopsResumes) {
    job(*first, "set/loop",
        "local n = 0 for i = 1, 3 do assert(pcall(sleep, 1)) n = n + 1 end echo('slept ' .. n)");
    wait_for(first_id, "slept 3");
}

}  // namespace
}  // namespace dov
