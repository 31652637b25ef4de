#include "dov_azu_support/script_runner/trigger_matching.hpp"

#include "literal_scan.hpp"

#include "dov_azu_support/db_support/triggers.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "utf8_check.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace dov {
namespace {

constexpr std::string_view matching_log_target = "dov_azu_support::script_runner";

using Packets = std::vector<vistra::DisplayPacket>;
using Captures = std::vector<std::vector<std::string>>;

struct ExpressionResult {
    enum Kind { Captured, Matched, Skipped, NotMatched } kind = NotMatched;
    std::vector<std::string> captured;  // Captured only; never empty then

    bool matched() const { return kind == Captured || kind == Matched; }
};

bool succeeded(std::uint8_t combine, const std::vector<ExpressionResult>& results) {
    auto any = [&](auto test) { return std::any_of(results.begin(), results.end(), test); };
    const auto not_matched = [](const ExpressionResult& r) { return r.kind == ExpressionResult::NotMatched; };
    const auto matched = [](const ExpressionResult& r) { return r.matched(); };
    switch (static_cast<db::ResultCombineType>(combine)) {
        case db::ResultCombineType::AnyMatched: return any(matched);
        case db::ResultCombineType::AnyFailed: return any(not_matched);
        case db::ResultCombineType::NoneMatched: return !any(matched);
        case db::ResultCombineType::AllMatched: break;
    }
    return !any(not_matched);
}

Captures captures_of(const std::vector<ExpressionResult>& results) {
    Captures captures;
    captures.reserve(results.size());
    for (const auto& result : results) captures.push_back(result.captured);
    return captures;
}

bool evaluable(const CompiledTrigger& trigger) {
    return trigger.enabled &&
           std::any_of(trigger.expressions.begin(), trigger.expressions.end(),
                       [](const CompiledExpression& e) { return e.enabled; });
}

// The whole text of every match followed by each of its groups, "" for a group left out. An
// aborted attempt ends the collection; after decoding it is logged.
std::vector<std::string> captured_texts(const Regex& regex, std::string_view text, Utf8 text_is, bool log_abort) {
    std::vector<std::string> texts;
    auto walked = regex.for_each_match(
        text,
        [&](const RegexMatch& match) {
            for (std::size_t i = 0; i < match.groups.size(); ++i)
                texts.emplace_back(match.group(text, i).value_or(""));
        },
        text_is);
    if (!walked && log_abort) orvane::log::get(matching_log_target)->error("捕获出错！{}", walked.error().message);
    return texts;
}

// A text that does not open with the pattern's anchored text cannot match: no engine run.
bool may_match(const CompiledExpression& expression, std::string_view text) {
    return text.starts_with(expression.regex.anchored_prefix());
}

ExpressionResult evaluate_expression_on_text(const CompiledExpression& expression, std::string_view text,
                                             Utf8 text_is, bool log_abort = false) {
    if (!may_match(expression, text)) return {};
    if (!expression.require_captures) {
        return {expression.regex.matches(text, text_is) ? ExpressionResult::Matched : ExpressionResult::NotMatched,
                {}};
    }
    auto texts = captured_texts(expression.regex, text, text_is, log_abort);
    if (texts.empty()) return {};
    return {ExpressionResult::Captured, std::move(texts)};
}

bool style_holds(const CompiledExpression& e, const PieceLook& look) {
    using namespace db;
    const auto wants = [&](std::uint8_t bit) { return (e.effects & bit) != 0; };
    return (!wants(effect_color) || e.color == look.ansi_fg) &&
           (!wants(effect_bg_color) || e.bg_color == look.ansi_bg) &&
           (!wants(effect_size) || e.size == look.relative_size) &&
           (!wants(effect_strong) || e.strong == look.bold) &&
           (!wants(effect_blink) || e.blink == look.blink) &&
           (!wants(effect_underline) || e.underline == look.underline);
}

// A piece of the unit, where its text starts in the unit's text, and whether that text is valid
// UTF-8 (looked at once per unit, not by every expression run on it).
struct Piece {
    std::string_view text;
    std::size_t from;
    const PieceLook* look;
    Utf8 text_is;
};

ExpressionResult evaluate_expression_on_piece(const CompiledExpression& expression, const Piece& piece) {
    if (!style_holds(expression, *piece.look)) return {};
    return evaluate_expression_on_text(expression, piece.text, piece.text_is, true);
}

// The results of one trigger's expressions, in a buffer of the evaluating thread that keeps its
// room from one evaluation to the next.
template <class Evaluate>
const std::vector<ExpressionResult>& results_of(const CompiledTrigger& trigger, Evaluate evaluate) {
    thread_local std::vector<ExpressionResult> results;
    results.clear();
    for (const auto& expression : trigger.expressions) {
        results.push_back(expression.enabled ? evaluate(expression)
                                             : ExpressionResult{ExpressionResult::Skipped, {}});
    }
    return results;
}

// A job with the byte of the unit's text where its match starts: the jobs of a unit go out in
// the order of the lines they matched, whatever their triggers' keys.
struct PlacedJob {
    std::size_t at = 0;
    ScriptJob job;
};
using Jobs = std::vector<PlacedJob>;

// Where the first match of the trigger's matched expressions starts; the end for none.
std::size_t first_match_at(const CompiledTrigger& trigger, const std::vector<ExpressionResult>& results,
                           std::string_view text) {
    std::size_t at = text.size();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].matched()) continue;
        if (const auto found = trigger.expressions[i].regex.find(text)) at = std::min(at, found->whole().begin);
    }
    return at;
}

