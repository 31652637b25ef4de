#pragma once
// The outgoing side of one connection: every part that answers the server queues byte strings
// here, and the connection's writer sends them in order.
#include <utility>

#include "platform/channels.hpp"
#include "platform/debouncer.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace telnet {

using Bytes = std::vector<std::uint8_t>;
using OutgoingQueue = orvane::BoundedQueue<Bytes>;

// What the terminal's idle notice reports.
struct IdleNotice {
    std::uint64_t tab_id = 0;
    std::string profile;
};
using IdleDebouncer = orvane::Debouncer<IdleNotice>;

// Cloneable; clones share the queue and the idle notice. The queue closes when every clone is
// gone.
class TelnetSender {
public:
    explicit TelnetSender(OutgoingQueue::Sender queue, std::weak_ptr<IdleDebouncer> idle = {},
                          IdleNotice idle_arg = {})
        : queue_(std::move(queue)), idle_(std::move(idle)), idle_arg_(std::move(idle_arg)) {}

private:
    friend boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes);

    OutgoingQueue::Sender queue_;
    std::weak_ptr<IdleDebouncer> idle_;
    IdleNotice idle_arg_;
};

// Waits for room and queues `bytes`, then re-arms the idle notice; fails with "channel closed"
// once the writer is gone (nothing is re-armed then).
boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes);

}  // namespace telnet
