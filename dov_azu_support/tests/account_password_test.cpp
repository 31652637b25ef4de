#include "dov_azu_support/db_support/account.hpp"
#include "platform/credentials.hpp"
#include "platform/record_id.hpp"
#include "support/db_fixture.hpp"

namespace dov::db {
namespace {

// Runs against the session's Secret Service; each test uses a user name of its own.
class AccountPassword : public testing::DbTest {
protected:
    AccountInfoEntity account() {
        return {.profile = "", .username = "user" + std::to_string(orvane::next_id()), .cache_size = 1,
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
