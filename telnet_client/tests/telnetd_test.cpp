// Interoperation with a real telnet daemon (inetutils telnetd behind socat, running /bin/cat
// in place of login) on a loopback port.
#include "support/loopback.hpp"

#include "testkit/loopback.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace telnet {
namespace {

TEST(Telnetd, NegotiatesAndEchoesThroughARealDaemon) {
    if (!std::filesystem::exists("/usr/sbin/telnetd") || !std::filesystem::exists("/usr/bin/socat")) {
        GTEST_SKIP() << "inetutils-telnetd and socat are not installed";
    }
    testkit::Telnetd daemon(testkit::free_loopback_port());
    ASSERT_TRUE(daemon.running());
    ASSERT_TRUE(daemon.wait_until_listening());
    testing::ClientSide client;
    auto connected = client.connect("127.0.0.1", daemon.port());
    ASSERT_TRUE(connected.ok()) << connected.error().text();
    // /bin/cat gets our line through the daemon's pty and writes it back.
    client.send("hello telnetd\r\n");
    const auto text = client.text_until("hello telnetd");
    EXPECT_NE(text.find("hello telnetd"), std::string::npos) << text;
}

}  // namespace
}  // namespace telnet
