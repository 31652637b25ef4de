#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "support/runner_fixture.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;
using db::TriggerExpressionEntity;

using testing::patience;

TriggerExpressionEntity expr(std::string pattern, bool captures = false) {
    TriggerExpressionEntity e;
    e.expr = std::move(pattern);
    e.enable = 1;
    e.require_captures = std::uint8_t(captures);
    return e;
}

TriggerExpressionEntity off(std::string pattern) {
    auto e = expr(std::move(pattern));
    e.enable = 0;
    return e;
}

struct TriggerSpec {
    std::string name;
    std::vector<TriggerExpressionEntity> expressions;
    std::string action;
    std::string fail_action = "";
    std::uint8_t combine = 0;
    bool after_decoded = false;
    std::uint8_t enable = 1;
};

db::TriggerItem trigger_item(TriggerSpec spec) {
    db::TriggerItem item;
    item.name = spec.name;
    auto& info = item.info.emplace();
    info.trg_name = spec.name;
    info.result_combine_type = spec.combine;
    info.enable = spec.enable;
    info.after_decoded = std::uint8_t(spec.after_decoded);
    info.action = spec.action;
    info.fail_action = spec.fail_action;
    item.expressions = std::move(spec.expressions);
    item.changed = true;
    return item;
}

db::TriggerSetItem trigger_set(std::string name, std::uint8_t order, std::vector<TriggerSpec> triggers,
                               std::uint8_t enable = 1) {
    db::TriggerSetItem set;
    set.set = db::new_trigger_set(0, name, order, std::nullopt, enable);
    set.set_name = std::move(name);
    set.set_order = order;
    for (auto& spec : triggers) set.triggers.push_back(trigger_item(std::move(spec)));
    return set;
}

vistra::DisplayPacket piece(std::string text, bool bold = false) {
    auto item = vistra::new_text_item(std::move(text));
    item.bold = bold;
    return vistra::data_packet(std::move(item));
}

class TriggerRunnerTest : public testing::RunnerTest {
protected:
    TriggerRunnerTest() : RunnerTest(41) {}

    std::int32_t install(std::vector<db::TriggerSetItem> sets) {
        {
            std::unique_lock lock(package->mutex);
            package->package.trigger_sets = std::move(sets);
        }
        return compile_trigger_package(*runner);
    }

    void receive(std::string_view chunk) { send_to_trigger_match_worker(*runner, chunk); }

    // The next `count` texts, then whatever the main machine shows after a marker job: the
    // machine runs jobs in order, so nothing queued before the marker is missed.
    std::vector<std::string> texts(std::size_t count) {
        std::vector<std::string> out;
        while (out.size() < count) out.push_back(next_text());
        EXPECT_TRUE(runner->script_jobs.send({"test/marker", "echo('marker')", std::nullopt}));
        for (auto text = next_text(); text != "marker"; text = next_text()) out.push_back(text);
        return out;
    }

    std::string next_notice() {
        return next<std::string>([](UiMessage& m) -> std::optional<std::string> {
            if (auto* notice = std::get_if<ui::ShowServiceNotice>(&m)) return notice->text;
            return std::nullopt;
        });
    }

    std::vector<std::string> keys(const SharedTriggerMap& map) {
        std::shared_lock lock(map->mutex);
        std::vector<std::string> out;
        for (const auto& [key, trigger] : map->triggers) out.push_back(key);
        return out;
    }
};

TEST_F(TriggerRunnerTest, RawPhaseMatchesTheTextWithoutItsColourSequences) {
    install({trigger_set("s", 0, {{"t", {expr("^hello$")}, "echo('hit')", "echo('miss')"}})});
    receive("\x1b[1;31mhello\x1b[0m");
    EXPECT_EQ(texts(1), std::vector<std::string>{"hit"});
}

TEST_F(TriggerRunnerTest, CapturesHoldEveryMatchWithItsGroups) {
    install({trigger_set("s", 0, {{"t",
                                   {expr(R"((\d+) (\w+)( x)?)", true), expr("ab"), off("zz")},
                                   R"(local c = ... echo(#c .. ":" .. table.concat(c[1], ",") .. ":" .. #c[2] .. #c[3]))"}})});
    receive("12 ab 34 cd\n");
    EXPECT_EQ(texts(1), std::vector<std::string>{"3:12 ab,12,ab,,34 cd,34,cd,:00"});
}

TEST_F(TriggerRunnerTest, MergeRulesDecideBetweenActionAndFailureAction) {
    struct Case {
        std::uint8_t combine;
        std::vector<TriggerExpressionEntity> expressions;
        std::string outcome;  // "" when the trigger is not evaluated at all
    };
    const auto yes = [] { return expr("abc"); };
    const auto no = [] { return expr("xyz"); };
    const auto skipped = [] { return off("abc"); };
    const Case cases[] = {
        {0, {skipped(), yes()}, "ok"},
        {0, {yes(), no()}, "fail"},
        {0, {skipped(), skipped()}, ""},
        {1, {no(), yes()}, "ok"},
        {1, {no(), skipped()}, "fail"},
        {2, {yes(), yes()}, "fail"},
        {2, {yes(), no()}, "ok"},
        {3, {skipped(), no()}, "ok"},
        {3, {no(), yes()}, "fail"},
        {7, {yes(), no()}, "fail"},  // unknown rules merge as 0
    };
    std::vector<TriggerSpec> specs;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto n = std::to_string(i);
        specs.push_back({"t" + n, cases[i].expressions, "echo('" + n + " ok')", "echo('" + n + " fail')",
                         cases[i].combine});
        if (!cases[i].outcome.empty()) expected.push_back(n + " " + cases[i].outcome);
    }
    install({trigger_set("s", 0, std::move(specs))});
    receive("abc\n");
    auto shown = texts(expected.size());
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