// The job of one raw unit: the action when the results succeed by the trigger's rule, else the
// failure action, with the captures either way; none for a blank script.
inline Jobs combine_expression_results(const CompiledTrigger& trigger,
                                       const std::vector<ExpressionResult>& results, std::string_view text) {
    const auto& script = succeeded(trigger.combine, results) ? trigger.action : trigger.fail_action;
    if (is_blank(script)) return {};
    return {PlacedJob{first_match_at(trigger, results, text), ScriptJob{trigger.name, script, captures_of(results)}}};
}

// A trigger that is no candidate for the text has none of its expressions matched.
Jobs evaluate_raw_trigger(const CompiledTrigger& trigger, std::string_view text, bool candidate) {
    const auto& results = results_of(trigger, [&](const CompiledExpression& e) {
        return candidate ? evaluate_expression_on_text(e, text, Utf8::valid) : ExpressionResult{};
    });
    return combine_expression_results(trigger, results, text);
}

using Pieces = std::vector<Piece>;
using PieceIndices = std::vector<std::uint32_t>;

void collect_pieces(const PacketText& unit, Pieces& pieces) {
    pieces.clear();
    for (const auto& piece : unit.pieces) {
        if (!piece.text) continue;
        const auto text = unit.text_of(piece);
        pieces.push_back({text, piece.from, &piece.look, is_valid_utf8(text) ? Utf8::valid : Utf8::unchecked});
    }
}

// Adds an action job for each piece the trigger succeeds on, in piece order; whether it
// succeeded on any. `tried` lists the pieces it may succeed on (all when null).
inline bool match_trigger_on_pieces(const CompiledTrigger& trigger, const Pieces& pieces, const PieceIndices* tried,
                                    Jobs& jobs) {
    bool any_success = false;
    const auto evaluate = [&](std::size_t index) {
        const auto& results = results_of(trigger, [&](const CompiledExpression& e) {
            return evaluate_expression_on_piece(e, pieces[index]);
        });
        if (!succeeded(trigger.combine, results)) return;
        any_success = true;
        if (is_blank(trigger.action)) return;
        const auto& piece = pieces[index];
        jobs.push_back({piece.from + first_match_at(trigger, results, piece.text),
                        ScriptJob{trigger.name, trigger.action, captures_of(results)}});
    };
    if (tried) {
        for (const auto index : *tried) evaluate(index);
    } else {
        for (std::size_t index = 0; index < pieces.size(); ++index) evaluate(index);
    }
    return any_success;
}

// One job per piece the trigger succeeds on; when it succeeds on none, its failure action
// once for the whole unit, placed at its end.
Jobs evaluate_decoded_trigger(const CompiledTrigger& trigger, const Pieces& pieces, const PieceIndices* tried,
                              std::size_t end) {
    Jobs jobs;
    const bool any_success = match_trigger_on_pieces(trigger, pieces, tried, jobs);
    if (!pieces.empty() && !any_success && !is_blank(trigger.fail_action))
        jobs.push_back({end, ScriptJob{trigger.name, trigger.fail_action, std::nullopt}});
    return jobs;
}

// Finds, in one pass over each piece, the triggers that may succeed on it. A trigger that
// succeeds only when an expression matches, and whose every expression requires some text, is
// looked up by those texts; every other trigger is tried on every piece.
class LiteralFilter {
public:
    explicit LiteralFilter(const std::vector<const CompiledTrigger*>& triggers)
        : every_piece_(triggers.size()), scan_(indexed(triggers)), seen_(literals_.size(), 0) {}

    bool every_piece(std::size_t trigger) const { return every_piece_[trigger]; }

    // Calls `visit(trigger)` once for each looked-up trigger whose text `text` holds.
    template <class Visit>
    void visit_candidates(std::string_view text, Visit visit) {
        ++stamp_;
        scan_.scan(text, [&](std::uint32_t literal) {
            if (std::exchange(seen_[literal], stamp_) == stamp_) return;
            for (const auto trigger : triggers_of_[literal]) visit(trigger);
        });
    }

private:
    // Fills the lists and gives back the distinct literals, numbered as `triggers_of_` is.
    const std::vector<std::string_view>& indexed(const std::vector<const CompiledTrigger*>& triggers) {
        std::unordered_map<std::string_view, std::uint32_t> numbers;
        for (std::uint32_t t = 0; t < triggers.size(); ++t) {
            every_piece_[t] = !indexable(*triggers[t]);
            if (every_piece_[t]) continue;
            for (const auto& e : triggers[t]->expressions) {
                if (!e.enabled) continue;
                const auto [at, added] = numbers.try_emplace(e.required, std::uint32_t(literals_.size()));
                if (added) {
                    literals_.push_back(e.required);
                    triggers_of_.emplace_back();
                }
                auto& list = triggers_of_[at->second];
                if (list.empty() || list.back() != t) list.push_back(t);
            }
        }
        return literals_;
    }

    // With no expression matched, such a trigger cannot succeed.
    static bool indexable(const CompiledTrigger& trigger) {
        const auto combine = static_cast<db::ResultCombineType>(trigger.combine);
        if (combine != db::ResultCombineType::AllMatched && combine != db::ResultCombineType::AnyMatched) return false;
        return std::all_of(trigger.expressions.begin(), trigger.expressions.end(),
                           [](const CompiledExpression& e) { return !e.enabled || !e.required.empty(); });
    }

    std::vector<bool> every_piece_;
    std::vector<std::string_view> literals_;
    std::vector<std::vector<std::uint32_t>> triggers_of_;
    LiteralScan scan_;
    // The scan that last found each literal: a literal found again in the same text adds nothing.
    std::vector<std::uint64_t> seen_;
    std::uint64_t stamp_ = 0;
};

