#include "dov_azu_support/db_support/account.hpp"

#include "dov_azu_support/db_support/alias.hpp"
#include "platform/credentials.hpp"
#include "platform/record_id.hpp"

#include <algorithm>

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;
using orvane::Status;

// Reads one code point; a byte that starts no valid sequence counts as a code point of its own.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    auto c = static_cast<unsigned char>(text[at]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (at + length > text.size()) length = 1;
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    at += length;
    return code;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (!is_white_space(next_code_point(text, at))) return false;
    }
    return true;
}

Result<std::int64_t> insert_new_account(AccountInfoEntity& account, DbHandle* db) {
    if (!account.server_address) return fail("未指定服务器地址！");
    if (!account.server_port) return fail("未指定服务器端口！");
    if (!db) return fail("数据库连接无效！");
    auto inserted = Table<AccountInfoEntity>::insert_batch(*db, std::span(&account, 1), 1);
    if (!inserted) return fail("保存配置失败！" + inserted.error().message);
    if (inserted->rows_affected == 0) return fail("添加账号失败！");
    return *account.id;
}

Result<std::int64_t> update_account(AccountInfoEntity& account, DbHandle* db) {
    account.utime = orvane::now_local();
    fill_default_profile(account);
    if (!db) return fail("数据库连接无效！");
    auto updated = Table<AccountInfoEntity>::update_by_column(*db, account, "id");
    if (!updated) return fail("更新配置失败！" + updated.error().message);
    if (updated->rows_affected == 0) return fail("更新配置失败！");
    return *account.id;
}

// The fields the password's target is made of, read before the row goes.
Result<std::optional<std::string>> stored_target(Executor& executor, std::int64_t id) {
    auto owner = select<AccountInfoEntity>(
        executor, {"select username, server_address, server_port from account_info where id = ?", {id}});
    if (!owner) return fail(std::move(owner).error());
    if (owner->empty()) return std::optional<std::string>();
    return credential_target(owner->front());
}

// Whether an account other than `id` keeps a password under `target`: profiles of one user on
// one server share it.
Result<bool> target_shared(Executor& executor, std::int64_t id, const std::string& target) {
    auto others = select<AccountInfoEntity>(
        executor, {"select username, server_address, server_port from account_info where id <> ?", {id}});
    if (!others) return fail(std::move(others).error());
    return std::any_of(others->begin(), others->end(),
                       [&](const AccountInfoEntity& other) { return credential_target(other) == target; });
}

Status delete_rows(Transaction& tx, std::int64_t id) {
    auto rolled_back = [&](const std::string& prefix, const orvane::GeneralError& error) -> Status {
        if (auto undone = tx.rollback(); !undone) return fail(std::move(undone).error());
        return fail(prefix + error.message);
    };
    if (auto done = Table<FontConfigEntity>::delete_by_column(tx, "id", id); !done) {
        return rolled_back("删除配置失败！", done.error());
    }
    if (auto done = Table<AccountInfoEntity>::delete_by_column(tx, "id", id); !done) {
        return rolled_back("删除配置失败！", done.error());
    }
    if (auto done = CmdAliasEntity::delete_by_account(tx, id); !done) {
        return rolled_back("删除别名失败！", done.error());
    }
    if (auto done = tx.commit(); !done) return rolled_back("删除配置失败！", done.error());
    return {};
}

}  // namespace

Sql AccountInfoEntity::select_all_ordered_sql() {
    return {"select * from " + std::string(Record<AccountInfoEntity>::table) +
                " order by login_count desc, utime desc",
            {}};
}

Result<std::vector<AccountInfoEntity>> AccountInfoEntity::select_all_ordered(Executor& executor) {
    auto accounts = select<AccountInfoEntity>(executor, select_all_ordered_sql());
    if (accounts) std::ranges::for_each(*accounts, raise_cache_to_smallest);
    return accounts;
}

void raise_cache_to_smallest(AccountInfoEntity& account) {
    if (account.cache_size && *account.cache_size < smallest_cache_size) account.cache_size = smallest_cache_size;
}

void fill_default_profile(AccountInfoEntity& account) {
    if (!account.profile || !is_blank(*account.profile)) return;
    std::string profile;
    if (account.username && !is_blank(*account.username)) profile += *account.username + "@";
    if (account.server_address) profile += *account.server_address;
    if (account.server_port) profile += ":" + std::to_string(*account.server_port);
    account.profile = std::move(profile);
}

Result<std::int64_t> save_account(AccountInfoEntity& account, DbHandle* db) {
    if (account.id) return update_account(account, db);
    auto now = orvane::now_local();
    account.ctime = now;
    account.utime = now;
    account.id = orvane::next_id();
    if (!account.toggle_timers) account.toggle_timers = 0;
    if (!account.toggle_triggers) account.toggle_triggers = 0;
    fill_default_profile(account);
    auto saved = insert_new_account(account, db);
    // Keeping the id would send the next save of this record down the update path, to a row
    // that never existed.
    if (!saved) account.id.reset();
    return saved;
}

Result<AccountDeleted> delete_account(std::int64_t id, DbHandle* db) {
    if (!db) return fail("数据库连接无效！");
    auto tx = db->begin();
    if (!tx) return fail(std::move(tx).error());
    auto target = stored_target(*tx, id);
    auto shared = target && *target ? target_shared(*tx, id, **target) : Result<bool>(false);
    if (!target || !shared) {
        if (auto undone = tx->rollback(); !undone) return fail(std::move(undone).error());
        return fail("删除配置失败！" + (target ? shared.error() : target.error()).message);
    }
    if (auto deleted = delete_rows(*tx, id); !deleted) return fail(std::move(deleted).error());
    if (!*target || *shared) return AccountDeleted{};
    // The account is gone already: a password left behind is worth a warning, not a failure.
    if (auto removed = orvane::delete_credential(**target); !removed) {
        return AccountDeleted{"删除账号密码失败！" + removed.error().message};
    }
    return AccountDeleted{};
}

Result<std::vector<AccountInfoEntity>> list_accounts(DbHandle* db) {
    if (!db) return fail("查询账号列表时异常!");
    return AccountInfoEntity::select_all_ordered(*db);
}

inline namespace account_credential {

std::optional<std::string> credential_target(const AccountInfoEntity& account) {
    if (!account.username || !account.server_address || !account.server_port) return std::nullopt;
    return *account.username + "." + *account.server_address + ":" +
           std::to_string(*account.server_port);
}

Status save_account_password(const AccountInfoEntity& account, std::string_view password) {
    auto target = credential_target(account);
    if (!target) return fail("保存密码失败！账号缺少用户名、服务器地址或端口");
    if (auto written = orvane::write_credential(*target, password); !written) {
        return fail("保存密码失败！" + written.error().message);
    }
    return {};
}

Result<std::optional<std::string>> load_account_password(const AccountInfoEntity& account) {
    auto target = credential_target(account);
    if (!target) return std::optional<std::string>();
    return orvane::read_credential(*target);
}

}  // namespace account_credential

}  // namespace dov::db