TEST_F(TriggerRunnerTest, AbortedCaptureKeepsEarlierMatchesAndIsLoggedAfterDecodingOnly) {
    auto catastrophic = expr("ok|(a+)+$", true);
    catastrophic.enhanced = 1;
    const std::string action = "local c = ... echo(table.concat(c[1], ','))";
    install({trigger_set("s", 0, {{"raw", {catastrophic}, action},
                                  {"decoded", {catastrophic}, action, "", 0, true}})});
    const auto logger = orvane::log::get("dov_azu_support::script_runner");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(caught);
    const std::string text = "ok ok " + std::string(40, 'a') + "b";
    receive(text);
    std::vector<vistra::DisplayPacket> pieces;
    pieces.push_back(piece(text));
    send_to_decoded_trigger_worker(*runner, pieces);
    const auto shown = texts(2);
    logger->sinks().pop_back();
    EXPECT_EQ(shown, (std::vector<std::string>{"ok,,ok,", "ok,,ok,"}));
    std::vector<std::string> errors;
    for (const auto& record : caught->last_raw())
        if (record.level == spdlog::level::err) errors.emplace_back(record.payload.data(), record.payload.size());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("捕获出错！") && errors[0].size() > std::string("捕获出错！").size())
        << errors[0];
}

TEST_F(TriggerRunnerTest, LineSplitOverTwoChunksMatchesAsOneLine) {
    install({trigger_set("s", 0, {{"line", {expr("^You see a gold coin\\.$")}, "echo('line')"},
                                  {"prompt", {expr("^HP> $")}, "echo('prompt')"}})});
    receive("You see a go");
    receive("ld coin.\n");
    EXPECT_EQ(texts(1), std::vector<std::string>{"line"});
    // With nothing after it, an unended prompt is matched alone.
    receive("HP> ");
    EXPECT_EQ(texts(1), std::vector<std::string>{"prompt"});
}

// A compile beside the receive path: the text that arrives before any trigger is compiled is
// kept, then matched in order by the triggers the compile gives.
TEST_F(TriggerRunnerTest, TextThatArrivesWhileTheTriggersCompileIsMatchedOnceTheyAre) {
    hold_matching_for_compile(*runner);
    receive("first gold\n");
    send_to_decoded_trigger_worker(*runner, {piece("second gold\n")});
    receive("third gold\n");
    install({trigger_set("s", 0, {{"a", {expr("^first")}, "echo('first')"},
                                  {"b", {expr("^second")}, "echo('second')", "", 0, true},
                                  {"c", {expr("^third")}, "echo('third')"}})});
    release_matching(*runner);
    const auto shown = texts(3);
    const auto at = [&](const char* text) { return std::find(shown.begin(), shown.end(), text) - shown.begin(); };
    EXPECT_LT(at("first"), at("third"));
    EXPECT_LT(at("second"), std::ptrdiff_t(shown.size()));
    EXPECT_LT(at("third"), std::ptrdiff_t(shown.size()));
}

// Each text a script shows, with the display batch it waits for.
using Followed = std::vector<std::pair<std::string, std::uint64_t>>;

Followed followed_texts(std::uint64_t tab, UiMessage& message) {
    const std::vector<vistra::DisplayPacket>* packets = nullptr;
    std::uint64_t follows = 0;
    if (const auto* items = std::get_if<ui::DisplayItems>(&message); items && items->tab_id == tab) {
        packets = &items->packets;
        follows = items->follows_batch;
    } else if (const auto* output = std::get_if<ui::DisplayCommandOutput>(&message); output && output->tab_id == tab) {
        packets = &output->packets;
        follows = output->follows_batch;
    }
    Followed texts;
    if (packets)
        for (const auto& packet : *packets)
            if (const auto* data = std::get_if<vistra::packet::Data>(&packet)) texts.emplace_back(data->item->text, follows);
    return texts;
}