std::vector<const CompiledTrigger*> evaluable_triggers(const TriggerMap& map) {
    std::vector<const CompiledTrigger*> triggers;
    triggers.reserve(map.triggers.size());
    for (const auto& [key, trigger] : map.triggers) {
        if (evaluable(trigger)) triggers.push_back(&trigger);
    }
    return triggers;
}

// Expression runs below which a unit is matched on the calling thread: handing out work to
// other threads costs more than a few runs.
constexpr std::size_t parallel_runs = 64;
constexpr std::size_t parallel_grain = 8;

// What a matching thread keeps between units: the index of `map` at `version` (its pointers
// stay good while the version does) and the buffers of the last unit.
struct MatchIndex {
    const TriggerMap* map = nullptr;
    std::uint64_t version = 0;
    std::vector<const CompiledTrigger*> triggers;
    std::optional<LiteralFilter> filter;
    // Evaluated on every unit: tried on every piece, or with a failure action to give.
    std::vector<std::uint32_t> always;
    std::vector<bool> is_always;

    std::vector<PieceIndices> tried;
    std::vector<std::uint32_t> work;  // the unit's triggers to evaluate, in key order
    std::size_t runs = 0;             // about how many expression runs they take
    std::vector<Jobs> found;

    void refresh(const TriggerMap& of) {
        if (map == &of && version == of.version) return;
        map = &of;
        version = of.version;
        triggers = evaluable_triggers(of);
        filter.emplace(triggers);
        work.clear();
        always.clear();
        is_always.assign(triggers.size(), false);
        for (std::uint32_t t = 0; t < triggers.size(); ++t) {
            is_always[t] = filter->every_piece(t) || !is_blank(triggers[t]->fail_action);
            if (is_always[t]) always.push_back(t);
        }
        tried.assign(triggers.size(), {});
        found.resize(triggers.size());
    }

    bool candidate(std::uint32_t trigger) const { return filter->every_piece(trigger) || !tried[trigger].empty(); }

    // `text(p)` is the text of piece p of `count`.
    template <class Text>
    void note_work(std::size_t count, Text text) {
        for (const auto t : work) tried[t].clear();
        work = always;
        for (std::uint32_t p = 0; p < count; ++p) {
            filter->visit_candidates(text(p), [&](std::uint32_t t) {
                if (tried[t].empty() && !is_always[t]) work.push_back(t);
                if (tried[t].empty() || tried[t].back() != p) tried[t].push_back(p);
            });
        }
        std::sort(work.begin(), work.end());
        runs = 0;
        for (const auto t : work) runs += filter->every_piece(t) ? count : tried[t].size();
    }

    // The jobs of the unit whose text is `text`, by line.
    template <class Evaluate>
    std::vector<LinedJob> evaluate_work(std::string_view text, Evaluate evaluate) {
        if (runs < parallel_runs) {
            for (const auto t : work) found[t] = evaluate(t);
        } else {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, work.size(), parallel_grain),
                              [&](const tbb::blocked_range<std::size_t>& range) {
                                  for (auto i = range.begin(); i != range.end(); ++i) found[work[i]] = evaluate(work[i]);
                              });
        }
        Jobs placed;
        for (const auto t : work) std::move(found[t].begin(), found[t].end(), std::back_inserter(placed));
        std::stable_sort(placed.begin(), placed.end(), [](const PlacedJob& a, const PlacedJob& b) { return a.at < b.at; });
        return lined(std::move(placed), text);
    }

    // Jobs in byte order with their lines: one pass over the text up to the last of them.
    static std::vector<LinedJob> lined(Jobs placed, std::string_view text) {
        std::vector<LinedJob> jobs;
        jobs.reserve(placed.size());
        std::size_t line = 0, counted = 0;
        for (auto& p : placed) {
            const std::size_t at = std::min(p.at, text.size());
            line += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + at, '\n'));
            counted = at;
            jobs.push_back({line, std::move(p.job)});
        }
        return jobs;
    }
};

std::vector<ScriptJob> without_lines(std::vector<LinedJob> lined) {
    std::vector<ScriptJob> jobs;
    jobs.reserve(lined.size());
    for (auto& j : lined) jobs.push_back(std::move(j.job));
    return jobs;
}

// Where the output of a unit's jobs stands: after the display batch `batch` that showed the end
// of their text, which was a prompt when nothing ended it; the jobs hold `hold.scripts` until
// they ran.
// `unit_end` for the text of a unit as it came (all of it, or what was left once its unended
// line was held), not for a prompt matched later.
struct MatchedText {
    std::uint64_t batch = 0;
    bool prompt = false;
    bool unit_end = true;
    BatchHold hold = {};
};

// Handed in after the map's lock is released, so a full job queue never holds up a compile or
// a switch. A prompt's jobs follow every line of their batch and end with its release, which
// lets the tab's waiting output go on from the prompt's row once the jobs before it have run.
// The batch counts as matched before the jobs go, as their queue may be full; with no jobs its
// scripts are done first, so the display finds both at once.
void send_jobs(ScriptJobQueue::Sender& queue, JobOrder& order, JobOrder::Phase phase, std::vector<LinedJob> jobs,
               MatchedText matched) {
    if (matched.prompt) {
        jobs.push_back({});
        for (auto& job : jobs) job.line = std::numeric_limits<std::size_t>::max();
    }
    for (auto& [line, job] : jobs) {
        job.follows_batch = matched.batch;
        job.follows_prompt = matched.prompt;
        job.batch_token = matched.hold.scripts;
    }
    matched.hold.scripts.reset();
    matched.hold.matching.reset();
    order.hand_in(matched.batch, phase, std::move(jobs), matched.unit_end, queue);
}

