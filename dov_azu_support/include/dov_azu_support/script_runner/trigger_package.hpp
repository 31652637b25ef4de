#pragma once
// A runner's compiled triggers, split by the phase they are matched in: the raw received text
// before decoding, and the styled pieces after it. Both maps are ordered by key text, the order
// in which every reader visits them.
#include "dov_azu_support/regex.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

struct ScriptRunner;

struct CompiledExpression {
    Regex regex;
    std::string name;
    bool enabled = false;
    bool require_captures = false;
    bool strong = false;
    bool blink = false;
    bool underline = false;
    std::uint8_t effects = 0;  // db::EffectBits: which style conditions apply after decoding
    std::uint8_t color = 0;
    std::uint8_t bg_color = 0;
    std::uint8_t size = 0;
    // Text every match contains (see required_literal); empty when none is known.
    std::string required;
};

struct CompiledTrigger {
    std::string name;  // set name + "/" + trigger name
    std::vector<CompiledExpression> expressions;  // usable ones, in stored order
    std::string action;
    std::string fail_action;
    bool enabled = false;  // set_enabled && trigger_enabled
    bool set_enabled = false;
    bool trigger_enabled = false;
    std::uint8_t combine = 0;  // db::ResultCombineType
};

std::uint64_t next_trigger_map_version();

struct TriggerMap {
    mutable std::shared_mutex mutex;
    std::map<std::string, CompiledTrigger> triggers;
    // The size of `triggers`, set under the write lock: the receive task's hand-offs read it
    // without waiting for a worker or a compile that holds the lock.
    std::atomic<std::size_t> count{0};
    // Renewed under the write lock whenever `triggers` or a switch in them changes, from one
    // process-wide sequence: a reader that keeps an index of the map knows when to rebuild it.
    std::uint64_t version = next_trigger_map_version();
    // Set while a compile that the receive path does not wait for runs (see
    // hold_matching_for_compile).
    std::atomic<bool> held{false};
};
using SharedTriggerMap = std::shared_ptr<TriggerMap>;

// A runner's compiled triggers: one map per phase.
struct TriggerPackage {
    SharedTriggerMap raw_triggers;      // matched on the received text before decoding
    SharedTriggerMap decoded_triggers;  // matched on the styled pieces after it

    std::array<TriggerMap*, 2> maps() const { return {raw_triggers.get(), decoded_triggers.get()}; }
};

// Empty or nothing but (Unicode) white space: such expressions and scripts are left out.
bool is_blank(std::string_view text);

// Lock order: the runner's package before a map; no code waits for the package while it holds
// a map lock.
//
// Compiles the triggers marked changed into the map of their phase (and out of the other one),
// writes every trigger item's key, and drops the entries whose trigger has gone. Returns how
// many expressions failed to compile; their texts stay in the items' expr_errors.
std::int32_t compile_trigger_package(const ScriptRunner& runner);

// For a compile that runs beside the receive path: from `hold_matching_for_compile` until
// `release_matching`, the hand-offs queue every unit, also before any trigger is compiled, and
// the workers keep what they are given, so the text that arrives meanwhile is matched, in
// order, by the triggers the compile gives.
void hold_matching_for_compile(const ScriptRunner& runner);
void release_matching(const ScriptRunner& runner);
void release_matching(TriggerMap& map);

// Switches of the compiled maps only; names that match nothing change nothing.
void toggle_single_trigger_expression(const ScriptRunner& runner, std::string_view set_name,
                                      std::string_view trigger_name, std::string_view expr_name,
                                      bool on);
void toggle_single_trigger(const ScriptRunner& runner, std::string_view set_name,
                           std::string_view trigger_name, bool on);
void toggle_single_trigger_set(const ScriptRunner& runner, std::string_view set_name, bool on);

}  // namespace dov