// What a trigger's script shows, by every way it can show it, waits for the display batch that
// holds the end of the matched text; a script no text fired waits for none.
TEST_F(TriggerRunnerTest, ScriptOutputFollowsTheBatchThatEndsTheMatchedText) {
    install({trigger_set("s", 0, {{"line", {expr("^You see a gold coin\\.$")},
                                   "echo('echo') echo_async('echo_async') debug('debug') cmd('/echo cmd') "
                                   "triggers('s', true) error('boom')"},
                                  {"prompt", {expr("^HP> $")}, "echo('prompt')"},
                                  {"decoded", {expr("^a long line$")}, "echo('decoded')", "", 0, true}})});
    send_to_trigger_match_worker(*runner, "You see a go", {}, 5);
    send_to_trigger_match_worker(*runner, "ld coin.\n", {}, 6);
    send_to_trigger_match_worker(*runner, "HP> ", {}, 7);
    std::vector<vistra::DisplayPacket> head, tail;
    head.push_back(piece("a long "));
    tail.push_back(piece("line\n"));
    send_to_decoded_trigger_worker(*runner, head, {}, 8);
    send_to_decoded_trigger_worker(*runner, tail, {}, 9);
    const auto next_shown = [&] {
        return next<Followed>([&](UiMessage& m) -> std::optional<Followed> {
            auto texts = followed_texts(tab, m);
            return texts.empty() ? std::nullopt : std::optional(std::move(texts));
        });
    };
    Followed shown;
    while (shown.size() < 8) {
        const auto more = next_shown();
        if (more.empty()) break;
        shown.insert(shown.end(), more.begin(), more.end());
    }
    std::map<std::string, std::uint64_t> by_text;
    for (auto [text, follows] : shown) {
        if (text.ends_with(" - debug")) text = "debug";
        if (text.find("函数已经作废") != std::string::npos) text = "deprecated";
        if (text.find("boom") != std::string::npos) text = "failure";
        by_text.emplace(text, follows);
    }
    EXPECT_EQ(by_text, (std::map<std::string, std::uint64_t>{{"echo", 6}, {"echo_async", 6}, {"debug", 6},
                                                              {"cmd", 6}, {"deprecated", 6}, {"failure", 6},
                                                              {"prompt", 7}, {"decoded", 9}}));
    ASSERT_TRUE(runner->script_jobs.send({"test/untriggered", "echo('untriggered')", std::nullopt}));
    EXPECT_EQ(next_shown(), (Followed{{"untriggered", 0}}));
}

// The ended lines of a chunk are matched at once and their output follows that chunk's batch,
// while its unended last line waits for the chunk that ends it. A chunk's jobs go out in the
// order of its lines, not of their triggers' keys.
TEST_F(TriggerRunnerTest, JobsFollowTheBatchThatEndsTheirLineInTheOrderOfTheLines) {
    for (const bool after_decoded : {false, true}) {
        SCOPED_TRACE(after_decoded ? "after decoding" : "before decoding");
        install({trigger_set("s", 0, {{"bee", {expr("bee")}, "echo('bee')", "", 0, after_decoded},
                                      {"ant", {expr("ant")}, "echo('ant')", "", 0, after_decoded},
                                      {"wasp", {expr("wasp")}, "echo('wasp')", "", 0, after_decoded}})});
        if (after_decoded) {
            send_to_decoded_trigger_worker(*runner, {piece("an ant\n"), piece("a bee\n"), piece("a wa")}, {}, 5);
            send_to_decoded_trigger_worker(*runner, {piece("sp\n")}, {}, 6);
        } else {
            send_to_trigger_match_worker(*runner, "an ant\na bee\na wa", {}, 5);
            send_to_trigger_match_worker(*runner, "sp\n", {}, 6);
        }
        Followed shown;
        while (shown.size() < 3) {
            auto more = next<Followed>([&](UiMessage& m) -> std::optional<Followed> {
                auto texts = followed_texts(tab, m);
                return texts.empty() ? std::nullopt : std::optional(std::move(texts));
            });
            if (more.empty()) break;
            shown.insert(shown.end(), more.begin(), more.end());
        }
        EXPECT_EQ(shown, (Followed{{"ant", 5}, {"bee", 5}, {"wasp", 6}}));
    }
}

// One read of plain text is one piece after decoding. Its jobs, of either phase and of both, go
// out in the order of the lines they matched, a raw job first on the same line, and none of a
// later read overtakes them even while the worker after decoding is behind.
TEST_F(TriggerRunnerTest, JobsOfBothPhasesGoOutInTheOrderOfTheirLinesReadAfterRead) {
    struct Case {
        const char* name;
        bool raw, decoded;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"before decoding", true, false, {"raw 010", "raw 050", "raw 090", "raw 120"}},
        {"after decoding", false, true, {"decoded 010", "decoded 050", "decoded 090", "decoded 120"}},
        {"both", true, true,
         {"raw 010", "decoded 010", "raw 050", "decoded 050", "raw 090", "decoded 090", "raw 120", "decoded 120"}},
    };
    const auto lines = [](int first) {
        std::string text;
        for (int n = first; n < first + 100; ++n) {
            char line[16];
            std::snprintf(line, sizeof line, "Line %03d\n", n);
            text += line;
        }
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keyed by their place in the set: in the reverse order of the lines they match.
        std::vector<TriggerSpec> specs;
        for (const std::string line : {"120", "090", "050", "010"}) {
            const auto pattern = "(?m)^Line " + line + "$";
            if (c.raw) specs.push_back({"r" + line, {expr(pattern)}, "echo('raw " + line + "')"});
            if (c.decoded) specs.push_back({"d" + line, {expr(pattern)}, "echo('decoded " + line + "')", "", 0, true});
        }
        install({trigger_set("s", 0, std::move(specs))});
        std::unique_lock behind(runner->trigger_package.decoded_triggers->mutex);
        std::vector<std::weak_ptr<void>> raw_units;
        for (const std::uint64_t batch : {5, 6}) {
            const auto text = lines(batch == 5 ? 0 : 100);
            auto raw_credit = std::make_shared<int>(0);
            raw_units.push_back(raw_credit);
            send_to_trigger_match_worker(*runner, text, std::move(raw_credit), batch);
            send_to_decoded_trigger_worker(*runner, {piece(text)}, {}, batch);
        }
        ASSERT_TRUE(eventually([&] {
            return std::all_of(raw_units.begin(), raw_units.end(), [](const auto& unit) { return unit.expired(); });
        }));
        behind.unlock();
        EXPECT_EQ(texts(c.shown.size()), c.shown);
    }
}

