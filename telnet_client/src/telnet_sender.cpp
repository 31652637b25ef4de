#include "telnet_client/telnet_sender.hpp"

namespace telnet {

boost::asio::awaitable<orvane::SendResult> send_bytes(const TelnetSender& sender, Bytes bytes) {
    // A copy of the handle: the coroutine never depends on the caller keeping `sender` alive.
    TelnetSender self = sender;
    auto sent = co_await self.queue_.async_send(std::move(bytes));
    if (sent) {
        if (auto watch = self.idle_debouncer.lock()) watch->rearm();
    }
    co_return sent;
}

}  // namespace telnet
