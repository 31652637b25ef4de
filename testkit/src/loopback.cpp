#include "testkit/loopback.hpp"

#include "platform/process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

namespace {

sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

Listener listen_on_loopback(int backlog) {
    Listener listener{::socket(AF_INET, SOCK_STREAM, 0)};
    sockaddr_in address = loopback_address(0);
    socklen_t length = sizeof address;
    if (listener.socket < 0 || ::bind(listener.socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener.socket, backlog) != 0 ||
        ::getsockname(listener.socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener.socket >= 0) ::close(listener.socket);
        return {};
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}

std::uint16_t free_loopback_port() {
    const Listener probe = listen_on_loopback();
    if (probe.socket >= 0) ::close(probe.socket);
    return probe.port;
}

bool send_all(int connection, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t sent = ::send(connection, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

Telnetd::Telnetd(std::uint16_t port) : port_(port) {
    const std::vector<std::string> args = {
        "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork",
        "EXEC:/usr/sbin/telnetd -h -E /bin/cat,nofork"};
    if (auto started = orvane::start_program("/usr/bin/socat", args)) pid_ = *started;
}

Telnetd::~Telnetd() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool Telnetd::wait_until_listening() const {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback_address(port_);
        const bool up = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace testkit