TEST_F(TriggerRunnerTest, DecodedPhaseMatchesPiecesWithTheirStyles) {
    auto bold = expr("gold");
    bold.effects = db::effect_strong;
    bold.strong = 1;
    install({trigger_set("s", 0, {{"bold", {bold}, "echo('bold')",
                                   "echo('not bold')", 0, true},
                                  {"split", {expr("^a long line$")}, "echo('joined')", "", 0, true}})});
    std::vector<vistra::DisplayPacket> plain;
    plain.push_back(piece("gold "));
    plain.push_back(vistra::packet::EraseLine{});
    plain.push_back(piece("more gold\n"));
    send_to_decoded_trigger_worker(*runner, plain);
    // Pieces that fail each give no failure action of their own: one per chunk.
    EXPECT_EQ(texts(1), std::vector<std::string>{"not bold"});

    std::vector<vistra::DisplayPacket> styled;
    styled.push_back(piece("gold\n", true));
    send_to_decoded_trigger_worker(*runner, styled);
    EXPECT_EQ(texts(1), std::vector<std::string>{"bold"});

    std::vector<vistra::DisplayPacket> controls{vistra::packet::EraseLine{}};
    send_to_decoded_trigger_worker(*runner, controls);
    std::vector<vistra::DisplayPacket> head, tail;
    head.push_back(piece("a long "));
    tail.push_back(piece("line\n"));
    send_to_decoded_trigger_worker(*runner, head);
    send_to_decoded_trigger_worker(*runner, tail);
    auto shown = texts(2);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"joined", "not bold"}));
}

