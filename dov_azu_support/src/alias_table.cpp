#include "dov_azu_support/alias_table.hpp"

#include <mutex>

namespace dov {

void AliasTable::replace(std::int64_t account_id, AccountAliases aliases) {
    std::unique_lock lock(mutex_);
    accounts_[account_id] = std::move(aliases);
}

std::optional<AccountAliases> AliasTable::aliases_of(std::int64_t account_id) const {
    std::shared_lock lock(mutex_);
    const auto found = accounts_.find(account_id);
    if (found == accounts_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> AliasTable::find(std::int64_t account_id, const std::string& name) const {
    std::shared_lock lock(mutex_);
    const auto account = accounts_.find(account_id);
    if (account == accounts_.end()) return std::nullopt;
    const auto alias = account->second.find(name);
    if (alias == account->second.end()) return std::nullopt;
    return alias->second;
}

void AliasTable::define(std::int64_t account_id, const std::string& name, const std::string& value) {
    std::unique_lock lock(mutex_);
    const auto account = accounts_.find(account_id);
    if (account != accounts_.end()) account->second[name] = value;
}

void AliasTable::remove(std::int64_t account_id, const std::string& name) {
    std::unique_lock lock(mutex_);
    const auto account = accounts_.find(account_id);
    if (account != accounts_.end()) account->second.erase(name);
}

AliasTable& alias_table() {
    static AliasTable table;
    return table;
}

orvane::Status load_account_aliases(std::int64_t account_id, db::DbHandle* db) {
    auto rows = db::account_aliases(account_id, db);
    if (!rows) return orvane::fail(std::move(rows).error());
    AccountAliases aliases;
    for (auto& row : *rows)
        if (row.alias_name && row.alias_value)
            aliases.emplace(std::move(*row.alias_name), std::move(*row.alias_value));
    alias_table().replace(account_id, std::move(aliases));
    return {};
}

}  // namespace dov
