#include "platform/channels.hpp"

#include <algorithm>
#include <atomic>

namespace orvane {

namespace {
std::atomic<std::ptrdiff_t> parked_count{0};
}  // namespace

std::size_t parked_coroutines() { return static_cast<std::size_t>(std::max<std::ptrdiff_t>(parked_count.load(), 0)); }

ChannelError channel_error(ChannelErrc code, std::uint64_t missed) {
    switch (code) {
    case ChannelErrc::closed: return {code, "channel closed"};
    case ChannelErrc::full: return {code, "channel full"};
    case ChannelErrc::empty: return {code, "channel empty"};
    case ChannelErrc::timed_out: return {code, "timed out"};
    case ChannelErrc::lagged:
        return {code, "lagged behind by " + std::to_string(missed) + " messages", missed};
    case ChannelErrc::cancelled: return {code, "operation cancelled"};
    case ChannelErrc::unheard: return {code, "no listener"};
    }
    return {code, "channel error"};
}

namespace detail {

void count_parked(std::ptrdiff_t change) { parked_count.fetch_add(change); }

// The executor counts as work until the post has returned: else the coroutine could run to its
// end and its loop's thread destroy the loop while the post still signals it.
void resume(Wake wake, bool woken) {
    auto executor = boost::asio::prefer(wake.executor, boost::asio::execution::outstanding_work.tracked);
    boost::asio::post(executor, [handler = std::move(wake.handler), woken]() mutable {
        std::move(handler)(woken);
    });
}

void resume_all(std::vector<Wake> wakes) {
    for (auto& wake : wakes) resume(std::move(wake), true);
}

}  // namespace detail
}  // namespace orvane
