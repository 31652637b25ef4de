#include "platform/credentials.hpp"
#include "platform/process.hpp"
#include "platform/record_id.hpp"

#include <gtest/gtest.h>
#include <testkit/testkit.hpp>

#include <sys/wait.h>

#include <fstream>
#include <iterator>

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
    auto self = orvane::own_program_path();
    ASSERT_TRUE(self) << self.error().message;
    testkit::TempDir dir;
    const auto report = dir / "report.xml";
    auto child = orvane::start_program(
        "/usr/bin/env", {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus", self->string(),
                         "--gtest_also_run_disabled_tests", "--gtest_filter=Credentials.DISABLED_FailWithoutSecretService",
                         "--gtest_output=xml:" + report.string()});
    ASSERT_TRUE(child) << child.error().message;
    int status = 0;
    ASSERT_EQ(waitpid(*child, &status, 0), *child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // A filter that matched nothing would pass as well.
    std::ifstream in(report);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("name=\"DISABLED_FailWithoutSecretService\""), std::string::npos) << text;
}

}  // namespace
