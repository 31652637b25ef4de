#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;
using db::TriggerExpressionEntity;

constexpr auto patience = 20s;  // a deadline against hanging, not a measure of speed

TriggerExpressionEntity expr(std::string pattern, bool captures = false) {
    return {.expr = std::move(pattern), .enable = 1, .require_captures = std::uint8_t(captures)};
}

TriggerExpressionEntity off(std::string pattern) { return {.expr = std::move(pattern), .enable = 0}; }

struct TriggerSpec {
    std::string name;
    std::vector<TriggerExpressionEntity> expressions;
    std::string action;
    std::string fail_action = "";
    std::uint8_t combine = 0;
    bool after_decoded = false;
    std::uint8_t enable = 1;
};

db::TriggerItem trigger_item(TriggerSpec spec) {
    db::TriggerItem item;
    item.name = spec.name;
    item.info = db::TriggerInfoEntity{.trg_name = spec.name,
                                      .result_combine_type = spec.combine,
                                      .enable = spec.enable,
                                      .after_decoded = std::uint8_t(spec.after_decoded),
                                      .action = spec.action,
                                      .fail_action = spec.fail_action};
    item.expressions = std::move(spec.expressions);
    item.changed = true;
    return item;
}

db::TriggerSetItem trigger_set(std::string name, std::uint8_t order, std::vector<TriggerSpec> triggers,
                               std::uint8_t enable = 1) {
    db::TriggerSetItem set;
    set.set = db::TriggerSetEntity{.set_name = name, .set_order = order, .enable = enable};
    set.set_name = std::move(name);
    set.set_order = order;
    for (auto& spec : triggers) set.triggers.push_back(trigger_item(std::move(spec)));
    return set;
}

vistra::DisplayPacket piece(std::string text, bool bold = false) {
    auto item = vistra::new_text_item(std::move(text));
    item.bold = bold;
    return vistra::data_packet(std::move(item));
}

class TriggerRunnerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { create_control_channel(); }

    void SetUp() override {
        orvane::install_runtime(runtime);
        install_ui_channel(&ui);
        runner.emplace(start_script_runner(account, tab, prepare_runner_handles().command_sender,
                                           package, triggers_on, make_flag(false)));
    }

    void TearDown() override {
        send_control_message(control::QuitScriptRunner{tab});
        EXPECT_EQ(runner->ended.wait_for(patience), std::future_status::ready);
        runner.reset();  // joins the trigger workers
        install_ui_channel(nullptr);
    }

    std::int32_t install(std::vector<db::TriggerSetItem> sets) {
        {
            std::unique_lock lock(package->mutex);
            package->package.trigger_sets = std::move(sets);
        }
        return compile_trigger_package(*runner);
    }

    void receive(std::string_view chunk) { send_to_trigger_match_worker(*runner, chunk); }

    template <class Picked>
    Picked next(std::function<std::optional<Picked>(UiMessage&)> pick) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto message = ui.try_take()) {
                if (auto picked = pick(*message)) return std::move(*picked);
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        ADD_FAILURE() << "nothing arrived";
        return Picked{};
    }

    std::string next_text() {
        return next<std::string>([&](UiMessage& m) -> std::optional<std::string> {
            auto* items = std::get_if<ui::DisplayItems>(&m);
            if (!items || items->tab_id != tab) return std::nullopt;
            return std::get<vistra::packet::Data>(items->packets.at(0)).item->text;
        });
    }

    // The next `count` texts, then whatever the main machine shows after a marker job: the
    // machine runs jobs in order, so nothing queued before the marker is missed.
    std::vector<std::string> texts(std::size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) out.push_back(next_text());
        EXPECT_TRUE(runner->script_jobs.send({"test/marker", "echo('marker')", std::nullopt}));
        for (auto text = next_text(); text != "marker"; text = next_text()) out.push_back(text);
        return out;
    }

    std::string next_notice() {
        return next<std::string>([](UiMessage& m) -> std::optional<std::string> {
            if (auto* notice = std::get_if<ui::ShowServiceNotice>(&m)) return notice->text;
            return std::nullopt;
        });
    }

    std::vector<std::string> keys(const SharedTriggerMap& map) {
        std::shared_lock lock(map->mutex);
        std::vector<std::string> out;
        for (const auto& [key, trigger] : map->triggers) out.push_back(key);
        return out;
    }

    orvane::Runtime runtime{1};
    UiChannel ui;
    const std::int64_t account = 41;
    const std::uint64_t tab = static_cast<std::uint64_t>(orvane::next_id());
    SharedFlag triggers_on = make_flag(true);
    SharedVersionPackage package = std::make_shared<VersionPackageCell>();
    std::optional<ScriptRunner> runner;
};

TEST_F(TriggerRunnerTest, RawPhaseMatchesTheTextWithoutItsColourSequences) {
    install({trigger_set("s", 0, {{"t", {expr("^hello$")}, "echo('hit')", "echo('miss')"}})});
    receive("\x1b[1;31mhello\x1b[0m");
    EXPECT_EQ(texts(1), std::vector<std::string>{"hit"});
}

TEST_F(TriggerRunnerTest, CapturesHoldEveryMatchWithItsGroups) {
    install({trigger_set("s", 0, {{"t",
                                   {expr(R"((\d+) (\w+)( x)?)", true), expr("ab"), off("zz")},
                                   R"(local c = ... echo(#c .. ":" .. table.concat(c[1], ",") .. ":" .. #c[2] .. #c[3]))"}})});
    receive("12 ab 34 cd\n");
    EXPECT_EQ(texts(1), std::vector<std::string>{"3:12 ab,12,ab,,34 cd,34,cd,:00"});
}

}  // namespace
}  // namespace dov
