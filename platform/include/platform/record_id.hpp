#pragma once
#include <cstdint>
#include <functional>
#include <optional>

namespace orvane {

// A new process-wide record id (time tick << 12 | worker 1 << 6 | sequence). Records, tabs and
// remote-watch records take their ids from here. Thread-safe; never fails. May wait briefly
// when far more ids are asked for than the clock gives milliseconds; it never waits holding
// the generator's lock, so one such caller does not hold up the others longer than it must.
std::int64_t next_id();

// A new display-item id: distinct and increasing within the process, never 0. Display items
// are never stored, so their ids need no clock: a lock-free counter, cheap on every thread.
std::int64_t next_display_id();

// The generator behind next_id(). Tests give it their own clock; everyone else uses next_id().
class IdGenerator {
public:
    // Milliseconds since the Unix epoch, UTC.
    using Clock = std::function<std::int64_t()>;
    // Waits about one millisecond.
    using Wait = std::function<void()>;

    static constexpr std::int64_t base_time_ms = 1582136402000;
    static constexpr std::int64_t worker_id = 1;
    static constexpr int worker_bits = 6;
    static constexpr int sequence_bits = 6;
    static constexpr int lowest_sequence = 5;
    static constexpr int highest_sequence = (1 << sequence_bits) - 1;
    static constexpr int most_ticks_ahead = 2000;

    IdGenerator();  // the system clock and real 1 ms sleeps
    IdGenerator(Clock clock, Wait wait);

    // Not synchronised: next_id() serialises its callers. `next` waits (the Wait) until an id
    // can be given; `try_next` gives nothing instead of waiting, and the caller waits itself.
    std::int64_t next();
    std::optional<std::int64_t> try_next();

private:
    std::int64_t tick() const;
    std::int64_t compose(std::int64_t tick, int sequence) const;
    std::optional<std::int64_t> next_ahead();
    std::int64_t next_backwards();

    Clock clock_;
    Wait wait_;
    std::int64_t last_tick_ = 0;   // highest tick taken by an ordinary id
    int sequence_ = 0;             // sequence of the last ordinary id
    int ticks_ahead_ = 0;          // ticks taken ahead of the clock in the current run; 0: none
    bool backwards_ = false;       // the clock is below last_tick_ (an episode is going on)
    int backwards_sequence_ = 0;   // sequence of the current or last episode, 1..4
    std::int64_t backwards_tick_ = 0;
};

}  // namespace orvane
