#include "app/clean_version.hpp"

#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/config_ver.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

using dov::db::AccountInfoEntity;
using dov::db::ConfigVersionEntity;

constexpr const char* kCleanVersionLog = "orvane::clean_version";

std::chrono::sys_time<std::chrono::nanoseconds> instant(const DateTime& t) {
    return std::chrono::sys_days(t.date.time_since_epoch()) + t.time_of_day - t.offset;
}

// The ctimes to delete, oldest first, so that at most `keep` versions stay. Versions sharing a
// ctime go together, so a ctime the current version has is never picked.
std::vector<DateTime> surplus_ctimes(const std::vector<ConfigVersionEntity>& versions,
                                     std::optional<std::int64_t> current, std::uint64_t keep) {
    struct Key {
        DateTime ctime;
        std::uint64_t versions = 0;
        bool current = false;
    };
    std::vector<Key> keys;
    for (const ConfigVersionEntity& version : versions) {
        if (!version.ctime) continue;
        auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.ctime == *version.ctime; });
        if (key == keys.end()) key = keys.insert(keys.end(), Key{*version.ctime});
        ++key->versions;
        key->current = key->current || (current && version.id == current);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return instant(a.ctime) < instant(b.ctime); });
    std::uint64_t remaining = versions.size();
    std::vector<DateTime> picked;
    for (const Key& key : keys) {
        if (remaining <= keep) break;
        if (key.current) continue;
        picked.push_back(key.ctime);
        remaining -= key.versions;
    }
    return picked;
}

void prune_account(const AccountInfoEntity& account, dov::db::DbHandle* db) {
    if (!account.id || !account.max_config_versions) return;
    auto versions = dov::db::list_versions(*account.id, db);
    if (!versions) {
        log::get(kCleanVersionLog)->error("读取版本列表失败: {}", versions.error().message);
        return;
    }
    if (versions->size() <= *account.max_config_versions) return;
    const auto ctimes = surplus_ctimes(*versions, account.config_version, *account.max_config_versions);
    if (ctimes.empty()) return;
    if (auto deleted = dov::db::delete_versions(*account.id, ctimes, db); !deleted) {
        log::get(kCleanVersionLog)->error("删除账号 {} 的版本失败: {}", *account.id, deleted.error().message);
    }
}

boost::asio::awaitable<void> clean_version_job(std::chrono::seconds delay) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay);
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_await runtime().blocking([] { clean_versions(); });
}

}  // namespace

void clean_versions(dov::db::DbHandle* db) {
    auto accounts = dov::db::list_accounts(db);
    if (!accounts) log::get(kCleanVersionLog)->error("读取账号列表失败: {}", accounts.error().message);
    for (const AccountInfoEntity& account : accounts.value_or(std::vector<AccountInfoEntity>{})) {
        prune_account(account, db);
    }
    if (auto orphans = dov::db::delete_orphan_rows(db); !orphans) {
        log::get(kCleanVersionLog)->error("{}", orphans.error().message);
    }
}

void start_clean_version(std::chrono::seconds delay) { runtime().spawn(clean_version_job(delay)); }

}  // namespace orvane
