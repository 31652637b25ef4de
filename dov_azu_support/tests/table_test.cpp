#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/config_version.hpp"
#include "dov_azu_support/db_support/global_vars.hpp"
#include "support/db_fixture.hpp"

#include <thread>

namespace dov::db {
namespace {

// Passes statements on and keeps their texts.
class Recording final : public Executor {
public:
    explicit Recording(Executor& inner) : inner_(inner) {}
    orvane::Result<ExecResult> execute(const Sql& sql) override {
        texts.push_back(sql.text);
        return inner_.execute(sql);
    }
    orvane::Result<std::vector<Row>> query(const Sql& sql) override {
        texts.push_back(sql.text);
        return inner_.query(sql);
    }
    std::vector<std::string> texts;

private:
    Executor& inner_;
};

GlobalVar var(std::int64_t id, std::string name) {
    return {id, VarType::String, std::move(name), "v", orvane::now_local(), orvane::now_local()};
}

std::vector<GlobalVar> vars(int n, std::int64_t first_id = 1) {
    std::vector<GlobalVar> out;
    for (int i = 0; i < n; ++i) out.push_back(var(first_id + i, "v" + std::to_string(first_id + i)));
    return out;
}

using TableTest = testing::DbTest;
using Vars = Table<GlobalVar>;

TEST_F(TableTest, BatchInsertRunsOneStatementPerSlice) {
    Recording recording(db);
    auto records = vars(25);
    auto done = Vars::insert_batch(recording, records, 10);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(done->rows_affected, 25u);
    ASSERT_EQ(recording.texts.size(), 3u);
    auto groups = [](const std::string& text) { return std::count(text.begin(), text.end(), '('); };
    EXPECT_EQ(groups(recording.texts[0]), 11);  // column list + 10 rows
    EXPECT_EQ(groups(recording.texts[2]), 6);
    EXPECT_EQ(count("global_var"), 25);
}

TEST_F(TableTest, BatchInsertEdgeCases) {
    auto empty = Vars::insert_batch(db, std::vector<GlobalVar>{}, 10);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "insert can not insert empty array tables!");

    auto none = Vars::insert_batch(db, vars(3), 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows_affected, 0u);

    auto mixed = vars(2);
    mixed[1].ctime.reset();
    EXPECT_FALSE(Vars::insert_batch(db, mixed, 10));
    EXPECT_EQ(count("global_var"), 0);

    // The second slice repeats an id: the first slice stays without a transaction.
    auto records = vars(4);
    records[3].id = 1;
    auto failed = Vars::insert_batch(db, records, 2);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("UNIQUE constraint failed: global_var.id"), std::string::npos);
    EXPECT_EQ(count("global_var"), 2);
}

TEST_F(TableTest, StatementTexts) {
    auto now = orvane::now_local();
    std::vector<ConfigVersionEntity> versions{{1, 2, std::nullopt, now}, {3, 4, std::nullopt, now}};
    auto insert = Table<ConfigVersionEntity>::insert_batch_sql(versions);
    EXPECT_EQ(insert.text, "insert into config_version (id,a_id,ctime) VALUES (?,?,?),(?,?,?)");
    EXPECT_EQ(insert.params.size(), 6u);
    EXPECT_EQ(insert.params[2], Value{orvane::format_date_time(now)});

    EXPECT_EQ(Table<FontConfigEntity>::select_by_column_sql("id", std::int64_t{1}).text,
              "select * from account_font_config  where id = ?");
    EXPECT_EQ(Table<AccountInfoEntity>::select_all_sql().text, "select * from account_info ");
    EXPECT_EQ(AccountInfoEntity::select_all_ordered_sql().text,
              "select * from account_info order by login_count desc, utime desc");

    AccountInfoEntity account{.id = 5, .profile = "p", .server_port = 23, .description = "d"};
    auto update = Table<AccountInfoEntity>::update_by_column_sql(account_to_value(account), "id",
                                                                 std::int64_t{5});
    EXPECT_EQ(update.text, "update account_info set profile=?,server_port=?,description=? where id = ?");
    EXPECT_EQ(update.params, (std::vector<Value>{std::string("p"), std::int64_t{23}, std::string("d"),
                                                 std::int64_t{5}}));
}

