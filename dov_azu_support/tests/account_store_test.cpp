#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/alias.hpp"
#include "support/db_fixture.hpp"

#include <cctype>

namespace dov::db {
namespace {

AccountInfoEntity new_account(std::string profile = "") {
    return {.profile = std::move(profile), .username = "guest", .cache_size = 500,
            .server_address = "127.0.0.1", .server_port = 5555, .login_count = 0,
            .max_config_versions = 10};
}

using AccountStore = testing::DbTest;

TEST_F(AccountStore, NewAccountGetsIdTimesTogglesAndProfile) {
    auto account = new_account();
    auto id = save_account(account, &db);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(account.id, *id);
    EXPECT_EQ(account.profile, "guest@127.0.0.1:5555");
    EXPECT_EQ(account.ctime, account.utime);
    EXPECT_EQ(account.toggle_timers, 0);
    EXPECT_EQ(account.toggle_triggers, 0);
    auto stored = Table<AccountInfoEntity>::select_by_column(db, "id", *id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, std::vector{account});
}

TEST_F(AccountStore, DefaultProfile) {
    struct Case {
        std::optional<std::string> profile, username, address;
        std::optional<std::uint16_t> port;
        std::optional<std::string> filled;
    };
    for (const auto& c : std::vector<Case>{
             {"", "guest", "h", 23, "guest@h:23"},
             {" \t\u3000", "  ", "h", 23, "h:23"},
             {"", std::nullopt, std::nullopt, 23, ":23"},
             {"", " g ", "", std::nullopt, " g @"},
             {"", std::nullopt, std::nullopt, std::nullopt, ""},
             {std::nullopt, "guest", "h", 23, std::nullopt},
             {" mine ", "guest", "h", 23, " mine "}}) {
        AccountInfoEntity account{.profile = c.profile, .username = c.username,
                                  .server_address = c.address, .server_port = c.port};
        fill_default_profile(account);
        EXPECT_EQ(account.profile, c.filled) << c.profile.value_or("<absent>");
    }
}

TEST_F(AccountStore, FailedNewAccountsKeepNoId) {
    struct Case {
        AccountInfoEntity account;
        DbHandle* db;
        std::string error;
    };
    auto no_address = new_account(), no_port = new_account(), no_profile = new_account(),
         no_count = new_account();
    no_address.server_address.reset();
    no_port.server_port.reset();
    no_profile.profile.reset();
    no_count.login_count.reset();
    for (auto& [account, target, error] : std::vector<Case>{
             {no_address, &db, "未指定服务器地址！"},
             {no_port, &db, "未指定服务器端口！"},
             {new_account(), nullptr, "数据库连接无效！"},
             {no_profile, &db, "保存配置失败！NOT NULL constraint failed: account_info.profile"},
             {no_count, &db, "保存配置失败！NOT NULL constraint failed: account_info.login_count"}}) {
        auto saved = save_account(account, target);
        ASSERT_FALSE(saved) << error;
        EXPECT_EQ(saved.error().message, error);
        EXPECT_FALSE(account.id.has_value()) << error;
    }
    EXPECT_EQ(count("account_info"), 0);

    // Mended and saved again, the record is inserted rather than updated.
    no_address.server_address = "127.0.0.1";
    auto saved = save_account(no_address, &db);
    EXPECT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(count("account_info"), 1);
}

TEST_F(AccountStore, ProfilesAreUnique) {
    auto first = new_account("same"), second = new_account("same");
    ASSERT_TRUE(save_account(first, &db));
    auto saved = save_account(second, &db);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "保存配置失败！UNIQUE constraint failed: account_info.profile");
}

TEST_F(AccountStore, ExistingAccountUpdatesPresentFields) {
    auto account = new_account();
    ASSERT_TRUE(save_account(account, &db));
    auto created = account.ctime;

    AccountInfoEntity change{.id = account.id, .description = "新的"};
    auto saved = save_account(change, &db);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, *account.id);
    auto stored = Table<AccountInfoEntity>::select_by_column(db, "id", *account.id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().description, "新的");
    EXPECT_EQ(stored->front().server_port, 5555);
    EXPECT_EQ(stored->front().ctime, created);
    EXPECT_EQ(stored->front().utime, change.utime);

    AccountInfoEntity unknown{.id = 1, .description = "x"};
    auto missing = save_account(unknown, &db);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "更新配置失败！");
    EXPECT_EQ(save_account(unknown, nullptr).error().message, "数据库连接无效！");
}

