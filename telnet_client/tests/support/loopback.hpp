#pragma once
// Both ends of a telnet session on 127.0.0.1 for the tests: a scripted server that the test
// drives byte by byte, and the client side with its queues as the terminal tab holds them.
#include <utility>

#include "platform/runtime.hpp"
#include "telnet_client/telnet_client.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace telnet::testing {

// Reads and writes are guarded by a generous limit so a broken client fails the test instead
// of hanging it; nothing is timed.
inline constexpr std::chrono::seconds guard{20};

class ScriptedPeer {
public:
    ScriptedPeer();  // listening on 127.0.0.1, any free port
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return port_; }
    void accept();
    void send(const std::string& bytes);
    // Exactly `n` bytes, or fewer when the client closed or the guard ran out.
    std::string read(std::size_t n);
    // True when the client has closed its sending side.
    bool at_eof();
    // Sends text until the client has stopped reading (nothing leaves for a while).
    void flood();
    // Sends text until the client has closed the connection (true) or the guard has run out;
    // any thread.
    bool flood_until_closed();
    void shutdown_write();
    void close();

private:
    int listener_ = -1;
    int connection_ = -1;
    std::uint16_t port_ = 0;
};

// The terminal's side of one connection.
class ClientSide {
public:
    explicit ClientSide(std::size_t terminal_capacity = 64);
    // Closes the connection and waits until its tasks let go of the queues.
    ~ClientSide();

    orvane::Result<void, TelnetError> connect(const std::string& host, std::uint16_t port,
                                              NawsSize naws = naws_size_bytes(100, 30),
                                              std::uint64_t connect_timeout = 5);
    // Received text until it holds at least `n` bytes (less when the connection ended first).
    std::string text(std::size_t n);
    // Received text until it contains `needle` (or the connection ended).
    std::string text_until(const std::string& needle);
    // Waits for the end-of-connection item; the text before it is returned.
    std::optional<std::string> until_end();
    void send(const std::string& bytes);
    void stop();
    void drop_sender() { sender_.reset(); }

private:
    // One terminal item into pending_; false once the connection ended (or the guard ran out).
    bool receive();

    orvane::Runtime runtime_{2, 1};
    std::optional<TelnetSender> sender_;
    OutgoingQueue::Ends outgoing_ = OutgoingQueue::make(64);
    TerminalQueue::Ends terminal_;
    StopQueue::Ends stop_ = StopQueue::make(1);
    std::string pending_;
    bool connected_ = false;
    bool ended_ = false;
};

}  // namespace telnet::testing
