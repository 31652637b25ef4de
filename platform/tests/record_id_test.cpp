#include "platform/record_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

using orvane::IdGenerator;

namespace {

constexpr std::int64_t start_tick = 100'000;

// A clock that moves only when told to; each 1 ms wait moves it by one.
struct FakeClock {
    std::int64_t now_ms = IdGenerator::base_time_ms + start_tick;
    int waits = 0;
    IdGenerator generator{[this] { return now_ms; }, [this] { ++waits, ++now_ms; }};

    std::int64_t tick() const { return now_ms - IdGenerator::base_time_ms; }
};

std::int64_t id_of(std::int64_t tick, int sequence) { return tick * 4096 + 64 + sequence; }

TEST(RecordId, FillsOneMillisecondThenTakesTheNextAhead) {
    FakeClock clock;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 60; ++i) ids.push_back(clock.generator.next());
    EXPECT_EQ(ids[0], id_of(start_tick, 5));
    EXPECT_EQ(ids[58], id_of(start_tick, 63));
    EXPECT_EQ(ids[59], id_of(start_tick + 1, 5));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());

    // The run ahead ends once the clock has passed the tick taken.
    clock.now_ms += 3;
    EXPECT_EQ(clock.generator.next(), id_of(start_tick + 3, 5));
    EXPECT_EQ(clock.waits, 0);
}

TEST(RecordId, WaitsAfterTwoThousandTicksAhead) {
    FakeClock clock;
    std::int64_t last = 0;
    const int ahead_capacity = 59 * (1 + IdGenerator::most_ticks_ahead);
    for (int i = 0; i < ahead_capacity; ++i) {
        const std::int64_t id = clock.generator.next();
        ASSERT_GT(id, last);
        last = id;
    }
    EXPECT_EQ(last, id_of(start_tick + 2000, 63));
    EXPECT_EQ(clock.waits, 0);

    // Without waiting itself it gives nothing until the clock has caught up.
    EXPECT_FALSE(clock.generator.try_next().has_value());
    clock.now_ms += 2000;
    EXPECT_FALSE(clock.generator.try_next().has_value());
    EXPECT_EQ(clock.waits, 0);

    EXPECT_EQ(clock.generator.next(), id_of(start_tick + 2001, 5));
    EXPECT_EQ(clock.waits, 1);
    EXPECT_EQ(clock.generator.next(), id_of(start_tick + 2001, 6));
}

TEST(RecordId, ClockSetBackCountsDownWithAnEpisodeSequence) {
    FakeClock clock;
    std::set<std::int64_t> given;
    auto take = [&] {
        const std::int64_t id = clock.generator.next();
        EXPECT_TRUE(given.insert(id).second) << id;
        return id;
    };
    for (int episode = 1; episode <= 5; ++episode) {
        for (int i = 0; i < 30; ++i) take();
        const std::int64_t last_tick = clock.tick();
        clock.now_ms -= 1000;
        const int expected_sequence = (episode - 1) % 4 + 1;
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(take(), id_of(last_tick - i, expected_sequence));
        clock.now_ms += 1000;  // no longer below the tick in use: the episode is over
        EXPECT_EQ(take(), id_of(last_tick, 5 + 30)) << "episode " << episode;
        clock.now_ms += 10;
    }
    EXPECT_EQ(clock.waits, 0);
}

TEST(RecordId, ProcessGeneratorGivesDistinctIdsAcrossThreads) {
    constexpr int threads = 4, per_thread = 5000;
    std::vector<std::vector<std::int64_t>> ids(threads);
    std::vector<std::thread> workers;
    for (auto& mine : ids)
        workers.emplace_back([&mine] {
            for (int i = 0; i < per_thread; ++i) mine.push_back(orvane::next_id());
        });
    for (auto& worker : workers) worker.join();
    std::set<std::int64_t> all;
    for (const auto& mine : ids) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        for (std::int64_t id : mine) {
            EXPECT_GT(id, 0);
            EXPECT_EQ((id >> 6) & 63, 1);
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), std::size_t{threads * per_thread});
}

TEST(DisplayId, DistinctAndIncreasingOnEveryThread) {
    constexpr int threads = 4, per_thread = 100'000;
    std::vector<std::vector<std::int64_t>> ids(threads);
    std::vector<std::thread> workers;
    for (auto& mine : ids)
        workers.emplace_back([&mine] {
            mine.reserve(per_thread);
            for (int i = 0; i < per_thread; ++i) mine.push_back(orvane::next_display_id());
        });
    for (auto& worker : workers) worker.join();
    std::set<std::int64_t> all;
    for (const auto& mine : ids) {
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
        EXPECT_GT(mine.front(), 0);
        all.insert(mine.begin(), mine.end());
    }
    EXPECT_EQ(all.size(), std::size_t{threads * per_thread});
    EXPECT_GT(orvane::next_display_id(), *all.rbegin());
}

}  // namespace
