#include "loopback.hpp"

#include "testkit/loopback.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace telnet::testing {

namespace {

bool wait_for(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(guard).count())) == 1;
}

}  // namespace

ScriptedPeer::ScriptedPeer() {
    const auto listener = testkit::listen_on_loopback();
    if (listener.socket < 0) throw std::runtime_error("peer cannot listen");
    listener_ = listener.socket;
    port_ = listener.port;
}

ScriptedPeer::~ScriptedPeer() {
    close();
    ::close(listener_);
}

void ScriptedPeer::accept() {
    if (!wait_for(listener_, POLLIN)) throw std::runtime_error("no client came");
    connection_ = ::accept(listener_, nullptr, nullptr);
}

void ScriptedPeer::send(const std::string& bytes) {
    if (!testkit::send_all(connection_, bytes)) throw std::runtime_error("peer cannot send");
}

std::string ScriptedPeer::read(std::size_t n) {
    std::string out;
    while (out.size() < n && wait_for(connection_, POLLIN)) {
        char buffer[4096];
        const auto got = ::recv(connection_, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

bool ScriptedPeer::at_eof() {
    char byte;
    return wait_for(connection_, POLLIN) && ::recv(connection_, &byte, 1, 0) == 0;
}

void ScriptedPeer::flood() {
    const std::string block(65536, 'x');
    for (;;) {
        if (::send(connection_, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) continue;
        pollfd p{connection_, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) return;
    }
}

bool ScriptedPeer::flood_until_closed() {
    const std::string block(65536, 'x');
    const auto give_up = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < give_up) {
        if (::send(connection_, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return true;
        pollfd p{connection_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return false;
}

void ScriptedPeer::shutdown_write() { ::shutdown(connection_, SHUT_WR); }

void ScriptedPeer::close() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
}

ClientSide::ClientSide(std::size_t terminal_capacity) : terminal_(TerminalQueue::make(terminal_capacity)) {}

ClientSide::~ClientSide() {
    if (connected_) {
        stop();
        until_end();
    }
    sender_.reset();
}

orvane::Result<void, TelnetError> ClientSide::connect(const std::string& host, std::uint16_t port, NawsSize naws,
                                                      std::uint64_t connect_timeout) {
    sender_.emplace(std::move(outgoing_.sender));
    TelnetClient client(host, port, connect_timeout);
    auto result = boost::asio::co_spawn(runtime_.executor(),
                                        client.connect(*sender_, naws, 7, std::move(terminal_.sender),
                                                       std::move(outgoing_.receiver), std::move(stop_.receiver)),
                                        boost::asio::use_future)
                      .get();
    connected_ = result.ok();
    return result;
}

bool ClientSide::receive() {
    if (ended_) return false;
    auto item = terminal_.receiver.recv_for(guard);
    if (!item) {
        ended_ = !item.error().is(orvane::ChannelErrc::timed_out);
        return false;
    }
    if (!*item) {
        ended_ = true;
        return false;
    }
    pending_ += **item;
    return true;
}

std::string ClientSide::text(std::size_t n) {
    while (pending_.size() < n && receive()) {
    }
    return std::exchange(pending_, {});
}

std::string ClientSide::text_until(const std::string& needle) {
    while (pending_.find(needle) == std::string::npos && receive()) {
    }
    return std::exchange(pending_, {});
}

std::optional<std::string> ClientSide::until_end() {
    while (receive()) {
    }
    auto item = std::exchange(pending_, {});
    if (!ended_) return std::nullopt;
    return item;
}

void ClientSide::send(const std::string& bytes) {
    Bytes line(bytes.begin(), bytes.end());
    auto sent = boost::asio::co_spawn(runtime_.executor(), send_bytes(*sender_, std::move(line)),
                                      boost::asio::use_future)
                    .get();
    if (!sent) throw std::runtime_error(sent.error().message);
}

void ClientSide::stop() { (void)stop_.sender.try_send(std::monostate{}); }

}  // namespace telnet::testing