const Regex& CSI_PATTERN() {
    static const Regex pattern =
        *Regex::compile(R"(\x{1b}\r?\n?\[[\r\n\x20-\x3f]*[\x40-\x7e])", RegexEngine::Plain);
    return pattern;
}

std::string cleaned_text(std::string_view bytes) {
    return CSI_PATTERN().replace_all(utf8_lossy(bytes), [](const RegexMatch&) { return std::string(); });
}

// The units a worker is done with go back for the next hand-off: a flood reuses the few that
// are out instead of allocating a unit's buffers for every read and freeing them on another
// thread. A unit grown beyond a few reads is let go.
std::size_t capacity_of(const std::string& bytes) { return bytes.capacity(); }
std::size_t capacity_of(const PacketText& text) {
    return text.text.capacity() + text.pieces.capacity() * sizeof(PacketPiece);
}

template <class Value>
class UnitPool {
public:
    Value take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return {};
        Value value = std::move(free_.back());
        free_.pop_back();
        return value;
    }

    void give_back(Value&& value) {
        if (capacity_of(value) > kept_capacity) return;
        value.clear();
        std::lock_guard lock(mutex_);
        if (free_.size() < kept_units) free_.push_back(std::move(value));
    }

private:
    // About what a flood has out while the workers keep up: a few units waiting for a worker,
    // its held line and the one it matches. Workers far behind have many more out, which go.
    static constexpr std::size_t kept_units = 10;
    static constexpr std::size_t kept_capacity = 512 * 1024;
    std::mutex mutex_;
    std::vector<Value> free_;
};

// Never destroyed: a worker may still give back after the program's statics are gone.
template <class Value>
UnitPool<Value>& unit_pool() {
    static auto* pool = new UnitPool<Value>;
    return *pool;
}

template <class Value>
void recycle(Value&& value) {
    unit_pool<std::remove_cvref_t<Value>>().give_back(std::move(value));
}

void copy_for_matching(std::string_view bytes, std::string& unit) { unit.assign(bytes); }
void copy_for_matching(const Packets& packets, PacketText& unit) { append_packet_text(packets, unit); }

// Joining the units of one line. Some servers end their lines with LF CR.
bool ends_line(std::string_view text) { return text.ends_with('\n') || text.ends_with("\n\r"); }
std::size_t held_size(const std::string& bytes) { return bytes.size(); }
void join(std::string& held, std::string&& next) {
    held += next;
    recycle(std::move(next));
}

// Where the text after the last line end starts; 0 without a line end.
std::size_t unended_from(std::string_view text) {
    const auto lf = text.rfind('\n');
    if (lf == std::string_view::npos) return 0;
    return lf + 1 < text.size() && text[lf + 1] == '\r' ? lf + 2 : lf + 1;
}

// Moves the last line out of `text` when no line end closes it.
std::string take_unended_line(std::string& text) {
    if (ends_line(text)) return {};
    const std::size_t from = unended_from(text);
    std::string line = unit_pool<std::string>().take();
    line.assign(text, from);
    text.resize(from);
    return line;
}

const PacketPiece* last_piece(const PacketText& unit) {
    for (auto it = unit.pieces.rbegin(); it != unit.pieces.rend(); ++it) {
        if (it->text) return &*it;
    }
    return nullptr;
}

bool ends_line(const PacketText& unit) {
    const auto* piece = last_piece(unit);
    return !piece || piece->size == 0 || ends_line(unit.text_of(*piece));
}

std::size_t held_size(const PacketText& unit) { return unit.text.size(); }

// Two pieces that read as one run of text: same look, no picture, no link.
bool same_run(const PieceLook& a, const PieceLook& b) {
    return a.plain && b.plain && a.font == b.font && a.size == b.size && a.fg_color == b.fg_color &&
           a.bg_color == b.bg_color && a.ansi_fg == b.ansi_fg && a.ansi_bg == b.ansi_bg && a.bold == b.bold &&
           a.underline == b.underline && a.blink == b.blink && a.strike == b.strike &&
           a.custom_font == b.custom_font && a.custom_color == b.custom_color;
}

// Pieces of `from` placed after the text `unit` holds, their texts `shift` bytes further on.
void append_pieces(PacketText& unit, auto from, auto end, std::ptrdiff_t shift) {
    for (; from != end; ++from) {
        PacketPiece piece = *from;
        piece.from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(piece.from) + shift);
        unit.pieces.push_back(piece);
    }
}

// The last line of the pieces when no line end closes it: from the last line end in a piece on,
// that piece cut in two where it ends.
PacketText take_unended_line(PacketText& unit) {
    if (ends_line(unit)) return {};
    PacketText line = unit_pool<PacketText>().take();
    auto cut = unit.pieces.end();
    std::size_t from = 0;
    while (cut != unit.pieces.begin()) {
        --cut;
        if (cut->text && (from = unended_from(unit.text_of(*cut))) != 0) break;
    }
    if (from == 0) {
        std::swap(line, unit);
        return line;
    }
    const std::size_t line_from = cut->from + from;
    if (from < cut->size) line.pieces.push_back({0, cut->size - from, true, cut->look});
    append_pieces(line, cut + 1, unit.pieces.end(), -static_cast<std::ptrdiff_t>(line_from));
    line.text.assign(unit.text, line_from);
    cut->size = from;
    unit.pieces.erase(cut + 1, unit.pieces.end());
    unit.text.resize(line_from);
    return line;
}

