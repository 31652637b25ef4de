#include "dov_azu_support/lua_functions/lua_switches.hpp"
#include "dov_azu_support/ui_message.hpp"

#include <gtest/gtest.h>

namespace dov {
namespace {

constexpr std::uint64_t tab = 77;
constexpr std::int64_t account = 5;

db::TimerGroupItem switch_group(const std::string& name, std::vector<std::string> timers,
                         std::uint8_t enable = 0) {
    db::TimerGroupItem item;
    item.group = db::new_timer_group(account, name, enable);
    for (auto& timer : timers) {
        item.timers.push_back(db::new_timer_info(account, {}, timer, "", {}, {}, 0));
    }
    return item;
}

db::TriggerSetItem trigger_set(const std::string& name, std::vector<std::string> triggers,
                               bool with_record = true) {
    db::TriggerSetItem item;
    item.set_name = name;
    if (with_record) item.set = db::new_trigger_set(account, name, {}, {}, 0);
    for (auto& trigger : triggers) {
        db::TriggerItem entry;
        entry.name = trigger;
        entry.info = db::new_trigger_info(account, {}, trigger, {}, 0, "", 0);
        item.triggers.push_back(std::move(entry));
    }
    return item;
}

class LuaSwitches : public ::testing::Test {
protected:
    static void SetUpTestSuite() { create_control_channel(); }
    void SetUp() override {
        install_ui_channel(&ui);
        package->package.timer_groups = {switch_group("g", {"a", "b", "c"}), switch_group("g", {"x"}),
                                         switch_group("h", {"a"}, 1)};
        package->package.trigger_sets = {trigger_set("s", {"t"}), trigger_set("bare", {"t"}, false)};
    }
    void TearDown() override { install_ui_channel(nullptr); }

    std::vector<ControlMessage> sent() {
        std::vector<ControlMessage> out;
        while (auto message = listener.try_recv()) out.push_back(*message);
        return out;
    }
    int ui_messages() {
        int count = 0;
        while (ui.try_take()) ++count;
        return count;
    }
    std::optional<std::uint8_t> group_enable(std::size_t i) {
        return package->package.timer_groups[i].group->enable;
    }
    std::optional<std::uint8_t> timer_enable(std::size_t g, std::size_t t) {
        return package->package.timer_groups[g].timers[t].enable;
    }

    UiChannel ui;
    ControlListener listener = control_channel()->subscribe();
    SharedVersionPackage package = std::make_shared<PackageTree>();
};

using control::ControlRunningTimer;

TEST_F(LuaSwitches, GroupSwitchSendsEveryTimerInOrder) {
    EXPECT_TRUE(tm(account, tab, package, "g", std::nullopt, true));
    EXPECT_EQ(group_enable(0), 1);
    EXPECT_EQ(group_enable(1), 0);  // only the first group of that name
    EXPECT_EQ(timer_enable(0, 0), 0);
    const std::vector<ControlMessage> expected = {
        ControlRunningTimer{tab, "timer@g@a", RunControl::Continue},
        ControlRunningTimer{tab, "timer@g@b", RunControl::Continue},
        ControlRunningTimer{tab, "timer@g@c", RunControl::Continue}};
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(ui_messages(), 1);  // TimerRunStateChanged
    EXPECT_TRUE(tm(account, tab, package, "h", std::nullopt, false));
    EXPECT_EQ(group_enable(2), 0);
    EXPECT_EQ(sent(), (std::vector<ControlMessage>{ControlRunningTimer{tab, "timer@h@a", RunControl::Terminate}}));
}

TEST_F(LuaSwitches, SingleTimerFormsAndMisses) {
    EXPECT_FALSE(tm(account, tab, package, "nope", std::nullopt, true));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(ui_messages(), 0);

    EXPECT_TRUE(tm(account, tab, package, "g", "x", true));  // held by the second group g
    EXPECT_EQ(group_enable(0), 1);                          // met on the way: left on
    EXPECT_EQ(group_enable(1), 1);
    EXPECT_EQ(timer_enable(1, 0), 1);
    EXPECT_EQ(sent(), (std::vector<ControlMessage>{ControlRunningTimer{tab, "timer@g@x", RunControl::Continue}}));

    EXPECT_TRUE(tm(account, tab, package, "h", "a", false));
    EXPECT_EQ(group_enable(2), 1);
    EXPECT_EQ(timer_enable(2, 0), 0);

    package->package.timer_groups[0].group->enable = 0;
    EXPECT_TRUE(tm(account, tab, package, "g", "b", true, SwitchForm::legacy));
    EXPECT_EQ(group_enable(0), 0);
    EXPECT_EQ(timer_enable(0, 1), 1);

    EXPECT_FALSE(tm(account, tab, package, "h", "zz", true));
    EXPECT_EQ(group_enable(2), 1);
}

TEST_F(LuaSwitches, TriggerSwitches) {
    auto& sets = package->package.trigger_sets;
    EXPECT_FALSE(trg(tab, package, "bare", std::nullopt, true));  // a set without its record
    EXPECT_TRUE(trg(tab, package, "s", "t", true));
    EXPECT_EQ(sets[0].set->enable, 1);
    EXPECT_EQ(sets[0].triggers[0].info->enable, 1);
    EXPECT_TRUE(trg(tab, package, "s", "t", false));
    EXPECT_EQ(sets[0].set->enable, 1);
    EXPECT_EQ(sets[0].triggers[0].info->enable, 0);
    EXPECT_TRUE(trg(tab, package, "s", std::nullopt, false));
    EXPECT_EQ(sets[0].set->enable, 0);
    EXPECT_TRUE(trg(tab, package, "bare", "t", true));
    EXPECT_FALSE(trg(tab, package, "s", "missing", true));
    const std::vector<ControlMessage> expected = {
        control::ToggleSingleTrigger{tab, "s", "t", true},
        control::ToggleSingleTrigger{tab, "s", "t", false},
        control::ToggleSingleTriggerSet{tab, "s", false},
        control::ToggleSingleTrigger{tab, "bare", "t", true}};
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(ui_messages(), 0);
}

TEST(LuaSwitchNotices, Texts) {
    EXPECT_EQ(deprecation_notice("timers"), deprecation_notice("timer"));
    EXPECT_EQ(deprecation_notice("triggers"),
              "triggers 函数已经作废，请尽快更换为新函数 trg(bool, string[, string])。\n"
              "参数1：true启用，false禁用。\n参数2：触发器集合名。\n参数3：可选，触发器名。");
    EXPECT_EQ(deprecation_notice("trigger").rfind("trigger 函数已经作废", 0), 0u);
}

}  // namespace
}  // namespace dov
