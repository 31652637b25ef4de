#include "platform/channels.hpp"

namespace orvane {

ChannelError channel_error(ChannelErrc code, std::uint64_t missed) {
    switch (code) {
    case ChannelErrc::closed: return {code, "channel closed"};
    case ChannelErrc::full: return {code, "channel full"};
    case ChannelErrc::empty: return {code, "channel empty"};
    case ChannelErrc::timed_out: return {code, "timed out"};
    case ChannelErrc::lagged:
        return {code, "lagged behind by " + std::to_string(missed) + " messages", missed};
    case ChannelErrc::cancelled: return {code, "operation cancelled"};
    }
    return {code, "channel error"};
}

namespace detail {

void resume(Wake wake, bool woken) {
    auto executor = wake.executor;
    boost::asio::post(executor, [handler = std::move(wake.handler), woken]() mutable {
        std::move(handler)(woken);
    });
}

void resume_all(std::vector<Wake> wakes) {
    for (auto& wake : wakes) resume(std::move(wake), true);
}

}  // namespace detail
}  // namespace orvane