void join(PacketText& held, PacketText&& next) {
    const auto shift = static_cast<std::ptrdiff_t>(held.text.size());
    auto head = next.pieces.begin();
    if (!held.pieces.empty() && head != next.pieces.end() && held.pieces.back().text && head->text &&
        same_run(held.pieces.back().look, head->look)) {
        held.pieces.back().size += head->size;
        ++head;
    }
    held.text += next.text;
    append_pieces(held, head, next.pieces.end(), shift);
    recycle(std::move(next));
}

// A unit's ended lines are matched at once. Its last line, when no line end closes it, waits
// for the next unit and is matched with that one's lines, or alone (a prompt) once nothing came
// for a short while and the connection has been as quiet. The held line keeps the credit of the
// unit it came from; its text follows the batch of the unit that shows its end. `match` is
// called once for every unit, with no text when all of it waits, and once for each prompt.
template <class Value, class Match>
void hold_and_match(typename orvane::BoundedQueue<TriggerUnit<Value>>::Receiver& queue, const ConnectionQuiet& quiet,
                    Match match) {
    std::optional<TriggerUnit<Value>> held;
    ConnectionQuiet::Clock::duration wait = unterminated_line_wait;
    for (;;) {
        auto next = held ? queue.recv_for(wait) : queue.recv();
        if (!next) {
            if (!next.error().is(orvane::ChannelErrc::timed_out)) return;
            wait = quiet.left(unterminated_line_wait);
            if (wait != ConnectionQuiet::Clock::duration::zero()) continue;
            match(&held->value, MatchedText{held->batch, true, false});
            recycle(std::move(held->value));
            held.reset();
            wait = unterminated_line_wait;
            continue;
        }
        wait = unterminated_line_wait;
        TriggerUnit<Value> unit = std::move(*next);
        if (held) {
            join(held->value, std::move(unit.value));
            unit.value = std::move(held->value);
            unit.credit = std::move(held->credit);
            held.reset();
        }
        Value line = take_unended_line(unit.value);
        if (held_size(line) >= held_text_limit) join(unit.value, std::exchange(line, {}));
        match(unit.value.empty() ? nullptr : &unit.value, MatchedText{unit.batch, false, true, std::move(unit.hold)});
        recycle(std::move(unit.value));
        if (!line.empty()) held.emplace(TriggerUnit<Value>{std::move(line), std::move(unit.credit), unit.batch});
    }
}

// Once the job queue is closed (the tab's machine is gone), the text still waiting for a worker
// is let go unmatched: its jobs could only fail, each one logged, and the tab's closing would
// wait while the worker matched minutes of text that nobody sees.
bool jobs_can_go(const ScriptJobQueue::Sender& jobs) { return !jobs.is_closed(); }

// The worker's own thread waits for the compile, never a task of the runtime.
void wait_while_held(const TriggerMap& map) { map.held.wait(true); }

void trigger_match_worker(RawTextQueue::Receiver queue, SharedTriggerMap triggers, ScriptJobQueue::Sender jobs,
                          SharedConnectionQuiet quiet, SharedJobOrder order) {
    RawMatcher matcher;
    hold_and_match<std::string>(queue, *quiet, [&](const std::string* bytes, MatchedText matched) {
        std::vector<LinedJob> found;
        if (bytes && jobs_can_go(jobs)) {
            wait_while_held(*triggers);
            found = matcher.match_lines(*triggers, *bytes);
        }
        send_jobs(jobs, *order, JobOrder::raw, std::move(found), std::move(matched));
    });
}

void decoded_trigger_worker(DecodedPacketsQueue::Receiver queue, SharedTriggerMap triggers,
                            ScriptJobQueue::Sender jobs, SharedConnectionQuiet quiet, SharedJobOrder order) {
    DecodedMatcher matcher;
    hold_and_match<PacketText>(queue, *quiet, [&](const PacketText* text, MatchedText matched) {
        std::vector<LinedJob> found;
        if (text && jobs_can_go(jobs)) {
            wait_while_held(*triggers);
            found = matcher.match_lines(*triggers, *text);
        }
        send_jobs(jobs, *order, JobOrder::decoded, std::move(found), std::move(matched));
    });
}

// A held map has triggers on the way.
bool has_triggers(const TriggerMap& map) { return map.count.load() != 0 || map.held.load(); }

bool takes_text(const ScriptRunner& runner, const TriggerMap& map) {
    return runner.trigger_service_on->load() && has_triggers(map);
}

// False when the worker has gone.
template <class Value>
bool hand_off(const typename orvane::BoundedQueue<TriggerUnit<Value>>::Sender& queue, const auto& unit,
              TriggerCredit credit, std::uint64_t batch, BatchHold hold, std::string_view failure_text) {
    Value value = unit_pool<Value>().take();
    copy_for_matching(unit, value);
    auto sender = queue;
    if (sender.send({std::move(value), std::move(credit), batch, std::move(hold)})) return true;
    orvane::log::get(matching_log_target)->error("{}SendError(..)", failure_text);
    return false;
}

}  // namespace

void append_packet_text(const Packets& packets, PacketText& out) {
    for (const auto& packet : packets) {
        const auto* data = std::get_if<vistra::packet::Data>(&packet);
        if (!data) {
            out.pieces.push_back({out.text.size(), 0, false, {}});
            continue;
        }
        const auto& i = *data->item;
        out.pieces.push_back({out.text.size(), i.text.size(), true,
                              PieceLook{i.bg_color, i.font, i.size, i.fg_color, i.ansi_fg, i.ansi_bg, i.relative_size,
                                        i.bold, i.underline, i.blink, i.strike, i.custom_font, i.custom_color,
                                        !i.is_image && !i.image && !i.action && !i.clickable}});
        out.text += i.text;
    }
}

