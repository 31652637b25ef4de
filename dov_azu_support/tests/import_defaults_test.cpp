#include "dov_azu_support/db_support/import_defaults.hpp"

#include <gtest/gtest.h>

namespace dov::db {
namespace {

TEST(ImportDefaults, AccountWithProfileAndAddressOnly) {
    std::vector<AccountInfoEntity> accounts(1);
    accounts[0].profile = "p";
    accounts[0].server_address = "mud.example";
    auto now = orvane::now_local();
    fill_account_defaults(accounts, now);

    const auto& a = accounts[0];
    EXPECT_TRUE(a.id);
    EXPECT_EQ(a.profile, "p");
    EXPECT_EQ(a.server_address, "mud.example");
    EXPECT_EQ(a.cache_size, 1000);
    EXPECT_EQ(a.server_port, 23);
    EXPECT_EQ(a.login_count, 0);
    EXPECT_EQ(a.config_version, 0);
    EXPECT_EQ(a.max_config_versions, 10u);
    EXPECT_EQ(a.toggle_timers, 0);
    EXPECT_EQ(a.toggle_triggers, 0);
    EXPECT_EQ(a.default_font, " 楷体|KaiTi");
    EXPECT_EQ(a.default_font->size(), 13u);
    for (const auto& text : {a.username, a.uname_prompt, a.pass_prompt, a.login_suc_prompt, a.description}) {
        EXPECT_EQ(text, "");
    }
    EXPECT_EQ(a.ctime, now);
    EXPECT_EQ(a.utime, now);
}

TEST(ImportDefaults, PresentFieldsStayAndEveryFieldEndsPresent) {
    std::vector<TimerInfoEntity> timers(2);
    timers[0].id = 5;
    timers[0].delay = 0;
    timers[0].cron = "";
    timers[0].timer_type = TimerType::Repeat;
    fill_timer_info_defaults(timers);
    EXPECT_EQ(timers[0].id, 5);
    EXPECT_EQ(timers[0].delay, 0u);
    EXPECT_EQ(timers[0].timer_type, TimerType::Repeat);
    EXPECT_EQ(timers[1].timer_type, TimerType::Once);
    EXPECT_EQ(timers[1].delay, 1000u);
    EXPECT_EQ(timers[1].interval, 60000u);  // as saving fills it: 0 would fire every millisecond
    EXPECT_EQ(timers[1].cron, "");
    EXPECT_EQ(timers[1].a_id, 0);
    EXPECT_NE(timers[1].id, timers[0].id);

    auto all_present = [](const auto& record) {
        for (const auto& [name, value] : to_value(record)) {
            if (std::holds_alternative<Null>(value)) return std::string(name);
        }
        return std::string();
    };
    std::vector<TimerGroupInfoEntity> groups(1);
    std::vector<TriggerSetEntity> sets(1);
    std::vector<TriggerInfoEntity> triggers(1);
    std::vector<TriggerExpressionEntity> expressions(1);
    std::vector<GlobalVar> vars(1);
    std::vector<ConfigVersionEntity> versions(1);
    std::vector<CmdAliasEntity> aliases(1);
    std::vector<AccountInfoEntity> accounts(1);
    fill_timer_group_defaults(groups);
    fill_trigger_set_defaults(sets);
    fill_trigger_info_defaults(triggers);
    fill_trigger_expression_defaults(expressions);
    fill_global_var_defaults(vars);
    fill_config_version_defaults(versions);
    fill_alias_defaults(aliases);
    fill_account_defaults(accounts);
    for (auto missing : {all_present(timers[1]), all_present(groups[0]), all_present(sets[0]),
                         all_present(triggers[0]), all_present(expressions[0]), all_present(vars[0]),
                         all_present(versions[0]), all_present(aliases[0]), all_present(accounts[0])}) {
        EXPECT_EQ(missing, "");
    }
    EXPECT_EQ(vars[0].var_type, VarType::String);
    EXPECT_EQ(versions[0].ver_name, "");

    std::vector<TimerInfoEntity> none;
    fill_timer_info_defaults(none);
    EXPECT_TRUE(none.empty());
}

TEST(ImportDefaults, RowsOfOneImportShareTheirFilledTime) {
    auto now = orvane::parse_date_time("2024-05-01T12:00:00.5+08:00").value();
    std::vector<ConfigVersionEntity> versions(1);
    std::vector<TriggerSetEntity> sets(3);
    std::vector<TimerInfoEntity> timers(2);
    fill_config_version_defaults(versions, now);
    fill_trigger_set_defaults(sets, now);
    fill_timer_info_defaults(timers, now);
    EXPECT_EQ(versions[0].ctime, now);
    for (const auto& set : sets) EXPECT_EQ(set.ctime, now);
    for (const auto& timer : timers) EXPECT_EQ(timer.ctime, now);
}

}  // namespace
}  // namespace dov::db