TEST_F(AccountStore, ListOrdersByLoginsThenLatestUpdate) {
    exec("insert into account_info (id, cache_size, server_address, server_port, profile, ctime, "
         "utime, login_count, max_config_versions, toggle_timers, toggle_triggers) values "
         "(1, 1, 'h', 1, 'a', '2024-01-01', '2024-01-02T00:00:00Z', 2, 1, 0, 0),"
         "(2, 1, 'h', 1, 'b', '2024-01-01', '2024-01-03T00:00:00Z', 2, 1, 0, 0),"
         "(3, 1, 'h', 1, 'c', '2024-01-01', '2024-01-09T00:00:00Z', 1, 1, 0, 0)");
    auto listed = list_accounts(&db);
    ASSERT_TRUE(listed) << listed.error().message;
    std::vector<std::int64_t> ids;
    for (const auto& account : *listed) ids.push_back(*account.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_EQ(list_accounts(nullptr).error().message, "查询账号列表时异常!");
}

TEST_F(AccountStore, DeleteRemovesFontsAndAliasesAtomically) {
    auto account = new_account(), other = new_account("other");
    ASSERT_TRUE(save_account(account, &db));
    ASSERT_TRUE(save_account(other, &db));
    ASSERT_TRUE(Table<FontConfigEntity>::insert_batch(db, std::vector{FontConfigEntity{.id = account.id}}, 1));
    for (auto name : {"a", "b", "c"}) ASSERT_TRUE(save_alias(name, "look", *account.id, &db));
    ASSERT_TRUE(save_alias("a", "look", *other.id, &db));

    ASSERT_TRUE(delete_account(*account.id, &db));
    EXPECT_EQ(count("account_font_config"), 0);
    EXPECT_EQ(rows("select id from account_info"), std::vector{std::to_string(*other.id)});
    EXPECT_EQ(rows("select a_id from cmd_alias"), std::vector{std::to_string(*other.id)});
    EXPECT_TRUE(delete_account(*account.id, &db));

    // A failing step undoes the others.
    exec("drop table cmd_alias");
    auto failed = delete_account(*other.id, &db);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "删除别名失败！no such table: cmd_alias");
    EXPECT_EQ(count("account_info"), 1);
    EXPECT_EQ(delete_account(1, nullptr).error().message, "数据库连接无效！");
}

using AliasStore = testing::DbTest;

TEST_F(AliasStore, UpsertKeepsTheRowOfAName) {
    ASSERT_TRUE(save_alias("k", "kill rat", 1, &db));
    auto first = account_aliases(1, &db);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);

    ASSERT_TRUE(save_alias("k", "kill dog", 1, &db));
    ASSERT_TRUE(save_alias("k", "kill cat", 2, &db));
    ASSERT_TRUE(save_alias("a", "look", 1, &db));
    auto aliases = account_aliases(1, &db);
    ASSERT_TRUE(aliases);
    ASSERT_EQ(aliases->size(), 2u);
    EXPECT_EQ((*aliases)[0].alias_name, "a");
    EXPECT_EQ((*aliases)[1].id, first->front().id);
    EXPECT_EQ((*aliases)[1].alias_value, "kill dog");
    EXPECT_EQ(count("cmd_alias"), 3);

    // 9: a digit, s: the offset's sign.
    auto has_form = [](const std::string& text) {
        std::string_view form = "9999-99-99T99:99:99.999999s99:99";
        if (text.size() != form.size()) return false;
        for (std::size_t i = 0; i < form.size(); ++i) {
            bool fits = form[i] == '9'   ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                        : form[i] == 's' ? text[i] == '+' || text[i] == '-'
                                         : text[i] == form[i];
            if (!fits) return false;
        }
        return true;
    };
    for (const auto& utime : rows("select utime from cmd_alias")) EXPECT_TRUE(has_form(utime)) << utime;
}

TEST_F(AliasStore, DeleteOneName) {
    ASSERT_TRUE(save_alias("k", "kill", 1, &db));
    ASSERT_TRUE(save_alias("k", "kill", 2, &db));
    ASSERT_TRUE(delete_alias_task("k", 1, &db));
    ASSERT_TRUE(delete_alias_task("never", 1, &db));
    EXPECT_EQ(rows("select a_id from cmd_alias"), std::vector<std::string>{"2"});
}

TEST_F(AliasStore, NoDatabase) {
    EXPECT_EQ(save_alias("k", "v", 1, nullptr).error().message, "新增或更新别名时异常!");
    EXPECT_EQ(delete_alias_task("k", 1, nullptr).error().message, "删除别名时异常!");
    EXPECT_EQ(account_aliases(1, nullptr).error().message, "查询所有别名时异常!");
}

}  // namespace
}  // namespace dov::db
