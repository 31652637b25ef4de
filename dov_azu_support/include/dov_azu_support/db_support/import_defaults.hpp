#pragma once
// Imported records may lack any field, but the tables refuse NULL in most columns and one batch
// insert needs the same fields in every record: these fill every absent field with its default.
// Present fields keep their values, 0 and "" included, but for an account's receive cache of 0,
// which is read as the smallest one (`raise_cache_to_smallest`).
#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/alias.hpp"
#include "dov_azu_support/db_support/config_version.hpp"
#include "dov_azu_support/db_support/global_vars.hpp"
#include "dov_azu_support/db_support/timers.hpp"
#include "dov_azu_support/db_support/triggers.hpp"

namespace dov::db {

// " 楷体|KaiTi"
extern const std::string_view default_account_font;

// Absent ids get fresh ones; absent ctime and utime get `now`. The import passes one `now` to
// every filler, so rows of one version that all lack their ctime still share one.
void fill_account_defaults(std::vector<AccountInfoEntity>& records,
                           const orvane::DateTime& now = orvane::now_local());
void fill_timer_group_defaults(std::vector<TimerGroupInfoEntity>& records,
                               const orvane::DateTime& now = orvane::now_local());
void fill_timer_info_defaults(std::vector<TimerInfoEntity>& records,
                              const orvane::DateTime& now = orvane::now_local());
void fill_trigger_set_defaults(std::vector<TriggerSetEntity>& records,
                               const orvane::DateTime& now = orvane::now_local());
void fill_trigger_info_defaults(std::vector<TriggerInfoEntity>& records,
                                const orvane::DateTime& now = orvane::now_local());
void fill_trigger_expression_defaults(std::vector<TriggerExpressionEntity>& records,
                                      const orvane::DateTime& now = orvane::now_local());
void fill_global_var_defaults(std::vector<GlobalVar>& records,
                              const orvane::DateTime& now = orvane::now_local());
void fill_config_version_defaults(std::vector<ConfigVersionEntity>& records,
                                  const orvane::DateTime& now = orvane::now_local());
void fill_alias_defaults(std::vector<CmdAliasEntity>& records,
                         const orvane::DateTime& now = orvane::now_local());

}  // namespace dov::db
