// Interoperation with a real telnet daemon (inetutils telnetd behind socat, running /bin/cat
// in place of login) on a loopback port.
#include "support/loopback.hpp"

#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace telnet {
namespace {

std::uint16_t free_port() {
    testing::ScriptedPeer probe;
    return probe.port();
}

class Telnetd {
public:
    Telnetd() : port_(free_port()) {
        const std::vector<std::string> args = {
            "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
            "EXEC:/usr/sbin/telnetd -h -E /bin/cat,nofork"};
        auto started = orvane::start_program("/usr/bin/socat", args);
        if (started) pid_ = *started;
    }
    ~Telnetd() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

// socat listens a moment after it starts: probe until it answers (bounded).
bool wait_until_listening(std::uint16_t port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool up = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Telnetd, NegotiatesAndEchoesThroughARealDaemon) {
    if (!std::filesystem::exists("/usr/sbin/telnetd") || !std::filesystem::exists("/usr/bin/socat")) {
        GTEST_SKIP() << "inetutils-telnetd and socat are not installed";
    }
    Telnetd daemon;
    ASSERT_TRUE(daemon.running());
    ASSERT_TRUE(wait_until_listening(daemon.port()));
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
