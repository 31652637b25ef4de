#pragma once
// Bounds what one producer has waiting for the UI thread (or another slower consumer, such as
// a tab's trigger workers), so a fast peer cannot fill memory while the consumer falls behind.
//
//   UiBacklog backlog(8, 1 << 20);
//   auto credit = co_await backlog.take(text.size());  // parks while 8 messages or 1 MiB are out
//   send(Message{..., std::move(credit)});   // the credit comes back when the message is gone
//
// Nothing is dropped and the order is the producer's own: it only waits before it sends. One
// producer takes at a time: a message larger than the byte bound takes the whole of it.
// Bytes are counted in blocks, a message of any bytes taking at least one: a smaller block
// bounds many small messages more closely, at one channel step for each block taken.
#include "platform/channels.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>

namespace orvane {

class UiBacklog {
public:
    // Held by a message; returned once the last copy is destroyed (on any thread).
    using Credit = std::shared_ptr<void>;
    // The block of a backlog made without one.
    static constexpr std::size_t byte_block = 4096;
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    explicit UiBacklog(std::size_t most_out, std::size_t most_bytes = unbounded, std::size_t block = byte_block)
        : tokens_(std::make_shared<Tokens>(most_out, most_bytes, block)) {}

    // Waits while `most_out` credits or `most_bytes` are out. A cancelled wait gives an empty
    // credit: the message still goes, unbounded this once.
    boost::asio::awaitable<Credit> take(std::size_t bytes = 0) {
        auto held = std::make_shared<Return>(tokens_);
        if (!co_await held->tokens->count.sender.async_send(0)) co_return nullptr;
        held->counted = true;
        for (std::size_t n = held->tokens->blocks_for(bytes); held->blocks < n; ++held->blocks)
            if (!co_await held->tokens->blocks->sender.async_send(0)) co_return nullptr;
        co_return held;
    }

    // The credit at once, or none (and nothing taken) while the credits or bytes out leave no
    // room: for a producer that waits only after a try.
    Credit try_take(std::size_t bytes = 0) {
        auto held = std::make_shared<Return>(tokens_);
        if (!held->tokens->count.sender.try_send(0)) return nullptr;
        held->counted = true;
        for (std::size_t n = held->tokens->blocks_for(bytes); held->blocks < n; ++held->blocks)
            if (!held->tokens->blocks->sender.try_send(0)) return nullptr;
        return held;
    }

private:
    struct Tokens {
        Tokens(std::size_t most_out, std::size_t most_bytes, std::size_t block_size)
            : count(BoundedQueue<char>::make(most_out)), block(std::max<std::size_t>(block_size, 1)) {
            if (most_bytes == unbounded) return;
            block_capacity = std::max<std::size_t>(most_bytes / block, 1);
            blocks.emplace(BoundedQueue<char>::make(block_capacity));
        }
        std::size_t blocks_for(std::size_t bytes) const {
            if (!blocks || bytes == 0) return 0;
            return std::min((bytes + block - 1) / block, block_capacity);
        }
        BoundedQueue<char>::Ends count;
        std::size_t block;
        std::optional<BoundedQueue<char>::Ends> blocks;
        std::size_t block_capacity = 0;
    };
    struct Return {
        explicit Return(std::shared_ptr<Tokens> t) : tokens(std::move(t)) {}
        Return(const Return&) = delete;
        Return& operator=(const Return&) = delete;
        ~Return() {
            if (counted) (void)tokens->count.receiver.try_recv();
            for (std::size_t i = 0; i < blocks; ++i) (void)tokens->blocks->receiver.try_recv();
        }
        std::shared_ptr<Tokens> tokens;
        bool counted = false;
        std::size_t blocks = 0;
    };

    std::shared_ptr<Tokens> tokens_;
};

}  // namespace orvane
