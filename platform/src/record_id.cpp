#include "platform/record_id.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace orvane {

namespace {

std::int64_t system_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void sleep_one_ms() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

IdGenerator::IdGenerator() : IdGenerator(system_clock_ms, sleep_one_ms) {}

IdGenerator::IdGenerator(Clock clock, Wait wait) : clock_(std::move(clock)), wait_(std::move(wait)) {}

std::int64_t IdGenerator::tick() const { return clock_() - base_time_ms; }

std::int64_t IdGenerator::compose(std::int64_t tick, int sequence) const {
    return (tick << (worker_bits + sequence_bits)) | (worker_id << sequence_bits) | sequence;
}

std::int64_t IdGenerator::next() {
    for (;;) {
        if (const auto id = try_next()) return *id;
        wait_();
    }
}

std::optional<std::int64_t> IdGenerator::try_next() {
    const std::int64_t now = tick();
    if (ticks_ahead_ > 0) {
        if (now <= last_tick_) return next_ahead();
        ticks_ahead_ = 0;
    }
    if (now < last_tick_) return next_backwards();
    backwards_ = false;
    if (now > last_tick_) {
        last_tick_ = now;
        sequence_ = lowest_sequence;
        return compose(last_tick_, sequence_);
    }
    return next_ahead();
}

// Same tick as the last id, or inside a run ahead of the clock (`now` is not past the last
// tick). At the end of the longest run the clock has to catch up first.
std::optional<std::int64_t> IdGenerator::next_ahead() {
    if (sequence_ < highest_sequence) return compose(last_tick_, ++sequence_);
    if (ticks_ahead_ >= most_ticks_ahead) return std::nullopt;
    ++last_tick_;
    ++ticks_ahead_;
    sequence_ = lowest_sequence;
    return compose(last_tick_, sequence_);
}

// Sequences 1..4 are kept for these, so they never meet an ordinary id.
std::int64_t IdGenerator::next_backwards() {
    if (!backwards_) {
        backwards_ = true;
        backwards_sequence_ = backwards_sequence_ % (lowest_sequence - 1) + 1;
        backwards_tick_ = last_tick_;
    }
    return compose(--backwards_tick_, backwards_sequence_);
}

std::int64_t next_id() {
    static std::mutex mutex;
    static IdGenerator generator;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (const auto id = generator.try_next()) return *id;
        }
        sleep_one_ms();
    }
}

std::int64_t next_display_id() {
    static std::atomic<std::int64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace orvane
