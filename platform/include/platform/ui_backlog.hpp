#pragma once
// Bounds what one producer has waiting for the UI thread (or another slower consumer, such as
// a tab's trigger workers), so a fast peer cannot fill memory while the consumer falls behind.
//
//   UiBacklog backlog(8);
//   auto credit = co_await backlog.take();   // parks the coroutine while 8 are out
//   send(Message{..., std::move(credit)});   // the credit comes back when the message is gone
//
// Nothing is dropped and the order is the producer's own: it only waits before it sends.
#include "platform/channels.hpp"

#include <cstddef>
#include <memory>

namespace orvane {

class UiBacklog {
public:
    // Held by a message; returned once the last copy is destroyed (on any thread).
    using Credit = std::shared_ptr<void>;

    explicit UiBacklog(std::size_t most_out) : tokens_(std::make_shared<Tokens>(most_out)) {}

    // Waits while `most_out` credits are out. A cancelled wait gives an empty credit: the
    // message still goes, unbounded this once.
    boost::asio::awaitable<Credit> take() {
        auto tokens = tokens_;
        if (!co_await tokens->ends.sender.async_send(0)) co_return nullptr;
        co_return std::make_shared<Return>(std::move(tokens));
    }

private:
    struct Tokens {
        explicit Tokens(std::size_t most_out) : ends(BoundedQueue<char>::make(most_out)) {}
        BoundedQueue<char>::Ends ends;
    };
    struct Return {
        explicit Return(std::shared_ptr<Tokens> t) : tokens(std::move(t)) {}
        Return(const Return&) = delete;
        Return& operator=(const Return&) = delete;
        ~Return() { (void)tokens->ends.receiver.try_recv(); }
        std::shared_ptr<Tokens> tokens;
    };

    std::shared_ptr<Tokens> tokens_;
};

}  // namespace orvane