// A line left unended is joined with the unit that ends it only where the display would show
// one run of text: the piece cut at its last line end keeps its look, and a look of its own or a
// control packet between them keeps the pieces apart. The units follow one another through the
// same worker, so nothing of an earlier one shows in a later one.
TEST_F(TriggerRunnerTest, HeldLineJoinsTheNextUnitOnlyAsOneRunOfText) {
    install({trigger_set("s", 0, {{"wasp", {expr("wa.*", true)}, "local c = ... echo(c[1][1])", "", 0, true}})});
    struct Case {
        const char* name;
        std::vector<vistra::DisplayPacket> held, next;
        const char* shown;
    };
    const auto packets = [](auto... p) { return std::vector<vistra::DisplayPacket>{std::move(p)...}; };
    const Case cases[] = {
        {"cut after a line end", packets(piece("an ant\na wa")), packets(piece("sp\n")), "wasp"},
        {"cut keeps its look", packets(piece("an ant\na wa", true)), packets(piece("sp\n", true)), "wasp"},
        {"another look", packets(piece("a wa", true)), packets(piece("sp\n")), "wa"},
        {"control before the rest", packets(piece("a wa")), packets(vistra::packet::EraseLine{}, piece("sp\n")), "wa"},
        {"control after the held line", packets(piece("a wa"), vistra::packet::EraseLine{}), packets(piece("sp\n")),
         "wa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send_to_decoded_trigger_worker(*runner, c.held);
        send_to_decoded_trigger_worker(*runner, c.next);
        EXPECT_EQ(texts(1), std::vector<std::string>{c.shown});
    }
}

TEST_F(TriggerRunnerTest, SizeConditionComparesTheHeadingsSizeCode) {
    auto h1 = expr("title");
    h1.effects = db::effect_size;
    h1.size = 7;
    install({trigger_set("s", 0, {{"h1", {h1}, "echo('h1')", "echo('not h1')", 0, true}})});
    for (const auto& [code, shown] : {std::pair{std::uint8_t{7}, "h1"}, {std::uint8_t{0}, "not h1"},
                                      {std::uint8_t{6}, "not h1"}}) {
        auto item = vistra::new_text_item("title\n");
        item.relative_size = code;
        std::vector<vistra::DisplayPacket> packets;
        packets.push_back(vistra::data_packet(std::move(item)));
        send_to_decoded_trigger_worker(*runner, packets);
        EXPECT_EQ(texts(1), std::vector<std::string>{shown}) << int(code);
    }
}

// Triggers whose expressions open with anchored text are looked up by it; every merge rule
// still gives what trying each trigger on each piece gives.
TEST_F(TriggerRunnerTest, AnchoredTriggersActOnThePiecesThatOpenWithTheirText) {
    install({trigger_set("s", 0, {{"a", {expr(R"(^HP: (\d+))", true)}, "a", "", 0, true},
                                  {"b", {expr(R"(^tell (\w+))"), expr("^你向")}, "b", "", 1, true},
                                  {"c", {expr("^A ")}, "c", "c fail", 0, true},
                                  {"d", {expr("^HP")}, "d", "", 2, true},
                                  {"e", {expr("^zzzz")}, "e", "e fail", 0, true},
                                  {"f", {expr("^你向"), off("^HP")}, "f", "", 0, true}})});
    std::vector<vistra::DisplayPacket> packets;
    for (const char* text : {"HP: 12/30\n", "你向北走去\n", "A rat\n", "tell bob hi\n", "HPX\n"})
        packets.push_back(piece(text));
    packets.push_back(vistra::packet::EraseLine{});
    const auto jobs = match_decoded_packets(*runner->trigger_package.decoded_triggers, packets);
    std::vector<std::string> scripts;
    for (const auto& job : jobs) scripts.push_back(job.script);
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ(scripts, (std::vector<std::string>{"a", "b", "b", "c", "d", "d", "d", "e fail", "f"}));
    const auto a = std::find_if(jobs.begin(), jobs.end(), [](const ScriptJob& j) { return j.script == "a"; });
    ASSERT_NE(a, jobs.end());
    EXPECT_EQ(a->captures, (std::optional<std::vector<std::vector<std::string>>>{{{"HP: 12", "12"}}}));
}

// A worker's matcher keeps its index between units: every switch, recompile and phase move
// must show in the next unit it matches.
TEST_F(TriggerRunnerTest, ReusedMatcherSeesEveryChangeOfItsMap) {
    install({trigger_set("s", 0, {{"a", {expr("^HP")}, "a", "", 0, true}, {"b", {expr("^你向")}, "b", "", 0, true}})});
    std::vector<vistra::DisplayPacket> packets;
    for (const char* text : {"HP: 12/30\n", "你向北走去\n"}) packets.push_back(piece(text));
    DecodedMatcher matcher;
    auto scripts = [&] {
        std::vector<std::string> out;
        for (const auto& job : matcher.match(*runner->trigger_package.decoded_triggers, packets)) out.push_back(job.script);
        return out;
    };
    auto edit_b = [&](auto edit) {
        {
            std::unique_lock lock(package->mutex);
            auto& b = package->package.trigger_sets[0].triggers[1];
            edit(b);
            b.changed = true;
        }
        compile_trigger_package(*runner);
    };
    EXPECT_EQ(scripts(), (std::vector<std::string>{"a", "b"}));
    toggle_single_trigger(*runner, "s", "a", false);
    EXPECT_EQ(scripts(), std::vector<std::string>{"b"});
    edit_b([](db::TriggerItem& b) { b.expressions = {expr("^HP")}; });
    EXPECT_EQ(scripts(), std::vector<std::string>{"b"});
    toggle_single_trigger(*runner, "s", "a", true);
    EXPECT_EQ(scripts(), (std::vector<std::string>{"a", "b"}));
    edit_b([](db::TriggerItem& b) { b.info->after_decoded = 0; });
    EXPECT_EQ(scripts(), std::vector<std::string>{"a"});
}

TEST_F(TriggerRunnerTest, HandOffsQueueNothingWhileTheServiceIsOff) {
    install({trigger_set("s", 0, {{"t", {expr("x")}, "echo('x')"}})});
    triggers_on->store(false);
    receive("x\n");
    triggers_on->store(true);
    receive("x x\n");
    EXPECT_EQ(texts(1), std::vector<std::string>{"x"});
}

// Stands for the receive task: a credit from the runner's room for each chunk's bytes, then
// both hand-offs.
boost::asio::awaitable<void> flood(ScriptRunner runner, std::vector<std::string> chunks, std::atomic<std::size_t>& sent) {
    for (const auto& chunk : chunks) {
        auto credit = co_await runner.trigger_room.take(chunk.size());
        send_to_trigger_match_worker(runner, chunk, credit);
        std::vector<vistra::DisplayPacket> packets;
        packets.push_back(piece(chunk));
        send_to_decoded_trigger_worker(runner, packets, std::move(credit));
        ++sent;
    }
}

// Each phase checks that the numbered lines come one after the other and says when it has
// seen the last.
std::string line_counter(const std::string& phase, std::size_t lines) {
    const std::string next = phase + "_next";
    return "local c = ... for i = 2, #c[1], 2 do local n = tonumber(c[1][i]) "
           "if n ~= (" + next + " or 0) then echo('" + phase + " out of order at ' .. n) end " +
           next + " = n + 1 end if " + next + " == " + std::to_string(lines) + " then echo('" + phase +
           " saw all') end";
}

// Numbered lines, `per_chunk` to a chunk, each chunk filled up to `chunk_bytes` with a line no
// trigger matches.
std::vector<std::string> numbered_chunks(std::size_t count, std::size_t per_chunk, std::size_t chunk_bytes) {
    std::vector<std::string> chunks(count);
    for (std::size_t n = 0; n < count * per_chunk; ++n) chunks[n / per_chunk] += "line " + std::to_string(n) + "\n";
    for (auto& chunk : chunks) {
        if (chunk.size() + 1 < chunk_bytes) chunk += std::string(chunk_bytes - chunk.size() - 1, 'x') + "\n";
    }
    return chunks;
}

// A worker that is held up keeps the producer a few reads from it only for a while: then the
// producer goes on however many reads the text comes in, and waits once the bytes waiting for
// the workers reach the bound; every line is still matched in order once the worker goes on.
TEST_F(TriggerRunnerTest, AFloodGoesOnPastAHeldUpWorkerUpToTheByteBoundAndEveryLineIsMatchedInOrder) {
    constexpr std::size_t large = 2 * 1024 * 1024;
    struct Case {
        const char* name;
        std::size_t chunk_count, lines_per_chunk, chunk_bytes;
        std::size_t sent_while_held;  // all of them: the producer never waits
    };
    const std::vector<Case> cases = {
        {"two thousand reads of a line", 2000, 1, 0, 2000},
        // The first in step, the rest within the bound.
        {"reads of 2 MiB", trigger_bytes_waiting / large + 2, 200, large, trigger_bytes_waiting / large + 1},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const Case& test = cases[c];
        SCOPED_TRACE(test.name);
        const std::size_t lines = test.chunk_count * test.lines_per_chunk;
        const std::string raw = "raw" + std::to_string(c), decoded = "decoded" + std::to_string(c);
        const auto numbered = expr(R"((?m)^line (\d+)$)", true);
        install({trigger_set("s", 0, {{"raw", {numbered}, line_counter(raw, lines)},
                                      {"decoded", {numbered}, line_counter(decoded, lines), "", 0, true}})});

        // The worker before decoding takes the first chunk and waits for its map.
        std::unique_lock held_up(runner->trigger_package.raw_triggers->mutex);
        std::atomic<std::size_t> sent{0};
        const auto parked_before = orvane::parked_coroutines();
        runtime.spawn(flood(*runner, numbered_chunks(test.chunk_count, test.lines_per_chunk, test.chunk_bytes), sent));
        ASSERT_TRUE(eventually([&] {
            return sent == test.chunk_count ||
                   (sent >= test.sent_while_held && orvane::parked_coroutines() > parked_before);
        }));
        EXPECT_EQ(sent, test.sent_while_held);

        held_up.unlock();
        auto shown = texts(2);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{decoded + " saw all", raw + " saw all"}));
        EXPECT_EQ(sent, test.chunk_count);
    }
}

