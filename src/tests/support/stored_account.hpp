#pragma once
// An account row under a given id, so saved versions become the account's current one.
#include "dov_azu_support/db_support/config_ver.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orvane::test {

inline void store_account_row(std::int64_t id) {
    const dov::db::Sql insert{
        "insert or ignore into account_info (id, cache_size, server_address, server_port, profile, ctime, utime,"
        " login_count, max_config_versions, toggle_timers, toggle_triggers)"
        " values (?, 0, '127.0.0.1', 23, ?, '2026-01-01 00:00:00', '2026-01-01 00:00:00', 0, 100, 0, 0)",
        {id, "账号" + std::to_string(id)}};
    auto done = dov::db::db_pool()->execute(insert);
    ASSERT_TRUE(done) << done.error().message;
}

// The id of the account's current version; 0 when it has none.
inline std::int64_t current_version_id(std::int64_t account) {
    auto rows = dov::db::db_pool()->query({"select config_version from account_info where id = ?", {account}});
    if (!rows || rows->empty()) return 0;
    const auto* id = std::get_if<std::int64_t>(&rows->front().front().second);
    return id ? *id : 0;
}

inline dov::db::VersionPackage current_version(std::int64_t account) {
    auto loaded = dov::db::load_default_version(account, current_version_id(account));
    EXPECT_TRUE(loaded) << loaded.error().message;
    return loaded ? std::move(*loaded) : dov::db::VersionPackage{};
}

}  // namespace orvane::test
