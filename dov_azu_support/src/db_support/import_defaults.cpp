#include "dov_azu_support/db_support/import_defaults.hpp"

#include "platform/record_id.hpp"

namespace dov::db {
namespace {

using orvane::DateTime;

void fill_id(std::optional<std::int64_t>& id) {
    if (!id) id = orvane::next_id();
}

template <class T, class Fill>
void fill_each(std::vector<T>& records, Fill fill) {
    for (auto& record : records) {
        fill_id(record.id);
        fill(record);
    }
}

}  // namespace

const std::string_view default_account_font = " 楷体|KaiTi";

void fill_account_defaults(std::vector<AccountInfoEntity>& records, const DateTime& now) {
    fill_each(records, [&](AccountInfoEntity& r) {
        for (auto* text : {&r.profile, &r.username, &r.uname_prompt, &r.pass_prompt, &r.login_suc_prompt}) {
            fill_absent<std::string>(*text, "");
        }
        fill_absent<std::uint16_t>(r.cache_size, 1000);
        raise_cache_to_smallest(r);
        fill_absent<std::string>(r.server_address, "");
        fill_absent<std::uint16_t>(r.server_port, 23);
        fill_absent(r.ctime, now);
        fill_absent(r.utime, now);
        fill_absent(r.login_count, 0);
        fill_absent<std::string>(r.description, "");
        fill_absent<std::int64_t>(r.config_version, 0);
        fill_absent<std::uint32_t>(r.max_config_versions, 10);
        fill_absent<std::uint8_t>(r.toggle_timers, 0);
        fill_absent<std::uint8_t>(r.toggle_triggers, 0);
        fill_absent(r.default_font, std::string(default_account_font));
    });
}

void fill_timer_group_defaults(std::vector<TimerGroupInfoEntity>& records, const DateTime& now) {
    fill_each(records, [&](TimerGroupInfoEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::string>(r.group_name, "");
        fill_absent<std::uint8_t>(r.enable, 0);
        fill_absent(r.ctime, now);
        fill_absent<std::uint8_t>(r.ord, 0);
    });
}

void fill_timer_info_defaults(std::vector<TimerInfoEntity>& records, const DateTime& now) {
    fill_each(records, [&](TimerInfoEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::int64_t>(r.g_id, 0);
        fill_absent<std::string>(r.name, "");
        fill_absent<std::string>(r.action, "");
        fill_absent(r.timer_type, TimerType::Once);
        fill_absent<std::uint64_t>(r.duration, 0);
        fill_absent<std::uint64_t>(r.delay, 1000);
        // As saving does: 0 would fire every millisecond.
        fill_absent<std::uint64_t>(r.interval, 60000);
        fill_absent<std::uint64_t>(r.max_times, 0);
        fill_absent<std::string>(r.cron, "");
        fill_absent<std::uint8_t>(r.enable, 0);
        fill_absent(r.ctime, now);
        fill_absent<std::uint8_t>(r.ord, 0);
    });
}

void fill_trigger_set_defaults(std::vector<TriggerSetEntity>& records, const DateTime& now) {
    fill_each(records, [&](TriggerSetEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::string>(r.set_name, "");
        for (auto* code : {&r.set_order, &r.exec_type, &r.enable}) fill_absent<std::uint8_t>(*code, 0);
        fill_absent(r.ctime, now);
    });
}

void fill_trigger_info_defaults(std::vector<TriggerInfoEntity>& records, const DateTime& now) {
    fill_each(records, [&](TriggerInfoEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::int64_t>(r.s_id, 0);
        fill_absent<std::string>(r.trg_name, "");
        for (auto* code : {&r.trg_order, &r.result_combine_type, &r.enable}) {
            fill_absent<std::uint8_t>(*code, 0);
        }
        fill_absent(r.ctime, now);
        fill_absent<std::uint8_t>(r.after_decoded, 0);
        for (auto* text : {&r.action, &r.fail_action, &r.integration_sample}) fill_absent<std::string>(*text, "");
    });
}

void fill_trigger_expression_defaults(std::vector<TriggerExpressionEntity>& records, const DateTime& now) {
    fill_each(records, [&](TriggerExpressionEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::int64_t>(r.trg_id, 0);
        fill_absent<std::uint8_t>(r.expr_order, 0);
        fill_absent<std::string>(r.expr, "");
        fill_absent<std::uint8_t>(r.enable, 0);
        fill_absent(r.ctime, now);
        fill_absent<std::uint8_t>(r.enhanced, 0);
        fill_absent<std::string>(r.expr_name, "");
        for (auto* code : {&r.effects, &r.color, &r.bg_color, &r.size, &r.strong, &r.blink, &r.underline}) {
            fill_absent<std::uint8_t>(*code, 0);
        }
        fill_absent<std::string>(r.test_sample, "");
        fill_absent<std::uint8_t>(r.require_captures, 0);
    });
}

void fill_global_var_defaults(std::vector<GlobalVar>& records, const DateTime& now) {
    fill_each(records, [&](GlobalVar& r) {
        fill_absent(r.var_type, VarType::String);
        fill_absent<std::string>(r.var_name, "");
        fill_absent<std::string>(r.var_value, "");
        fill_absent(r.ctime, now);
        fill_absent(r.utime, now);
    });
}

void fill_config_version_defaults(std::vector<ConfigVersionEntity>& records, const DateTime& now) {
    fill_each(records, [&](ConfigVersionEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::string>(r.ver_name, "");
        fill_absent(r.ctime, now);
    });
}

void fill_alias_defaults(std::vector<CmdAliasEntity>& records, const DateTime& now) {
    fill_each(records, [&](CmdAliasEntity& r) {
        fill_absent<std::int64_t>(r.a_id, 0);
        fill_absent<std::string>(r.alias_name, "");
        fill_absent<std::string>(r.alias_value, "");
        fill_absent(r.utime, now);
    });
}

}  // namespace dov::db
