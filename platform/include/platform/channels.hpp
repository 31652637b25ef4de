#pragma once
// Channels between threads and Asio coroutines.
//
//   BoundedQueue<T>  multi-producer, single-consumer, capacity N. Senders wait while it is full.
//   Broadcast<T>     fixed ring; sending never waits; every subscriber sees every message in
//                    order, or learns how many it missed (ChannelErrc::lagged).
//   Rendezvous<T>    one value handed from one side to the other (request/reply).
//
// Every operation comes in the forms a caller needs: try_* (never waits), blocking (plain threads,
// optionally with a time-out) and async_* (co_await inside a coroutine on any Asio executor; the
// coroutine is parked, not the thread). Async waits honour Asio per-operation cancellation, so
// `co_await (rx.async_recv() || timer.async_wait(use_awaitable))` works as a time-out.
//
// Closing never drops what is already queued: the receiver still gets every buffered item and
// only then "channel closed". No end marker is needed.
//
// Inside a coroutine use the async_* forms: the blocking ones would hold a worker thread.
// A parked coroutine and its channel keep each other alive: before a Runtime is destroyed, close
// (or drop the other ends of) the channels its coroutines wait on, else both are leaked and the
// leak checker of the sanitize build reports them.
//
// Errors are values: Result<T, ChannelError>; the text of a closed channel is "channel closed".
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace orvane {

enum class ChannelErrc {
    closed,     // "channel closed": the other side is gone or closed it; nothing more will come
    full,       // try_send on a full queue
    empty,      // try_recv with nothing queued
    timed_out,  // a blocking receive ran out of time
    lagged,     // broadcast: this subscriber missed `missed` messages; the next receive goes on
    cancelled,  // an async wait was cancelled through its cancellation slot
    unheard,    // broadcast: nobody was subscribed, so nobody would have seen the message
};

struct ChannelError {
    ChannelErrc code;
    std::string message;
    std::uint64_t missed = 0;  // lagged only

    bool is(ChannelErrc c) const { return code == c; }
    // Lets a channel failure pass on as the project's general error.
    operator GeneralError() const { return GeneralError(message); }
};

ChannelError channel_error(ChannelErrc code, std::uint64_t missed = 0);

using SendResult = Result<void, ChannelError>;
// A broadcast send: how many subscribers will see the message.
using BroadcastResult = Result<std::size_t, ChannelError>;
template <class T>
using RecvResult = Result<T, ChannelError>;

// How many coroutines wait on a channel right now, all channels together. Such a coroutine and
// its channel keep each other alive, so the program lets this come down to 0 before it stops
// its runtime.
std::size_t parked_coroutines();

namespace detail {

// Keeps the count of parked_coroutines().
void count_parked(std::ptrdiff_t change);

// A parked coroutine: its continuation and the executor it resumes on.
struct Wake {
    boost::asio::any_io_executor executor;
    boost::asio::any_completion_handler<void(bool)> handler;
};

template <class Handler>
Wake make_wake(Handler handler) {
    boost::asio::any_io_executor executor = boost::asio::get_associated_executor(handler);
    return {std::move(executor), std::move(handler)};
}

// Resumes a parked coroutine on its own executor; `woken` is false when it was cancelled.
void resume(Wake wake, bool woken);
void resume_all(std::vector<Wake> wakes);

inline bool would_block(ChannelErrc code) {
    return code == ChannelErrc::empty || code == ChannelErrc::full;
}

// Threads and coroutines waiting for one condition of a channel. Guarded by the channel's mutex;
// the wakes it hands out are resumed after that mutex is released.
class ParkingLot {
public:
    explicit ParkingLot(std::mutex& mutex) : mutex_(mutex) {}

    std::condition_variable threads;

    // Under the lock: wakes every waiting thread and hands out every parked coroutine.
    std::vector<Wake> wake_all() {
        threads.notify_all();
        std::vector<Wake> out;
        out.reserve(parked_.size());
        for (auto& p : parked_) out.push_back(std::move(p.wake));
        count_parked(-static_cast<std::ptrdiff_t>(parked_.size()));
        parked_.clear();
        return out;
    }

    // Parks a coroutine unless `ready()` already holds (checked under the lock, so no wake is
    // lost between the caller's attempt and the park).
    template <class Handler, class Ready>
    static void park(std::shared_ptr<ParkingLot> self, Handler handler, Ready& ready) {
        auto wake = make_wake(std::move(handler));
        // The type-erased handler puts its own state on the caller's slot; hook in behind it.
        auto slot = wake.handler.get_cancellation_slot();
        std::unique_lock lock(self->mutex_);
        if (ready()) {
            lock.unlock();
            resume(std::move(wake), true);
            return;
        }
        const auto id = ++self->next_id_;
        if (slot.is_connected()) {
            slot.assign([weak = std::weak_ptr<ParkingLot>(self), id](boost::asio::cancellation_type) {
                if (auto lot = weak.lock()) lot->cancel(id);
            });
        }
        self->parked_.push_back({id, std::move(wake)});
        count_parked(1);
    }

private:
    struct Parked {
        std::uint64_t id;
        Wake wake;
    };

    void cancel(std::uint64_t id) {
        std::optional<Wake> wake;
        {
            std::lock_guard lock(mutex_);
            for (auto it = parked_.begin(); it != parked_.end(); ++it) {
                if (it->id == id) {
                    wake.emplace(std::move(it->wake));
                    parked_.erase(it);
                    count_parked(-1);
                    break;
                }
            }
        }
        if (wake) resume(std::move(*wake), false);
    }

    std::mutex& mutex_;
    std::uint64_t next_id_ = 0;
    // A list: removing one waiter must not move the others (a type-erased handler has no move
    // assignment, and the fallback wraps it anew on every shift).
    std::list<Parked> parked_;
};

// Suspends the calling coroutine until the lot is woken (true) or the wait is cancelled (false).
template <class Ready>
boost::asio::awaitable<bool> park(std::shared_ptr<ParkingLot> lot, Ready ready) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(bool)>(
        [lot = std::move(lot), ready = std::move(ready)](auto handler) mutable {
            ParkingLot::park(lot, std::move(handler), ready);
        },
        boost::asio::use_awaitable);
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Repeats a non-waiting attempt until it does not report `empty`/`full`, waiting in between.
template <class Attempt, class Ready>
auto retry_blocking(std::mutex& mutex, ParkingLot& lot, Attempt attempt, Ready ready,
                    Deadline deadline) -> decltype(attempt()) {
    for (;;) {
        auto result = attempt();
        if (result || !would_block(result.error().code)) return result;
        std::unique_lock lock(mutex);
        if (!deadline) {
            lot.threads.wait(lock, ready);
        } else if (!lot.threads.wait_until(lock, *deadline, ready)) {
            return fail(channel_error(ChannelErrc::timed_out));
        }
    }
}

// A wake-up can be handed out just before a cancellation arrives (the other side of an `||` won
// in between): the wait then still counts as cancelled and leaves the item queued, for whoever
// awaits the `||` never sees what a cancelled side took.
template <class Attempt, class Ready>
auto retry_async(std::shared_ptr<ParkingLot> lot, Attempt attempt, Ready ready)
    -> boost::asio::awaitable<decltype(attempt())> {
    for (;;) {
        auto result = attempt();
        if (result || !would_block(result.error().code)) co_return result;
        const bool woken = co_await park(lot, ready);
        const auto state = co_await boost::asio::this_coro::cancellation_state;
        if (!woken || state.cancelled() != boost::asio::cancellation_type::none) {
            co_return fail(channel_error(ChannelErrc::cancelled));
        }
    }
}

inline Deadline deadline_after(std::chrono::steady_clock::duration timeout) {
    return std::chrono::steady_clock::now() + timeout;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// A bounded multi-producer single-consumer queue.
//
//   auto [tx, rx] = BoundedQueue<std::string>::make(64);
//   tx.send("look");                 // waits while full; copies of tx may send from any thread
//   auto line = rx.recv();           // or recv_for(1s), try_recv(), co_await rx.async_recv()
//
// The queue closes when the last Sender is gone, when any Sender or the Receiver calls close(),
// or when the Receiver is destroyed (its buffered items are dropped then). After a close every
// send fails with "channel closed"; the Receiver still drains what was queued before.
template <class T>
class BoundedQueue {
    struct State {
        explicit State(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

        std::mutex mutex;
        std::deque<T> items;
        const std::size_t capacity;
        std::size_t senders = 1;
        bool closed = false;
        detail::ParkingLot readable{mutex};
        detail::ParkingLot writable{mutex};

        std::shared_ptr<detail::ParkingLot> lot(detail::ParkingLot State::*which,
                                                const std::shared_ptr<State>& self) {
            return std::shared_ptr<detail::ParkingLot>(self, &(self.get()->*which));
        }

        // Moves from `value` only when it was queued.
        SendResult offer(T& value) {
            std::vector<detail::Wake> wakes;
            {
                std::lock_guard lock(mutex);
                if (closed) return fail(channel_error(ChannelErrc::closed));
                if (items.size() >= capacity) return fail(channel_error(ChannelErrc::full));
                items.push_back(std::move(value));
                wakes = readable.wake_all();
            }
            detail::resume_all(std::move(wakes));
            return {};
        }

        RecvResult<T> take() {
            std::vector<detail::Wake> wakes;
            std::optional<T> item;
            {
                std::lock_guard lock(mutex);
                if (items.empty()) {
                    return fail(channel_error(closed ? ChannelErrc::closed : ChannelErrc::empty));
                }
                item.emplace(std::move(items.front()));
                items.pop_front();
                wakes = writable.wake_all();
            }
            detail::resume_all(std::move(wakes));
            return std::move(*item);
        }

        // `drop_items`: the receiver is gone, so nobody will take them.
        void close(bool drop_items = false) {
            std::vector<detail::Wake> wakes;
            std::deque<T> dropped;
            {
                std::lock_guard lock(mutex);
                closed = true;
                if (drop_items) dropped.swap(items);
                wakes = readable.wake_all();
                for (auto& w : writable.wake_all()) wakes.push_back(std::move(w));
            }
            detail::resume_all(std::move(wakes));
        }

        bool can_take() const { return !items.empty() || closed; }
        bool can_offer() const { return items.size() < capacity || closed; }
    };
public:
    class Sender {
    public:
        Sender(const Sender& other) : state_(other.state_) { join(); }
        Sender(Sender&& other) noexcept = default;
        Sender& operator=(Sender other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Sender() { leave(); }

        // Waits while the queue is full; fails with "channel closed" once it is closed.
        SendResult send(T value) {
            if (!state_) return fail(channel_error(ChannelErrc::closed));
            auto s = state_.get();
            return detail::retry_blocking(
                s->mutex, s->writable, [&] { return s->offer(value); },
                [s] { return s->can_offer(); }, std::nullopt);
        }

        // Fails with "channel full" instead of waiting (the value is then dropped).
        SendResult try_send(T value) {
            if (!state_) return fail(channel_error(ChannelErrc::closed));
            return state_->offer(value);
        }

        // As try_send, but the value stays with the caller when it could not be queued.
        SendResult offer(T& value) {
            if (!state_) return fail(channel_error(ChannelErrc::closed));
            return state_->offer(value);
        }

        // As send, parking the coroutine instead of the thread.
        boost::asio::awaitable<SendResult> async_send(T value) {
            auto s = state_;
            if (!s) co_return fail(channel_error(ChannelErrc::closed));
            co_return co_await detail::retry_async(
                s->lot(&State::writable, s), [&] { return s->offer(value); },
                [s = s.get()] { return s->can_offer(); });
        }

        // Closes the queue for every sender; the receiver still gets what is queued.
        void close() {
            if (state_) state_->close();
        }

        bool is_closed() const {
            if (!state_) return true;
            std::lock_guard lock(state_->mutex);
            return state_->closed;
        }

    private:
        friend class BoundedQueue;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}

        void join() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
        void leave() {
            if (!state_) return;
            bool last;
            {
                std::lock_guard lock(state_->mutex);
                last = --state_->senders == 0;
            }
            if (last) state_->close();
            state_.reset();
        }

        std::shared_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Receiver() {
            if (state_) state_->close(true);
        }

        // Waits for the next item; "channel closed" once closed and drained.
        RecvResult<T> recv() { return wait(std::nullopt); }
        // As recv, giving up with ChannelErrc::timed_out after `timeout`.
        RecvResult<T> recv_for(std::chrono::steady_clock::duration timeout) {
            return wait(detail::deadline_after(timeout));
        }
        // ChannelErrc::empty when nothing is queued.
        RecvResult<T> try_recv() {
            if (!state_) return fail(channel_error(ChannelErrc::closed));
            return state_->take();
        }
        boost::asio::awaitable<RecvResult<T>> async_recv() {
            auto s = state_;
            if (!s) co_return fail(channel_error(ChannelErrc::closed));
            co_return co_await detail::retry_async(
                s->lot(&State::readable, s), [s = s.get()] { return s->take(); },
                [s = s.get()] { return s->can_take(); });
        }

        // Refuses further sends; what is already queued can still be received.
        void close() {
            if (state_) state_->close();
        }

    private:
        friend class BoundedQueue;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

        RecvResult<T> wait(detail::Deadline deadline) {
            if (!state_) return fail(channel_error(ChannelErrc::closed));
            auto s = state_.get();
            return detail::retry_blocking(
                s->mutex, s->readable, [s] { return s->take(); }, [s] { return s->can_take(); },
                deadline);
        }

        std::shared_ptr<State> state_;
    };

    struct Ends {
        Sender sender;
        Receiver receiver;
    };

    static Ends make(std::size_t capacity) {
        auto state = std::make_shared<State>(capacity);
        return {Sender(state), Receiver(state)};
    }
};

// ---------------------------------------------------------------------------------------------
// A one-shot rendezvous: one value handed from the replying side to the side that waits for it.
//
//   auto [reply, answer] = Rendezvous<Image>::make();
//   post_request(std::move(reply));       // the other side calls reply.send(image) once
//   auto image = answer.recv_for(5s);     // or co_await answer.async_recv()
//
// send never waits. It fails with "channel closed" when the waiting side is gone or it was
// already used; a Sender destroyed unused makes the waiting side see "channel closed".
template <class T>
class Rendezvous {
    using Queue = BoundedQueue<T>;

public:
    class Sender {
    public:
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;

        SendResult send(T value) {
            auto sent = queue_.try_send(std::move(value));
            queue_.close();
            return sent;
        }

    private:
        friend class Rendezvous;
        explicit Sender(typename Queue::Sender queue) : queue_(std::move(queue)) {}
        typename Queue::Sender queue_;
    };

    using Receiver = typename Queue::Receiver;

    struct Ends {
        Sender sender;
        Receiver receiver;
    };

    static Ends make() {
        auto [tx, rx] = Queue::make(1);
        return {Sender(std::move(tx)), std::move(rx)};
    }
};

// ---------------------------------------------------------------------------------------------
// A broadcast channel with a fixed ring of `capacity` messages.
//
//   Broadcast<ControlMessage> control(256);   // copies share the channel; send from any thread
//   auto sub = control.subscribe();           // sees the messages sent from now on
//   auto msg = sub.recv();                    // or co_await sub.async_recv()
//
// send never waits: when the ring is full the oldest message is overwritten. A subscriber that
// fell behind gets ChannelErrc::lagged with `missed` = how many it lost, then continues with the
// oldest message still held. T is copied to each subscriber. The channel closes on close() or
// when the last Broadcast handle is gone; subscribers drain what is held, then "channel closed".
template <class T>
class Broadcast {
    struct State {
        explicit State(std::size_t cap) : ring(cap == 0 ? 1 : cap) {}

        std::mutex mutex;
        std::vector<std::optional<T>> ring;
        std::uint64_t next_seq = 0;  // sequence number the next message gets
        std::size_t senders = 1;
        std::size_t subscribers = 0;
        bool closed = false;
        detail::ParkingLot readable{mutex};

        std::uint64_t oldest() const {
            return next_seq > ring.size() ? next_seq - ring.size() : 0;
        }

        void close() {
            std::vector<detail::Wake> wakes;
            {
                std::lock_guard lock(mutex);
                closed = true;
                wakes = readable.wake_all();
            }
            detail::resume_all(std::move(wakes));
        }
    };

public:
    explicit Broadcast(std::size_t capacity) : state_(std::make_shared<State>(capacity)) {}
    Broadcast(const Broadcast& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Broadcast& operator=(Broadcast other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Broadcast() {
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->close();
    }

    // Never waits. The number of subscribers that will see the message; fails with "channel
    // closed" after close(), and with ChannelErrc::unheard (the message dropped) while nobody
    // is subscribed.
    BroadcastResult send(T value) {
        std::optional<T> evicted;  // destroyed after the lock is released
        std::vector<detail::Wake> wakes;
        std::size_t listeners = 0;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return fail(channel_error(ChannelErrc::closed));
            listeners = state_->subscribers;
            if (listeners == 0) return fail(channel_error(ChannelErrc::unheard));
            auto& slot = state_->ring[state_->next_seq % state_->ring.size()];
            evicted = std::exchange(slot, std::move(value));
            ++state_->next_seq;
            wakes = state_->readable.wake_all();
        }
        detail::resume_all(std::move(wakes));
        return listeners;
    }

    void close() { state_->close(); }

    class Subscriber {
    public:
        Subscriber(Subscriber&& other) noexcept
            : state_(std::move(other.state_)), next_(other.next_) {}
        Subscriber& operator=(Subscriber&& other) noexcept {
            if (this != &other) {
                leave();
                state_ = std::move(other.state_);
                next_ = other.next_;
            }
            return *this;
        }
        ~Subscriber() { leave(); }

        RecvResult<T> recv() { return wait(std::nullopt); }
        RecvResult<T> recv_for(std::chrono::steady_clock::duration timeout) {
            return wait(detail::deadline_after(timeout));
        }
        RecvResult<T> try_recv() {
            std::lock_guard lock(state_->mutex);
            const auto oldest = state_->oldest();
            if (next_ < oldest) {
                const auto missed = oldest - next_;
                next_ = oldest;
                return fail(channel_error(ChannelErrc::lagged, missed));
            }
            if (next_ < state_->next_seq) {
                return T(*state_->ring[next_++ % state_->ring.size()]);
            }
            return fail(channel_error(state_->closed ? ChannelErrc::closed : ChannelErrc::empty));
        }
        boost::asio::awaitable<RecvResult<T>> async_recv() {
            auto lot = std::shared_ptr<detail::ParkingLot>(state_, &state_->readable);
            co_return co_await detail::retry_async(
                std::move(lot), [this] { return try_recv(); }, [this] { return ready(); });
        }

    private:
        friend class Broadcast;
        // Counted as subscribed by the caller, under the lock.
        Subscriber(std::shared_ptr<State> state, std::uint64_t next)
            : state_(std::move(state)), next_(next) {}

        void leave() noexcept {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            --state_->subscribers;
        }

        bool ready() const { return next_ < state_->next_seq || state_->closed; }

        RecvResult<T> wait(detail::Deadline deadline) {
            return detail::retry_blocking(
                state_->mutex, state_->readable, [this] { return try_recv(); },
                [this] { return ready(); }, deadline);
        }

        std::shared_ptr<State> state_;
        std::uint64_t next_;  // sequence number of the next message this subscriber takes
    };

    Subscriber subscribe() const {
        std::lock_guard lock(state_->mutex);
        ++state_->subscribers;
        return Subscriber(state_, state_->next_seq);
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace orvane
