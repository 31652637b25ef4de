#include "platform/credentials.hpp"
#include "platform/record_id.hpp"

#include <gtest/gtest.h>
#include <testkit/child_test.hpp>

using orvane::delete_credential;
using orvane::read_credential;
using orvane::write_credential;
using namespace std::string_literals;

namespace {

// Targets of their own per run, so parallel runs against one keyring never meet.
std::string unique_target(const std::string& user) {
    return user + ".127.0.0.1:" + std::to_string(orvane::next_id());
}

void expect_secret(const std::string& target, const std::string& secret) {
    auto read = read_credential(target);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_TRUE(read->has_value()) << target;
    EXPECT_EQ(**read, secret);
}

TEST(Credentials, StoreReadsBackExactlyAndForgets) {
    const std::string target = unique_target("玩家 one");
    const std::string other = unique_target("玩家 two");
    for (const std::string& secret : {"  spaced both ends  "s, "中文密码 ok"s, "nul\0inside"s}) {
        ASSERT_TRUE(write_credential(target, secret));
        expect_secret(target, secret);
    }
    ASSERT_TRUE(write_credential(other, "second account"));
    expect_secret(target, "nul\0inside"s);  // overwritten, not added

    ASSERT_TRUE(delete_credential(target));
    auto gone = read_credential(target);
    ASSERT_TRUE(gone) << gone.error().message;
    EXPECT_FALSE(gone->has_value());
    EXPECT_TRUE(delete_credential(target));
    expect_secret(other, "second account");
    EXPECT_TRUE(delete_credential(other));
}

// Run by the test below in a process of its own whose session bus leads nowhere.
TEST(Credentials, DISABLED_FailWithoutSecretService) {
    const auto read = read_credential("u.h:23");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().message.starts_with("读取密码失败: ")) << read.error().message;
    const auto written = write_credential("u.h:23", "secret");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.starts_with("保存密码失败: ")) << written.error().message;
    EXPECT_EQ(written.error().message.find("secret"), std::string::npos);
    const auto deleted = delete_credential("u.h:23");
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().message.starts_with("删除密码失败: ")) << deleted.error().message;
}

TEST(Credentials, FailClearlyWithoutSecretService) {
    EXPECT_TRUE(testkit::run_test_in_child("Credentials", "DISABLED_FailWithoutSecretService",
                                           {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}));
}

}  // namespace
