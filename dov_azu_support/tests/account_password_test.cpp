#include "dov_azu_support/db_support/account.hpp"
#include "platform/credentials.hpp"
#include "platform/record_id.hpp"
#include "support/db_fixture.hpp"
#include "testkit/child_test.hpp"

#include <unistd.h>

namespace dov::db {
namespace {

// Runs against the session's Secret Service, which the test processes running at once share;
// each test uses a user name of its own. Record ids alone may repeat in two processes started
// together, so the process id goes with them.
class AccountPassword : public testing::DbTest {
protected:
    AccountInfoEntity account() {
        const std::string user = "user" + std::to_string(getpid()) + "-" + std::to_string(orvane::next_id());
        return {.profile = "", .username = user, .cache_size = 1,
                .server_address = "127.0.0.1", .server_port = 5555, .login_count = 0,
                .max_config_versions = 1};
    }
};

TEST_F(AccountPassword, TargetIsUserDotAddressColonPort) {
    AccountInfoEntity guest{.username = "guest", .server_address = "mud.example", .server_port = 23};
    EXPECT_EQ(credential_target(guest), "guest.mud.example:23");
    guest.username.reset();
    EXPECT_EQ(credential_target(guest), std::nullopt);
}

TEST_F(AccountPassword, StoredOutsideTheDatabaseAndDeletedWithTheAccount) {
    auto saved = account();
    ASSERT_TRUE(save_account(saved, &db));
    auto written = save_account_password(saved, "秘密 pass");
    ASSERT_TRUE(written) << written.error().message;

    auto read = load_account_password(saved);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, "秘密 pass");
    EXPECT_EQ(*orvane::read_credential(*credential_target(saved)), "秘密 pass");

    ASSERT_TRUE(delete_account(*saved.id, &db));
    auto after = load_account_password(saved);
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(*after, std::nullopt);
}

TEST_F(AccountPassword, APasswordSharedByAnotherProfileOutlivesTheDeleteOfOne) {
    auto first = account(), second = account();
    second.username = first.username;
    second.profile = "同一个用户";
    ASSERT_TRUE(save_account(first, &db));
    ASSERT_TRUE(save_account(second, &db));
    ASSERT_TRUE(save_account_password(first, "共用"));

    auto deleted = delete_account(*first.id, &db);
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_EQ(deleted->warning, std::nullopt);
    EXPECT_EQ(*load_account_password(second), "共用");

    ASSERT_TRUE(delete_account(*second.id, &db));
    EXPECT_EQ(*load_account_password(second), std::nullopt);
}

// Run by the test below in a process of its own whose session bus leads nowhere.
TEST_F(AccountPassword, DISABLED_DeleteWithoutPasswordStoreSucceedsWithAWarning) {
    auto saved = account();
    ASSERT_TRUE(save_account(saved, &db));
    auto deleted = delete_account(*saved.id, &db);
    ASSERT_TRUE(deleted) << deleted.error().message;
    ASSERT_TRUE(deleted->warning);
    EXPECT_TRUE(deleted->warning->starts_with("删除账号密码失败！")) << *deleted->warning;
    EXPECT_EQ(count("account_info"), 0);
}

TEST(AccountPasswordStore, DeleteWithoutPasswordStoreSucceedsWithAWarning) {
    EXPECT_TRUE(testkit::run_test_in_child("AccountPassword", "DISABLED_DeleteWithoutPasswordStoreSucceedsWithAWarning",
                                           {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}));
}

TEST_F(AccountPassword, AccountWithoutTargetHasNoPassword) {
    auto nameless = account();
    nameless.username.reset();
    auto read = load_account_password(nameless);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_FALSE(save_account_password(nameless, "x"));
    ASSERT_TRUE(save_account(nameless, &db));
    EXPECT_TRUE(delete_account(*nameless.id, &db));
}

}  // namespace
}  // namespace dov::db