// Once the tab's jobs have nowhere to go, the text still waiting for the workers is let go
// unmatched: no failed send is logged for each of its jobs, and every credit comes back.
TEST_F(TriggerRunnerTest, TextWaitingWhenTheJobQueueClosesIsLetGoUnmatched) {
    install({trigger_set("s", 0, {{"raw", {expr("^line")}, "echo('raw')"},
                                  {"decoded", {expr("^line")}, "echo('decoded')", "", 0, true}})});
    const auto logger = orvane::log::get("dov_azu_support::script_runner");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(caught);
    runner->script_jobs.close();
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> all_back{false};
    runtime.spawn([](ScriptRunner runner, std::vector<std::string> chunks, std::atomic<std::size_t>& sent,
                     std::atomic<bool>& all_back) -> boost::asio::awaitable<void> {
        co_await flood(runner, std::move(chunks), sent);
        auto whole_bound = co_await runner.trigger_room.take(trigger_bytes_waiting);
        all_back = true;
    }(*runner, numbered_chunks(500, 1, 0), sent, all_back));
    EXPECT_TRUE(eventually([&] { return all_back.load(); }));
    logger->sinks().pop_back();
    EXPECT_TRUE(caught->last_formatted().empty()) << caught->last_formatted().front();
}

TEST_F(TriggerRunnerTest, FullJobQueueHoldsUpNoCompile) {
    install({trigger_set("s", 0, {{"t", {expr("x")}, "local n = 0"}})});
    ASSERT_TRUE(runner->script_jobs.send({"test/busy", "echo('busy') while true do end", std::nullopt}));
    ASSERT_EQ(next_text(), "busy");
    for (std::size_t i = 0; i < script_job_capacity + 100; ++i) receive("x\n");
    // The worker fills the job queue and waits on it: a probe finds no room (or takes the last).
    ASSERT_TRUE(eventually([&] { return !runner->script_jobs.try_send({"test/probe", "", std::nullopt}).ok(); }));
    auto compiled = std::async(std::launch::async, [&] { return compile_trigger_package(*runner); });
    EXPECT_EQ(compiled.wait_for(patience), std::future_status::ready);
    triggers_on->store(false);  // ends the busy script; the queued jobs are skipped
}

