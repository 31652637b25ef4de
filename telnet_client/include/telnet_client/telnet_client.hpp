#pragma once
// One telnet connection: connect, then three tasks on the async runtime. The reader reads the
// socket, the dispatcher turns the bytes into text for the terminal and answers negotiations
// through the option handlers, and the writer sends what is queued on the TelnetSender. Corrupt
// compressed data ends the connection: the terminal gets an error line, then the end.
#include <utility>

#include "platform/channels.hpp"
#include "platform/result.hpp"
#include "telnet_client/iac_handler.hpp"
#include "telnet_client/telnet_error.hpp"
#include "telnet_client/telnet_sender.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace telnet {

// Text for the terminal: a run of valid UTF-8; nullopt once the connection has ended.
using TerminalQueue = orvane::BoundedQueue<std::optional<std::string>>;
// Any value sent here closes the connection: the reader stops at once and the socket is shut.
// A stop queue that is closed, or never sent to, stops nothing.
using StopQueue = orvane::BoundedQueue<std::monostate>;

class TelnetClient {
public:
    // The reader waits for the socket as long as it stays quiet: a stop reaches it at once, so
    // an idle connection never wakes the client.
    TelnetClient(std::string address, std::uint16_t port, std::uint64_t connect_timeout);

    // Opens the connection within connect_timeout seconds and starts the three tasks. Connects
    // once: the handler map goes to the first connection's dispatcher. `opened_text` goes to the
    // terminal once the socket is open, ahead of anything the server sends.
    boost::asio::awaitable<orvane::Result<void, TelnetError>> connect(
        TelnetSender sender, NawsSize naws_size, std::uint64_t tab_id, TerminalQueue::Sender to_terminal,
        OutgoingQueue::Receiver outgoing, StopQueue::Receiver stop,
        std::optional<std::string> opened_text = std::nullopt);
    // The connection's handlers record what the server agreed to here (set before connect).
    void share_negotiation(SharedNegotiation negotiation) { negotiation_ = std::move(negotiation); }

private:
    std::string address_;
    std::uint16_t port_;
    std::uint64_t connect_timeout_;
    std::optional<IacHandlerMap> handlers_;
    SharedNegotiation negotiation_;
};

}  // namespace telnet
