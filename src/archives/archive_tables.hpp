#pragma once
// The nine tables of the configuration archive, in the order the export writes and the import
// merges them: entry name, the noun of their log texts, and the filler of imported records.
#include "dov_azu_support/db_support/import_defaults.hpp"
#include "dov_azu_support/db_support/table.hpp"
#include "platform/date_time.hpp"
#include "platform/result.hpp"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace orvane {

template <class T>
struct ArchiveTable {
    using Entity = T;
    std::string_view entry;
    std::string_view noun;
    void (*fill)(std::vector<T>&, const DateTime&);
};

inline constexpr auto kArchiveTables = std::tuple{
    ArchiveTable<dov::db::AccountInfoEntity>{"accounts.json", "账号", &dov::db::fill_account_defaults},
    ArchiveTable<dov::db::TimerGroupInfoEntity>{"timer_groups.json", "定时器组", &dov::db::fill_timer_group_defaults},
    ArchiveTable<dov::db::TimerInfoEntity>{"timer_infos.json", "定时器", &dov::db::fill_timer_info_defaults},
    ArchiveTable<dov::db::TriggerSetEntity>{"trigger_set.json", "触发器集合包", &dov::db::fill_trigger_set_defaults},
    ArchiveTable<dov::db::TriggerInfoEntity>{"triggers.json", "触发器", &dov::db::fill_trigger_info_defaults},
    ArchiveTable<dov::db::TriggerExpressionEntity>{"trigger_expressions.json", "触发器表达式",
                                                   &dov::db::fill_trigger_expression_defaults},
    ArchiveTable<dov::db::GlobalVar>{"global_vars.json", "全局变量", &dov::db::fill_global_var_defaults},
    ArchiveTable<dov::db::ConfigVersionEntity>{"config_versions.json", "配置版本",
                                               &dov::db::fill_config_version_defaults},
    ArchiveTable<dov::db::CmdAliasEntity>{"aliases.json", "别名", &dov::db::fill_alias_defaults},
};

inline constexpr std::size_t kArchiveTableCount = std::tuple_size_v<decltype(kArchiveTables)>;

// Visits the tables in order until `visit` returns false; true when all were visited.
template <class Visit>
bool for_each_archive_table(Visit&& visit) {
    return std::apply([&](const auto&... table) { return (visit(table) && ...); }, kArchiveTables);
}

// An error as the log shows it after a stage text: its message in quotation marks.
inline std::string quoted(const GeneralError& error) { return "\"" + error.message + "\""; }

// Why an archive job stopped, and at which end: its log says which.
struct ArchiveFailure {
    bool reading;  // its contents could not be read; otherwise the archive could not be written
    GeneralError error;
};

inline Unexpected<ArchiveFailure> reading_failed(GeneralError error) { return fail(ArchiveFailure{true, std::move(error)}); }
inline Unexpected<ArchiveFailure> writing_failed(GeneralError error) { return fail(ArchiveFailure{false, std::move(error)}); }

}  // namespace orvane
