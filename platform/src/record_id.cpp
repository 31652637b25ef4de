#include "platform/record_id.hpp"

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
    const std::int64_t now = tick();
    if (ticks_ahead_ > 0) {
        if (now <= last_tick_) return next_ahead(now);
        ticks_ahead_ = 0;
    }
    if (now < last_tick_) return next_backwards();
    backwards_ = false;
    if (now > last_tick_) {
        last_tick_ = now;
        sequence_ = lowest_sequence;
        return compose(last_tick_, sequence_);
    }
    return next_ahead(now);
}

// Same tick as the last id, or inside a run ahead of the clock.
std::int64_t IdGenerator::next_ahead(std::int64_t now) {
    if (sequence_ < highest_sequence) return compose(last_tick_, ++sequence_);
    if (ticks_ahead_ >= most_ticks_ahead) {
        while (now <= last_tick_) {
            wait_();
            now = tick();
        }
        ticks_ahead_ = 0;
        last_tick_ = now;
    } else {
        ++last_tick_;
        ++ticks_ahead_;
    }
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
    std::lock_guard lock(mutex);
    return generator.next();
}

}  // namespace orvane