struct RawMatcher::State {
    MatchIndex index;
};

RawMatcher::RawMatcher() : state_(std::make_unique<State>()) {}
RawMatcher::~RawMatcher() = default;

std::vector<ScriptJob> RawMatcher::match(const TriggerMap& map, std::string_view bytes) {
    return without_lines(match_lines(map, bytes));
}

std::vector<LinedJob> RawMatcher::match_lines(const TriggerMap& map, std::string_view bytes) {
    auto& s = state_->index;
    const auto text = cleaned_text(bytes);
    std::shared_lock lock(map.mutex);
    s.refresh(map);
    s.note_work(1, [&](std::uint32_t) { return std::string_view(text); });
    return s.evaluate_work(text, [&](std::uint32_t t) {
        return evaluate_raw_trigger(*s.triggers[t], text, s.candidate(t));
    });
}

std::vector<ScriptJob> match_raw_text(const TriggerMap& triggers, std::string_view bytes) {
    return RawMatcher().match(triggers, bytes);
}

struct DecodedMatcher::State {
    MatchIndex index;
    Pieces pieces;
    PacketText copied;  // of the packets matched as they are
};

DecodedMatcher::DecodedMatcher() : state_(std::make_unique<State>()) {}
DecodedMatcher::~DecodedMatcher() = default;

std::vector<ScriptJob> DecodedMatcher::match(const TriggerMap& map, const Packets& packets) {
    state_->copied.clear();
    append_packet_text(packets, state_->copied);
    return match(map, state_->copied);
}

std::vector<ScriptJob> DecodedMatcher::match(const TriggerMap& map, const PacketText& text) {
    return without_lines(match_lines(map, text));
}

std::vector<LinedJob> DecodedMatcher::match_lines(const TriggerMap& map, const PacketText& text) {
    auto& s = state_->index;
    const auto& pieces = state_->pieces;
    collect_pieces(text, state_->pieces);
    std::shared_lock lock(map.mutex);
    s.refresh(map);
    s.note_work(pieces.size(), [&](std::uint32_t p) { return pieces[p].text; });
    return s.evaluate_work(text.text, [&](std::uint32_t t) {
        return evaluate_decoded_trigger(*s.triggers[t], pieces, s.filter->every_piece(t) ? nullptr : &s.tried[t],
                                        text.text.size());
    });
}

std::vector<ScriptJob> match_decoded_packets(const TriggerMap& map, const Packets& packets) {
    return DecodedMatcher().match(map, packets);
}

void send_to_trigger_match_worker(const ScriptRunner& runner, std::string_view bytes, TriggerCredit credit,
                                  std::uint64_t batch, BatchHold hold) {
    if (!takes_text(runner, *runner.trigger_package.raw_triggers)) return;
    if (batch) runner.job_order->expect_raw(batch, takes_text(runner, *runner.trigger_package.decoded_triggers));
    if (!hand_off<std::string>(runner.raw_text_queue, bytes, std::move(credit), batch, std::move(hold),
                               "发送前置匹配数据失败：") && batch)
        runner.job_order->withdraw(batch, JobOrder::raw);
}

// Called for every batch, so the jobs before decoding learn whether jobs after it follow.
void send_to_decoded_trigger_worker(const ScriptRunner& runner, const Packets& packets, TriggerCredit credit,
                                    std::uint64_t batch, BatchHold hold) {
    const bool taken = takes_text(runner, *runner.trigger_package.decoded_triggers);
    if (batch) runner.job_order->settle(batch, taken);
    if (!taken) return;
    if (!hand_off<PacketText>(runner.decoded_packets_queue, packets, std::move(credit), batch, std::move(hold),
                              "发送后置匹配数据失败：") && batch)
        runner.job_order->withdraw(batch, JobOrder::decoded);
}

JobOrder::Batch* JobOrder::find(std::uint64_t batch) {
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
        if (it->number == batch) return &*it;
    }
    return nullptr;
}

// The hand-offs come in batch order: a batch not waiting yet is the latest.
JobOrder::Batch& JobOrder::batch_entry(std::uint64_t batch) {
    if (auto* entry = find(batch)) return *entry;
    waiting_.emplace_back().number = batch;
    return waiting_.back();
}

// A hand-off of `batch` follows every hand-off of the batches before it.
void JobOrder::settle_before(std::uint64_t batch) {
    for (auto& entry : waiting_) {
        if (entry.number != batch) entry.settled = true;
    }
}

// The complete batches at the front go out, each in the order of its lines.
void JobOrder::release_complete() {
    while (!waiting_.empty() && waiting_.front().complete()) {
        auto& entry = waiting_.front();
        std::vector<std::pair<LinedJob*, Phase>> lined;
        for (const Phase phase : {raw, decoded}) {
            for (auto& job : entry.jobs[phase]) lined.emplace_back(&job, phase);
        }
        std::stable_sort(lined.begin(), lined.end(),
                         [](const auto& a, const auto& b) { return a.first->line < b.first->line; });
        for (auto& [job, phase] : lined) ready_.push_back({phase, std::move(job->job)});
        waiting_.pop_front();
    }
    settled_.notify_all();
}

void JobOrder::expect_raw(std::uint64_t batch, bool decoded_may_follow) {
    std::lock_guard lock(mutex_);
    settle_before(batch);
    auto& entry = batch_entry(batch);
    entry.awaited[raw] = true;
    if (!decoded_may_follow) entry.settled = true;
    release_complete();
}

