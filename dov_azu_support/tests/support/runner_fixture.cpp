#include "runner_fixture.hpp"

#include "platform/record_id.hpp"

#include <future>
#include <thread>

namespace dov::testing {

RunnerTest::RunnerTest(std::int64_t account, std::size_t threads)
    : runtime(threads), account(account), tab(static_cast<std::uint64_t>(orvane::next_id())) {}

void RunnerTest::SetUpTestSuite() { create_control_channel(); }

void RunnerTest::SetUp() {
    orvane::install_runtime(runtime);
    install_ui_channel(&ui);
    runner.emplace(start_script_runner(account, tab, prepare_runner_handles().command_sender, package,
                                       triggers_on, make_flag(false)));
}

void RunnerTest::TearDown() {
    send_control_message(control::QuitScriptRunner{tab});  // the test may have quit it already
    EXPECT_EQ(runner->ended.wait_for(patience), std::future_status::ready);
    runner.reset();  // joins the trigger workers
    install_ui_channel(nullptr);
}

bool RunnerTest::eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

vistra::DisplayItem RunnerTest::next_item() {
    return next<vistra::DisplayItem>([&](UiMessage& m) -> std::optional<vistra::DisplayItem> {
        auto* items = std::get_if<ui::DisplayItems>(&m);
        // A prompt's release shows nothing.
        if (!items || items->tab_id != tab || items->packets.empty()) return std::nullopt;
        EXPECT_EQ(items->packets.size(), 1u);
        return *std::get<vistra::packet::Data>(items->packets.at(0)).item;
    });
}

}  // namespace dov::testing
