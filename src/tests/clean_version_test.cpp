// The start-up clean-up on a database of its own: surplus versions and orphan rows.
#include "app/clean_version.hpp"

#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/config_ver.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace dov::db;

class CleanVersions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(run_schema_scripts(db)); }

    std::int64_t add_account(std::uint32_t keep) {
        AccountInfoEntity account;
        account.server_address = "127.0.0.1";
        account.server_port = 23;
        account.cache_size = 1000;
        account.profile = "";  // storage names it
        account.login_count = 0;
        account.username = "u" + std::to_string(++accounts_);
        account.max_config_versions = keep;
        auto id = save_account(account, &db);
        EXPECT_TRUE(id) << id.error().message;
        return id.value_or(0);
    }

    // Versions with one timer group and one trigger set each, oldest first.
    std::vector<std::int64_t> add_versions(std::int64_t a_id, int n) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < n; ++i) {
            std::vector<TimerGroupItem> groups{{a_id, std::nullopt, new_timer_group(a_id, "g", 1), {}}};
            groups[0].group->ord = 0;
            std::vector<TriggerSetItem> sets{{a_id, new_trigger_set(a_id, "s", 0, 0, 1), "s", 0, {}}};
            auto id = save_version_package(groups, sets, a_id, &db);
            EXPECT_TRUE(id) << id.error().message;
            ids.push_back(id.value_or(0));
        }
        return ids;
    }

    std::vector<std::int64_t> versions_of(std::int64_t a_id) {
        auto listed = list_versions(a_id, &db);
        EXPECT_TRUE(listed);
        std::vector<std::int64_t> ids;
        for (const auto& v : listed.value_or(std::vector<ConfigVersionEntity>{})) ids.insert(ids.begin(), *v.id);
        return ids;  // oldest first
    }

    std::int64_t rows_of(const std::string& table, const std::string& column, std::int64_t a_id) {
        auto rows = db.query(Sql{"select count(*) as n from " + table + " where " + column + " = ?", {a_id}});
        EXPECT_TRUE(rows);
        return std::get<std::int64_t>(rows->at(0).at(0).second);
    }

    void make_current(std::int64_t a_id, std::int64_t version) {
        ASSERT_TRUE(db.execute(Sql{"update account_info set config_version = ? where id = ?", {version, a_id}}));
    }

    testkit::TempDir dir;
    DbHandle db{dir / "orvane.db"};
    int accounts_ = 0;
};

TEST_F(CleanVersions, EachAccountKeepsItsLimitOldestGoFirstAndTheCurrentStays) {
    struct Case {
        std::uint32_t keep;
        int versions;
        int current;  // index of the version the account runs with
        std::vector<int> kept;
    };
    const Case cases[] = {
        {2, 4, 3, {2, 3}},        // the newest is current after a save
        {2, 4, 0, {0, 3}},        // an old current one is kept, the next oldest go
        {0, 3, 1, {1}},           // nothing to keep still keeps what the account runs with
        {3, 3, 2, {0, 1, 2}},     // exactly at the limit
        {5, 2, 1, {0, 1}},        // below it
    };
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> made;
    for (const Case& c : cases) {
        const std::int64_t a_id = add_account(c.keep);
        auto ids = add_versions(a_id, c.versions);
        make_current(a_id, ids.at(static_cast<std::size_t>(c.current)));
        std::vector<std::int64_t> expected;
        for (int k : c.kept) expected.push_back(ids.at(static_cast<std::size_t>(k)));
        made.emplace_back(a_id, expected);
    }
    clean_versions(&db);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto& [a_id, expected] = made[i];
        EXPECT_EQ(versions_of(a_id), expected) << "case " << i;
        // The rows of removed versions go with them.
        EXPECT_EQ(rows_of("timer_group_info", "a_id", a_id), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(rows_of("trigger_set", "a_id", a_id), static_cast<std::int64_t>(expected.size()));
    }
}

TEST_F(CleanVersions, RowsOfDeletedAccountsGoAndOthersStay) {
    const std::int64_t gone = add_account(100);
    const std::int64_t kept = add_account(100);
    add_versions(gone, 2);
    add_versions(kept, 2);
    for (std::int64_t id : {gone, kept}) {
        ASSERT_TRUE(db.execute(Sql{"insert into account_font_config (id) values (?)", {id}}));
    }
    ASSERT_TRUE(delete_account(gone, &db));
    ASSERT_TRUE(db.execute(Sql{"insert into account_font_config (id) values (?)", {gone}}));

    clean_versions(&db);
    for (const char* table : {"timer_group_info", "trigger_set", "config_version"}) {
        EXPECT_EQ(rows_of(table, "a_id", gone), 0) << table;
        EXPECT_EQ(rows_of(table, "a_id", kept), 2) << table;
    }
    EXPECT_EQ(rows_of("account_font_config", "id", gone), 0);
    EXPECT_EQ(rows_of("account_font_config", "id", kept), 1);
}

TEST(CleanVersionsUnset, WithoutADatabaseNothingBreaks) {
    clean_versions(nullptr);
    EXPECT_FALSE(delete_orphan_rows(nullptr));
}

}  // namespace
}  // namespace orvane