TEST_F(TableTest, UpdatesAndDeletesByColumn) {
    ASSERT_TRUE(Vars::insert_batch(db, vars(2), 10));
    GlobalVar change{.id = 1, .var_value = "changed"};
    auto updated = Vars::update_by_column(db, change, "id");
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->rows_affected, 1u);
    EXPECT_EQ(rows("select var_type, var_name, var_value from global_var where id = 1"),
              std::vector<std::string>{"String|v1|changed"});

    auto no_id = Vars::update_by_column(db, GlobalVar{.var_value = "x"}, "id");
    ASSERT_TRUE(no_id);
    EXPECT_EQ(no_id->rows_affected, 0u);
    EXPECT_FALSE(Vars::update_by_column(db, GlobalVar{.id = 1}, "id"));  // nothing to set

    EXPECT_FALSE(Vars::delete_by_column(db, "id = 1 or 1", std::int64_t{1}));
    auto deleted = Vars::delete_by_column(db, "id", std::int64_t{2});
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->rows_affected, 1u);
    EXPECT_EQ(count("global_var"), 1);
}

TEST_F(TableTest, SelectsDecodeEveryRowOrFail) {
    auto empty = Table<AccountInfoEntity>::select_all(db);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    exec("insert into account_font_config (id, mp_font_size) values (1, 12), (2, null)");
    auto fonts = Table<FontConfigEntity>::select_by_column(db, "id", std::int64_t{2});
    ASSERT_TRUE(fonts);
    EXPECT_EQ(*fonts, std::vector<FontConfigEntity>{FontConfigEntity{.id = 2}});

    exec("insert into account_info (id, cache_size, server_address, server_port, profile, ctime, "
         "utime, login_count, max_config_versions, toggle_timers, toggle_triggers) values "
         "(1, 70000, 'h', 1, 'p', '2024-01-01', '2024-01-01', 0, 1, 0, 0)");
    auto broken = Table<AccountInfoEntity>::select_all(db);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message.find("cache_size"), std::string::npos);
}

TEST_F(TableTest, PageClauseBindsOffsetAndSize) {
    ASSERT_TRUE(Vars::insert_batch(db, vars(5), 5));
    struct Case {
        std::uint64_t page_no, page_size;
        std::vector<std::string> ids;
    };
    for (const auto& [page_no, page_size, ids] :
         std::vector<Case>{{1, 2, {"1", "2"}}, {0, 2, {"1", "2"}}, {3, 2, {"5"}}, {4, 2, {}}}) {
        Sql sql{"select id from global_var order by id", {}};
        sql += limit_sql(page_no, page_size);
        auto got = db.query(sql);
        ASSERT_TRUE(got);
        std::vector<std::string> shown;
        for (const auto& row : *got) shown.push_back(testing::show(row[0].second));
        EXPECT_EQ(shown, ids) << page_no;
    }
}

TEST_F(TableTest, TransactionsCommitOrRollBack) {
    {
        auto tx = db.begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(Vars::insert_batch(*tx, vars(1), 1));
        ASSERT_TRUE(tx->rollback());
    }
    {
        auto tx = db.begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE(Vars::insert_batch(*tx, vars(1, 2), 1));
    }  // dropped: rolled back
    EXPECT_EQ(count("global_var"), 0);
    auto tx = db.begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(Vars::insert_batch(*tx, vars(1, 3), 1));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(rows("select id from global_var"), std::vector<std::string>{"3"});
}

TEST_F(TableTest, PoolServesConcurrentWritersAndReaders) {
    constexpr int threads = 8, each = 20;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                if (!Vars::insert_batch(db, vars(1, t * each + i + 1), 1)) ++failures;
                if (!Vars::select_all(db)) ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count("global_var"), threads * each);
}

}  // namespace
}  // namespace dov::db
