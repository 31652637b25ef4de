#include "telnet_client/telnet_sender.hpp"

namespace telnet {

boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes) {
    // The queue's sender is copied so the coroutine never refers to a caller's temporary.
    auto queue = sender.queue_;
    co_return co_await queue.async_send(std::move(bytes));
}

}  // namespace telnet