TEST_F(TriggerRunnerTest, CompileCountsAndKeepsFailedExpressions) {
    auto look_ahead_plain = expr("a(?=b)");
    look_ahead_plain.enhanced = 2;
    auto look_ahead_extended = expr("a(?=b)");
    look_ahead_extended.enhanced = 1;
    auto bad = trigger_set("s", 1, {{"t0", {}, ""}, {"t1", {}, ""},
                                    {"t2", {expr("(unclosed"), expr("   "), look_ahead_plain,
                                            look_ahead_extended, expr(" lead")},
                                     "echo(1)", "", 9}});
    bad.triggers[0].info.reset();
    EXPECT_EQ(install({bad, trigger_set("empty", 2, {})}), 2);
    std::shared_lock lock(package->mutex);
    const auto& item = package->package.trigger_sets[0].triggers[2];
    EXPECT_EQ(item.key, "65538_s/t2");
    EXPECT_EQ(package->package.trigger_sets[0].triggers[0].key, "65536_s/t0");
    std::vector<std::uint64_t> failed;
    for (const auto& [position, text] : item.expr_errors) failed.push_back(position);
    EXPECT_EQ(failed, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_FALSE(item.changed);
    EXPECT_EQ(keys(runner->trigger_package.raw_triggers), (std::vector<std::string>{"65537_s/t1", "65538_s/t2"}));
    std::shared_lock map_lock(runner->trigger_package.raw_triggers->mutex);
    const auto& compiled = runner->trigger_package.raw_triggers->triggers.at("65538_s/t2");
    EXPECT_EQ(compiled.expressions.size(), 2u);
    EXPECT_EQ(compiled.combine, 0);
    EXPECT_TRUE(compiled.expressions[1].regex.find(" lead").has_value());
    EXPECT_FALSE(compiled.expressions[1].regex.find("lead").has_value());
}

TEST_F(TriggerRunnerTest, RecompileRedoesChangedTriggersMovesPhasesAndDropsGoneOnes) {
    install({trigger_set("s", 0, {{"a", {expr("a")}, "echo(1)"}, {"b", {expr("b")}, "echo(1)"}})});
    {
        std::unique_lock lock(package->mutex);
        auto& triggers = package->package.trigger_sets[0].triggers;
        triggers[0].info->after_decoded = 1;
        triggers[0].changed = true;
        triggers.pop_back();
    }
    EXPECT_EQ(compile_trigger_package(*runner), 0);
    EXPECT_EQ(keys(runner->trigger_package.raw_triggers), std::vector<std::string>{});
    EXPECT_EQ(keys(runner->trigger_package.decoded_triggers), std::vector<std::string>{"0_s/a"});
    // Nothing changed: nothing is compiled again.
    EXPECT_EQ(compile_trigger_package(*runner), 0);
    EXPECT_EQ(keys(runner->trigger_package.decoded_triggers), std::vector<std::string>{"0_s/a"});
}

TEST_F(TriggerRunnerTest, SwitchesReachTheCompiledTriggersByName) {
    auto named = [](std::string pattern, std::string name) {
        auto e = expr(std::move(pattern));
        e.expr_name = std::move(name);
        return e;
    };
    install({trigger_set("s", 0, {{"a", {named("x", "n"), named("y", "n")}, "echo(1)", "", 0, false, 0},
                                  {"b", {expr("z")}, "echo(1)", "", 0, true}}, 0)});
    auto state = [&](const SharedTriggerMap& map, const std::string& key) {
        std::shared_lock lock(map->mutex);
        const auto& t = map->triggers.at(key);
        return std::vector<bool>{t.enabled, t.set_enabled, t.trigger_enabled, t.expressions[0].enabled,
                                 t.expressions.size() > 1 && t.expressions[1].enabled};
    };
    const auto& raw = runner->trigger_package.raw_triggers;
    const auto& decoded = runner->trigger_package.decoded_triggers;
    EXPECT_EQ(state(raw, "0_s/a"), (std::vector<bool>{false, false, false, true, true}));
    toggle_single_trigger(*runner, "s", "a", true);
    EXPECT_EQ(state(raw, "0_s/a"), (std::vector<bool>{false, false, true, true, true}));
    toggle_single_trigger_set(*runner, "s", true);
    EXPECT_EQ(state(raw, "0_s/a"), (std::vector<bool>{true, true, true, true, true}));
    EXPECT_EQ(state(decoded, "1_s/b"), (std::vector<bool>{true, true, true, true, false}));
    toggle_single_trigger_expression(*runner, "s", "a", "n", false);
    EXPECT_EQ(state(raw, "0_s/a"), (std::vector<bool>{true, true, true, false, true}));
    toggle_single_trigger(*runner, "s", "missing", false);
    toggle_single_trigger_set(*runner, "s/a", false);
    EXPECT_EQ(state(raw, "0_s/a"), (std::vector<bool>{true, true, true, false, true}));
}

TEST_F(TriggerRunnerTest, ServiceLoopCompilesSwitchesAndReportsTheTriggerService) {
    {
        std::unique_lock lock(package->mutex);
        package->package.trigger_sets = {trigger_set("s", 0, {{"t", {expr("(bad")}, "echo('t')"}})};
    }
    send_control_message(control::ToggleTriggerService{tab, true});
    auto notice = next_notice();
    EXPECT_TRUE(notice.starts_with("启用触发器服务，\n编译耗时：")) << notice;
    EXPECT_TRUE(notice.ends_with("，编译错误：1")) << notice;
    {
        std::unique_lock lock(package->mutex);
        auto& item = package->package.trigger_sets[0].triggers[0];
        item.expressions = {expr("go")};
        item.changed = true;
    }
    send_control_message(control::ReloadVersionPackageForTrigger{tab});
    notice = next_notice();
    EXPECT_TRUE(notice.starts_with("保存并更新触发器完成！\n编译耗时：")) << notice;
    EXPECT_TRUE(notice.ends_with("，编译错误：0")) << notice;
    send_control_message(control::ToggleSingleTrigger{tab, "s", "t", false});
    send_control_message(control::ToggleSingleTriggerSet{tab, "s", false});
    send_control_message(control::ToggleTriggerService{tab, false});
    auto state = next<ui::TriggerServiceState>([](UiMessage& m) -> std::optional<ui::TriggerServiceState> {
        if (auto* s = std::get_if<ui::TriggerServiceState>(&m); s && !s->running) return *s;
        return std::nullopt;
    });
    EXPECT_EQ(state.key, account);
    EXPECT_FALSE(triggers_on->load());
    std::shared_lock lock(runner->trigger_package.raw_triggers->mutex);
    const auto& t = runner->trigger_package.raw_triggers->triggers.at("0_s/t");
    EXPECT_FALSE(t.trigger_enabled);
    EXPECT_FALSE(t.set_enabled);
}

// Triggers that skip the engine on lines without their required text must still fire on
// exactly the lines their expression matches, in both phases and with many literals at once.
class FilterAgreementTest : public TriggerRunnerTest {
protected:
    void expect_agreement(const std::vector<std::string>& patterns, const std::vector<std::string>& lines) {
        std::vector<TriggerSpec> specs;
        std::vector<std::optional<Regex>> regexes;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            auto regex = Regex::compile(patterns[i], RegexEngine::Plain);
            // A blank expression is left out of its trigger.
            const bool kept = regex && !is_blank(patterns[i]);
            regexes.push_back(kept ? std::optional<Regex>(std::move(*regex)) : std::nullopt);
            for (const bool decoded : {false, true})
                specs.push_back({(decoded ? "d" : "r") + std::to_string(i), {expr(patterns[i])}, "x", "", 0, decoded});
        }
        install({trigger_set("s", 0, std::move(specs))});
        RawMatcher raw;
        DecodedMatcher decoded;
        for (const auto& line : lines) {
            std::set<std::string> expected, fired;
            for (std::size_t i = 0; i < regexes.size(); ++i) {
                if (!regexes[i] || !regexes[i]->matches(line)) continue;
                for (const char* phase : {"s/r", "s/d"}) expected.insert(phase + std::to_string(i));
            }
            for (const auto& job : raw.match(*runner->trigger_package.raw_triggers, line)) fired.insert(job.name);
            for (const auto& job : decoded.match(*runner->trigger_package.decoded_triggers, {piece(line)})) fired.insert(job.name);
            EXPECT_EQ(fired, expected) << "line: " << line;
        }
    }
};

