#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dov;

TEST(ControlMessageText, VariantNameWithItsFieldsInOrder) {
    const struct {
        ControlMessage message;
        const char* text;
    } cases[] = {
        {control::ControlRunningTimer{.tab_id = 3, .key = "x", .control = RunControl::Pause},
         R"(ControlRunningTimer(3, "x", Pause))"},
        {control::TabFontChanged{.font = {.tab_id = 7, .font_index = 13, .font_size = -2}},
         "TabFontChanged(TabFont { tab_id: 7, font_index: 13, font_size: -2 })"},
        {control::LuaExecuteResult{.value = -5, .text = std::nullopt}, "LuaExecuteResult(-5, None)"},
        {control::LuaExecuteResult{.value = 1, .text = "a\"b\n"},
         R"(LuaExecuteResult(1, Some("a\"b\n")))"},
        {control::ToggleSingleTriggerExpression{
             .tab_id = 9, .set_name = "组", .trigger_name = "t", .expr_name = "e", .on = false},
         R"(ToggleSingleTriggerExpression(9, "组", "t", "e", false))"},
        {control::ToggleTimerService{.tab_id = 2, .on = true}, "ToggleTimerService(2, true)"},
        {control::QuitScriptRunner{.tab_id = 18446744073709551615ull},
         "QuitScriptRunner(18446744073709551615)"},
        {control::GlobalVarChanged{.var_name = "hp"}, R"(GlobalVarChanged("hp"))"},
        {control::RemoteControl{.tab_id = 4, .command = "look"}, R"(RemoteControl(4, "look"))"},
        {control::RemoteData{RemoteData{remote::Status{{"3", TabStatus::Idle}}}},
         R"(RemoteData(Status(Status { tid: "3", st: Idle })))"},
    };
    for (const auto& c : cases) EXPECT_EQ(control_message_text(c.message), c.text);
}

TEST(ReplaceSharedLists, SwapsBothListsUnderThePackageLock) {
    ScriptRunner runner = prepare_runner_handles();
    runner.package = std::make_shared<PackageTree>();
    runner.package->package.timer_groups.resize(3);
    runner.package->package.trigger_sets.resize(2);

    db::VersionPackage next;
    next.trigger_sets.resize(5);
    replace_shared_lists(runner, std::move(next));

    std::shared_lock lock(runner.package->mutex);
    EXPECT_TRUE(runner.package->package.timer_groups.empty());
    EXPECT_EQ(runner.package->package.trigger_sets.size(), 5u);
}

}  // namespace