void JobOrder::settle(std::uint64_t batch, bool decoded_taken) {
    std::lock_guard lock(mutex_);
    settle_before(batch);
    Batch* entry = decoded_taken ? &batch_entry(batch) : find(batch);
    if (entry) {
        entry->settled = true;
        entry->awaited[decoded] = decoded_taken;
    }
    release_complete();
}

void JobOrder::withdraw(std::uint64_t batch, Phase phase) {
    std::lock_guard lock(mutex_);
    if (auto* entry = find(batch)) entry->awaited[phase] = false;
    release_complete();
}

void JobOrder::hand_in(std::uint64_t batch, Phase phase, std::vector<LinedJob> jobs, bool unit_end,
                       ScriptJobQueue::Sender& queue) {
    std::unique_lock lock(mutex_);
    Batch* entry = batch ? find(batch) : nullptr;
    if (!entry) {
        // Its batch has gone out already, or waits for nothing: the batches still waiting are later.
        for (auto& job : jobs) ready_.push_back({phase, std::move(job.job)});
    } else {
        std::move(jobs.begin(), jobs.end(), std::back_inserter(entry->jobs[phase]));
        if (unit_end) entry->awaited[phase] = false;
        if (phase == raw && !entry->settled && !entry->jobs[raw].empty()) {
            const auto word = [&] {
                const Batch* waiting = find(batch);
                return closed_ || !waiting || waiting->settled;
            };
            if (!settled_.wait_for(lock, decoded_word_wait, word)) {
                if (Batch* waiting = find(batch)) waiting->settled = true;
            }
        }
        release_complete();
    }
    send_ready(lock, queue);
}

namespace {

// A job that finds the queue full waits for room, and holds up the matching of the text behind
// it: the display is told not to wait for that.
bool send_job(ScriptJobQueue::Sender& queue, ScriptJob& job) {
    auto offered = queue.offer(job);
    if (offered || !offered.error().is(orvane::ChannelErrc::full)) return offered.ok();
    const auto held_up = BatchScripts::held_up(job.batch_token);
    return queue.send(std::move(job)).ok();
}

}  // namespace

// One thread sends at a time, whatever became ready meanwhile included, so the jobs reach the
// queue in the order they were released.
void JobOrder::send_ready(std::unique_lock<std::mutex>& lock, ScriptJobQueue::Sender& queue) {
    if (sending_) return;
    sending_ = true;
    std::vector<Ready> sending;
    while (!ready_.empty()) {
        std::swap(sending, ready_);
        lock.unlock();
        for (auto& [phase, job] : sending) {
            if (send_job(queue, job)) continue;
            orvane::log::get(matching_log_target)
                ->error("{}SendError(..)", phase == raw ? "发送前置执行脚本失败：" : "发送后置执行脚本失败：");
        }
        sending.clear();
        lock.lock();
    }
    sending_ = false;
}

void JobOrder::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    settled_.notify_all();
}

ConnectionQuiet::Clock::duration ConnectionQuiet::left(Clock::duration wait) const {
    const Clock::rep since = since_.load();
    if (since == busy_mark) return wait;
    if (since == no_receiver_mark) return Clock::duration::zero();
    const auto quiet_for = Clock::now() - Clock::time_point(Clock::duration(since));
    return quiet_for >= wait ? Clock::duration::zero() : wait - quiet_for;
}

struct BatchScripts::State {
    using Clock = std::chrono::steady_clock;
    using Open = std::multiset<std::uint64_t>;  // a batch for each token out

    std::mutex mutex;
    Open matching, scripts;
    // A wait for the matching ran out, and no batch has found it caught up since.
    bool matching_ran_out = false;
    // Workers waiting for room in the job queue.
    std::size_t held_up = 0;
    // What the script waits since the scripts last caught up have taken: once it reaches the
    // limit, no batch waits for them again until they have.
    Clock::duration waited{};
    orvane::BoundedQueue<char>::Ends closed_one = orvane::BoundedQueue<char>::make(1);

    // A token's deleter; held up workers know their batches' state by it.
    struct Release {
        std::shared_ptr<State> state;
        Open State::*open;
        std::uint64_t batch;

        void operator()(void*) const {
            {
                std::lock_guard lock(state->mutex);
                auto& batches = (*state).*open;
                batches.erase(batches.find(batch));
            }
            state->wake();
        }
    };

    static BatchToken token(const std::shared_ptr<State>& state, Open State::*open, std::uint64_t batch) {
        {
            std::lock_guard lock(state->mutex);
            ((*state).*open).insert(batch);
        }
        return BatchToken(nullptr, Release{state, open, batch});
    }

    void wake() { (void)closed_one.sender.try_send(0); }  // a full queue already wakes the waiter

    static bool through(const Open& open, std::uint64_t batch) { return open.empty() || *open.begin() > batch; }
    template <class Check>
    bool locked(Check check) {
        std::lock_guard lock(mutex);
        return check();
    }

    // Whether `done()`, looked at under the lock, holds by the end of `limit`.
    template <class Done>
    boost::asio::awaitable<bool> until(Done done, Clock::duration limit) {
        using namespace boost::asio::experimental::awaitable_operators;
        boost::asio::steady_timer deadline(co_await boost::asio::this_coro::executor, limit);
        while (!locked(done)) {
            auto woken = co_await (closed_one.receiver.async_recv() || deadline.async_wait(boost::asio::use_awaitable));
            if (woken.index() == 1) co_return locked(done);
        }
        co_return true;
    }

