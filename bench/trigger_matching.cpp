// Received lines per second through the trigger matching of one chunk, with 1, 100 and 1000
// enabled triggers (plain and extended patterns mixed, a few collecting captures), before and
// after decoding; "per_line" is the matching cost of one line, "allocs_per_line" the heap
// allocations it makes. The decoded chunk that no trigger matches should allocate nothing.
// BM_*NeverMatched: 1000 triggers like most players write them, which no line matches, without
// an anchor (/0) and with one (/1); the unanchored ones should cost at most twice the anchored.
#include "dov_azu_support/script_runner/script_runner.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

std::atomic<std::size_t> allocations{0};

namespace {

using namespace dov;

constexpr int lines_per_chunk = 32;

// Colour sequences only in the raw form: decoding takes them out. The unmatched chunk keeps the
// two kinds of line no trigger matches.
std::vector<std::string> chunk_lines(bool raw, bool unmatched = false) {
    const std::string green = raw ? "\x1b[1;32m" : "", yellow = raw ? "\x1b[33m" : "",
                      reset = raw ? "\x1b[0m" : "";
    std::vector<std::string> lines;
    for (int n = 0; n < lines_per_chunk; ++n) {
        switch (unmatched ? 1 + 2 * (n % 2) : n % 4) {
            case 0: lines.push_back(green + "【闲聊】张三(zhang)：" + reset + " 有人去扬州吗？" + std::to_string(n) + "\r\n"); break;
            case 1: lines.push_back("你向北走去。这里是一条青石小路，两旁种满了柳树。\r\n"); break;
            case 2: lines.push_back(yellow + "HP: 1234/1500  MP: 321/400  EXP: 987654" + reset + "\r\n"); break;
            default: lines.push_back("A small rabbit hops along the path to the north " + std::to_string(n) + ".\r\n");
        }
    }
    return lines;
}

// Patterns that look like real ones; every tenth collects captures, every third is extended.
db::TriggerExpressionEntity expression(int n) {
    static const char* const plain[] = {
        R"(^【闲聊】(\S+)\((\w+)\)：.*%d)", R"(HP: (\d+)/(\d+).*EXP: %d\b)",
        R"(你向(东|南|西|北)走去.*%d)", R"(^A (\w+) (\w+) hops along the path to the %d)"};
    static const char* const extended[] = {R"((?<=HP: )(\d+)(?=/%d))", R"((\w+)\s+\1 %d)",
                                           R"(^(?!你向北).*小路%d)"};
    char text[160];
    const bool is_extended = n % 3 == 0;
    std::snprintf(text, sizeof text, is_extended ? extended[n % 3] : plain[n % 4], n);
    db::TriggerExpressionEntity e;
    e.expr = text;
    e.enable = 1;
    e.enhanced = std::uint8_t(is_extended ? 1 : 0);
    e.require_captures = std::uint8_t(n % 10 == 0);
    return e;
}

db::TriggerExpressionEntity never_matched(int n, bool anchored) {
    db::TriggerExpressionEntity e;
    e.expr = (anchored ? "^Zzq" : "Zzq") + std::to_string(n) + " (.*) marks the spot (.*)";
    e.enable = 1;
    return e;
}

template <class Expression>
ScriptRunner runner_with(int triggers, bool after_decoded, Expression expression) {
    auto runner = prepare_runner_handles();
    db::TriggerSetItem set;
    set.set = db::new_trigger_set(0, "bench", 0, std::nullopt, 1);
    set.set_name = "bench";
    for (int n = 0; n < triggers; ++n) {
        db::TriggerItem item;
        item.name = "t" + std::to_string(n);
        auto& info = item.info.emplace();
        info.enable = 1;
        info.after_decoded = std::uint8_t(after_decoded);
        info.action = "echo(1)";
        item.expressions = {expression(n)};
        item.changed = true;
        set.triggers.push_back(std::move(item));
    }
    runner.package->package.trigger_sets.push_back(std::move(set));
    compile_trigger_package(runner);
    return runner;
}

ScriptRunner runner_with(int triggers, bool after_decoded) { return runner_with(triggers, after_decoded, expression); }

ScriptRunner never_matched_runner(benchmark::State& state, bool after_decoded) {
    const bool anchored = state.range(0) != 0;
    return runner_with(1000, after_decoded, [&](int n) { return never_matched(n, anchored); });
}

void report(benchmark::State& state, std::size_t allocations_before) {
    const double lines = double(state.iterations()) * lines_per_chunk;
    state.counters["allocs_per_line"] = double(allocations.load() - allocations_before) / lines;
    state.counters["lines"] = benchmark::Counter(lines, benchmark::Counter::kIsRate);
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void raw_chunk(benchmark::State& state, const ScriptRunner& runner) {
    std::string chunk;
    for (const auto& line : chunk_lines(true)) chunk += line;
    RawMatcher matcher;
    benchmark::DoNotOptimize(matcher.match(*runner.trigger_package.raw_triggers, chunk));
    const auto before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(matcher.match(*runner.trigger_package.raw_triggers, chunk));
    report(state, before);
}

void decoded_chunk(benchmark::State& state, const ScriptRunner& runner, bool unmatched) {
    std::vector<vistra::DisplayPacket> packets;
    for (const auto& line : chunk_lines(false, unmatched)) packets.push_back(vistra::data_packet(vistra::new_text_item(line)));
    DecodedMatcher matcher;
    benchmark::DoNotOptimize(matcher.match(*runner.trigger_package.decoded_triggers, packets));
    const auto before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(matcher.match(*runner.trigger_package.decoded_triggers, packets));
    report(state, before);
}

void BM_RawChunk(benchmark::State& state) { raw_chunk(state, runner_with(int(state.range(0)), false)); }
void BM_DecodedChunk(benchmark::State& state) { decoded_chunk(state, runner_with(int(state.range(0)), true), false); }
void BM_DecodedUnmatchedChunk(benchmark::State& state) {
    decoded_chunk(state, runner_with(int(state.range(0)), true), true);
}
void BM_RawNeverMatched(benchmark::State& state) { raw_chunk(state, never_matched_runner(state, false)); }
void BM_DecodedNeverMatched(benchmark::State& state) { decoded_chunk(state, never_matched_runner(state, true), false); }

BENCHMARK(BM_RawChunk)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_DecodedChunk)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();
BENCHMARK(BM_DecodedUnmatchedChunk)->Arg(1)->Arg(1000)->UseRealTime();
BENCHMARK(BM_RawNeverMatched)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_DecodedNeverMatched)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Counts every allocation of the process; the benchmark reads the count around its loop.
// g++ takes the free of a pointer from operator new for a mismatch once it inlines these:
// a false report, as this operator new is malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