TEST_F(FilterAgreementTest, PatternSyntaxNeverHidesAMatch) {
    expect_agreement(
        {"Zzq1 (.*) marks the spot (.*)", "marks", "^X marks", "a|spot", "(?:big|small) spot", "sp?ot", "s(po)?t",
         "s(?:po)*t", "\\Qthe s\\E+pot", "[m]arks", "(?i)MARKS the", "(?i)ＭARKS", "(?i:K)elvin", "kelvin",
         "中文(字)?", "中.字", "\\x{4e2d}文", "\\p{Han}文", "a{0,2}rks", "ma{1,}rks", "(?=mar)marks", "\\bthe\\b",
         "^$", "(?x) m a r k s", "\\d+ gold", "gold\\.", "(?#x)gold"},
        {"Zzq1 X marks the spot Y", "X MARKS THE SPOT", "sot here", "spoot", "the sssspot", "中文", "中文字",
         "中字", "\u212Aelvin", "kelvin", "Kelvin", "ＭARKS", "ｍarks", "mrks", "maarks", "12 gold.", "gold",
         "", "mark s"});
}

// Random patterns over a small alphabet, where literals, classes, groups, alternatives,
// quantifiers and case flags meet, against random lines over the same letters.
TEST_F(FilterAgreementTest, RandomPatternsAgreeWithTheirEngineRun) {
    std::mt19937 random(4801);
    const std::vector<std::string> letters = {"a", "b", "A", "k", "中", "文", " ", "1", "."};
    const std::vector<std::string> atoms = {"a", "b", "A", "k", "中", "文", " ", "1", "\\.", ".", "[ab]",
                                            "\\d", "\\w", "\\Qa.\\E", "\\x{4e2d}", "(?i)", "(?-i)", "^", "$"};
    const std::vector<std::string> quantifiers = {"", "", "", "?", "*", "+", "{0,2}", "{2}", "+?"};
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    std::function<std::string(int)> pattern = [&](int depth) {
        std::string out;
        for (int n = 1 + random() % 5; n > 0; --n) {
            const auto roll = random() % 10;
            if (depth < 2 && roll == 0) {
                out += "(" + pattern(depth + 1) + ")" + pick(quantifiers);
            } else if (depth < 2 && roll == 1) {
                out += "(?:" + pattern(depth + 1) + "|" + pattern(depth + 1) + ")" + pick(quantifiers);
            } else if (depth < 2 && roll == 2) {
                out += "(?i:" + pattern(depth + 1) + ")";
            } else {
                out += pick(atoms) + pick(quantifiers);
            }
        }
        return out;
    };
    std::vector<std::string> patterns, lines;
    for (int i = 0; i < 200; ++i) patterns.push_back(pattern(0));
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (int n = random() % 12; n > 0; --n) line += pick(letters);
        lines.push_back(line);
    }
    for (std::size_t i = 0; i < 40; ++i) lines.push_back(lines[i] + patterns[i] + lines[i + 1]);
    expect_agreement(patterns, lines);
}

TEST(DurationText, LargestUnitWithItsFraction) {
    const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
        {1500ms, "1.5s"}, {12'345'678ns, "12.345678ms"}, {980ns, "980ns"}, {0ns, "0ns"},
        {2s, "2s"}, {1001us, "1.001ms"}, {1'000'000'001ns, "1.000000001s"}, {7us, "7µs"}};
    for (const auto& [duration, text] : cases) EXPECT_EQ(duration_text(duration), text);
}

}  // namespace
}  // namespace dov