    // Whether the batches through `batch` are matched, once waited for as far as it still pays.
    boost::asio::awaitable<bool> wait_for_matching(std::uint64_t batch, Clock::duration limit) {
        {
            std::lock_guard lock(mutex);
            if (through(matching, batch)) {
                matching_ran_out = false;
                co_return true;
            }
            if (matching_ran_out || held_up) co_return false;
        }
        co_await until([this, batch] { return through(matching, batch) || held_up; }, limit);
        std::lock_guard lock(mutex);
        matching_ran_out = !through(matching, batch);
        co_return !matching_ran_out;
    }

    // A stretch ends with a batch that finds the scripts caught up without waiting: one that had
    // to wait may already be behind the next.
    boost::asio::awaitable<void> wait_for_scripts(std::uint64_t batch, Clock::duration limit) {
        Clock::duration left;
        {
            std::lock_guard lock(mutex);
            if (through(scripts, batch)) {
                waited = {};
                co_return;
            }
            if (waited >= limit) co_return;
            left = limit - waited;
        }
        const auto from = Clock::now();
        const bool done = co_await until([this, batch] { return through(scripts, batch); }, left);
        const auto took = Clock::now() - from;
        std::lock_guard lock(mutex);
        waited = done ? waited + took : limit;
    }
};

BatchScripts::BatchScripts() : state_(std::make_shared<State>()) {}

BatchHold BatchScripts::open(std::uint64_t batch) {
    return {State::token(state_, &State::matching, batch), State::token(state_, &State::scripts, batch)};
}

// The scripts of a batch not yet matched cannot be done: when the matching is not waited for,
// neither are they.
boost::asio::awaitable<void> BatchScripts::wait_through(std::uint64_t batch, BatchWaits limits) {
    const bool matched = co_await state_->wait_for_matching(batch, limits.matching);
    if (matched) co_await state_->wait_for_scripts(batch, limits.scripts);
}

std::shared_ptr<void> BatchScripts::held_up(const BatchToken& token) {
    const auto* release = std::get_deleter<State::Release>(token);
    if (!release) return nullptr;
    auto state = release->state;
    {
        std::lock_guard lock(state->mutex);
        ++state->held_up;
    }
    state->wake();
    return std::shared_ptr<void>(nullptr, [state](void*) {
        std::lock_guard lock(state->mutex);
        --state->held_up;
    });
}

struct TriggerRoom::State {
    orvane::UiBacklog in_step{trigger_chunks_in_step, trigger_bytes_in_step};
    orvane::UiBacklog behind{trigger_queue_capacity, trigger_bytes_waiting, trigger_read_bytes};
    // Set once a read has waited the whole in-step wait; cleared when the reads that went on
    // since then have all been matched.
    std::atomic<bool> held_up{false};
    std::shared_ptr<std::atomic<std::size_t>> went_on = std::make_shared<std::atomic<std::size_t>>(0);
};

namespace {

// The credit of a read that went on while the workers were held up.
struct WentOn {
    WentOn(TriggerCredit c, std::shared_ptr<std::atomic<std::size_t>> count)
        : credit(std::move(c)), went_on(std::move(count)) {
        ++*went_on;
    }
    WentOn(const WentOn&) = delete;
    WentOn& operator=(const WentOn&) = delete;
    ~WentOn() { --*went_on; }
    TriggerCredit credit;
    std::shared_ptr<std::atomic<std::size_t>> went_on;
};

}  // namespace

TriggerRoom::TriggerRoom() : state_(std::make_shared<State>()) {}

// A read in step holds only its in-step credit, taken at once while there is room (a timed wait
// costs a flood a hop of the runtime for every read). The bound in bytes counts the reads that
// go on without the workers; its small blocks cost a channel step each only then.
boost::asio::awaitable<TriggerCredit> TriggerRoom::take(std::size_t bytes) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto state = state_;
    if (state->held_up.load() && state->went_on->load() == 0) state->held_up = false;
    if (!state->held_up.load()) {
        if (auto credit = state->in_step.try_take(bytes)) co_return credit;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, trigger_in_step_wait);
        auto first = co_await (state->in_step.take(bytes) || timer.async_wait(boost::asio::use_awaitable));
        if (first.index() == 0 && std::get<0>(first)) co_return std::move(std::get<0>(first));
        state->held_up = true;
    }
    auto credit = co_await state->behind.take(bytes);
    co_return std::make_shared<WentOn>(std::move(credit), state->went_on);
}

TriggerWorkers::TriggerWorkers(RawTextQueue::Ends raw, DecodedPacketsQueue::Ends decoded, TriggerPackage triggers,
                               const ScriptJobQueue::Sender& jobs, SharedConnectionQuiet quiet, SharedJobOrder order)
    : raw_(std::move(raw.sender)), decoded_(std::move(decoded.sender)), triggers_(std::move(triggers)),
      order_(std::move(order)) {
    raw_thread_ = std::thread(trigger_match_worker, std::move(raw.receiver), triggers_.raw_triggers, jobs, quiet, order_);
    try {
        decoded_thread_ = std::thread(decoded_trigger_worker, std::move(decoded.receiver), triggers_.decoded_triggers,
                                      jobs, std::move(quiet), order_);
    } catch (const std::system_error&) {
        raw_.close();
        raw_thread_.join();
        throw;
    }
}

TriggerWorkers::~TriggerWorkers() {
    raw_.close();
    decoded_.close();
    order_->close();
    // A worker waiting for a compile need not: what it still holds is shown nowhere now.
    for (auto* map : triggers_.maps()) release_matching(*map);
    for (auto* thread : {&raw_thread_, &decoded_thread_}) {
        if (thread->get_id() == std::this_thread::get_id()) {
            thread->detach();
        } else if (thread->joinable()) {
            thread->join();
        }
    }
}

}  // namespace dov
