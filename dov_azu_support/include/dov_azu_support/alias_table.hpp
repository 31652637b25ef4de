#pragma once
// The live command aliases of every account, filled from storage when a tab of the account
// connects and changed by the command box.
#include "dov_azu_support/db_support/alias.hpp"
#include "platform/result.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace dov {

using AccountAliases = std::unordered_map<std::string, std::string>;

// Each call takes the lock for itself only: none calls out while holding it.
class AliasTable {
public:
    // Puts `aliases` in place of the account's map (creating it).
    void replace(std::int64_t account_id, AccountAliases aliases);
    // A copy of the account's map; nothing before the account's first load.
    std::optional<AccountAliases> aliases_of(std::int64_t account_id) const;
    std::optional<std::string> find(std::int64_t account_id, const std::string& name) const;
    // Only into a map the account already has: an unloaded account gets it with its next load.
    void define(std::int64_t account_id, const std::string& name, const std::string& value);
    void remove(std::int64_t account_id, const std::string& name);

private:
    mutable std::shared_mutex mutex_;
    std::map<std::int64_t, AccountAliases> accounts_;
};

// The process-wide table, empty on first use.
AliasTable& alias_table();

// Reads the account's stored aliases (rows lacking a name or a value skipped) and replaces its
// map with them; on failure the table is left as it was.
orvane::Status load_account_aliases(std::int64_t account_id, db::DbHandle* db = db::db_pool());

}  // namespace dov
