#pragma once
// Configuration versions: every save of the editors writes an account's timers and triggers as
// a whole new version and makes it the account's current one.
#include "dov_azu_support/db_support/config_version.hpp"
#include "dov_azu_support/db_support/timers.hpp"
#include "dov_azu_support/db_support/triggers.hpp"

namespace dov::db {

// One version of an account's timers and triggers.
struct VersionPackage {
    std::vector<TimerGroupItem> timer_groups;  // in the groups' ord
    std::vector<TriggerSetItem> trigger_sets;  // in set_order

    bool operator==(const VersionPackage&) const = default;
};

// One page of an account's versions, oldest first.
struct VersionPage {
    std::vector<ConfigVersionEntity> records;
    std::uint64_t total = 0;  // versions of the account
    std::uint64_t page_no = 1;
    std::uint64_t page_size = 10;

    bool operator==(const VersionPage&) const = default;
};

// The rows of a package as they are written, in tree order.
struct VersionRows {
    std::vector<TimerInfoEntity> timers;
    std::vector<TimerGroupInfoEntity> timer_groups;
    std::vector<TriggerExpressionEntity> expressions;
    std::vector<TriggerInfoEntity> triggers;
    std::vector<TriggerSetEntity> trigger_sets;
};

// Statements of the config_version table.
Sql config_version_by_id_sql(std::int64_t id);
Sql config_versions_of_account_sql(std::int64_t a_id);           // newest first
Sql config_version_count_sql(std::int64_t a_id);                 // one row, column "count"
Sql config_version_page_sql(std::int64_t a_id, std::uint64_t page_no, std::uint64_t page_size);

// A fresh id, the account and now; no name.
ConfigVersionEntity new_config_version(std::int64_t a_id);

// Every version of the account, newest first.
orvane::Result<std::vector<ConfigVersionEntity>> list_versions(std::int64_t a_id,
                                                               DbHandle* db = db_pool());

// Page `page_no` (from 1; 0 reads as 1) of `page_size` versions, oldest first, with the count.
orvane::Result<VersionPage> config_version_page(std::int64_t a_id, std::uint64_t page_no,
                                                std::uint64_t page_size, DbHandle* db = db_pool());

orvane::Result<std::optional<ConfigVersionEntity>> get_config_version(std::int64_t version_id,
                                                                      DbHandle* db = db_pool());

// The version of key (a_id, ctime), read in one transaction.
orvane::Result<VersionPackage> load_version_package(std::int64_t a_id, const orvane::DateTime& ctime,
                                                    DbHandle* db = db_pool());

// The version of that id, read with the caller's account id; the empty package when no such
// version is stored.
orvane::Result<VersionPackage> load_default_version(std::int64_t a_id, std::int64_t version_id,
                                                    DbHandle* db = db_pool());

// Flattens the package into rows; every parent's id goes into its children (a record without
// id gets a fresh one). Items without their record are left out with everything under them.
VersionRows build_version_package(std::vector<TimerGroupItem> timer_groups,
                                  std::vector<TriggerSetItem> trigger_sets);

// Writes the package as a new version of the account, with fresh ids in tree order and one
// ctime, and makes it the account's current one, all in one transaction. Returns its id.
orvane::Result<std::int64_t> save_version_package(std::vector<TimerGroupItem> timer_groups,
                                                  std::vector<TriggerSetItem> trigger_sets,
                                                  std::int64_t a_id, DbHandle* db = db_pool());

// Each editor saves its own half: the other half is the account's current version's, read in
// the same transaction as the write, so what the other editor saved meanwhile stays.
orvane::Result<std::int64_t> save_version_timers(std::vector<TimerGroupItem> timer_groups, std::int64_t a_id,
                                                 DbHandle* db = db_pool());
orvane::Result<std::int64_t> save_version_triggers(std::vector<TriggerSetItem> trigger_sets, std::int64_t a_id,
                                                   DbHandle* db = db_pool());

// Removes the versions with those ctimes, with all their rows, in one transaction.
orvane::Status delete_versions(std::int64_t a_id, std::span<const orvane::DateTime> ctimes,
                               DbHandle* db = db_pool());

// Deletes the timer, trigger, version and font rows whose account is gone, one statement per
// table; a failing statement is logged and the next one still runs.
orvane::Status delete_orphan_rows(DbHandle* db = db_pool());

// The export's "config_versions.json" and its reading back.
nlohmann::ordered_json config_version_to_json(std::span<const ConfigVersionEntity> records);
orvane::Result<std::vector<ConfigVersionEntity>> config_versions_from_json(const nlohmann::json& json);

}  // namespace dov::db
