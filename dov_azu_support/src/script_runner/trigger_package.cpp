#include "dov_azu_support/script_runner/trigger_package.hpp"

#include "dov_azu_support/script_runner/required_literal.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <set>

namespace dov {
namespace {

bool is_on(const std::optional<std::uint8_t>& value) { return value && *value != 0; }

std::string key_text(std::uint8_t set_order, std::size_t position, const std::string& name) {
    const auto number = static_cast<std::uint32_t>(set_order * 65536u + position);
    return std::to_string(number) + "_" + name;
}

CompiledExpression compiled_expression(Regex regex, const db::TriggerExpressionEntity& e) {
    return CompiledExpression{std::move(regex),
                              e.expr_name.value_or(""),
                              is_on(e.enable),
                              is_on(e.require_captures),
                              is_on(e.strong),
                              is_on(e.blink),
                              is_on(e.underline),
                              e.effects.value_or(0),
                              e.color.value_or(0),
                              e.bg_color.value_or(0),
                              e.size.value_or(0),
                              required_literal(*e.expr)};
}

// Failed expressions are left out with their text kept in the item; returns how many failed.
std::int32_t compile_expressions(db::TriggerItem& item, CompiledTrigger& trigger) {
    std::int32_t errors = 0;
    for (std::size_t j = 0; j < item.expressions.size(); ++j) {
        const auto& expression = item.expressions[j];
        if (!expression.expr || is_blank(*expression.expr)) continue;
        const auto engine = expression.enhanced == 1 ? RegexEngine::Extended : RegexEngine::Plain;
        auto regex = Regex::compile(*expression.expr, engine);
        if (!regex) {
            item.expr_errors[j] = regex.error().message;
            ++errors;
            continue;
        }
        trigger.expressions.push_back(compiled_expression(std::move(*regex), expression));
    }
    return errors;
}

CompiledTrigger compiled_trigger(const db::TriggerInfoEntity& info, std::string name,
                                 bool set_enabled) {
    CompiledTrigger trigger;
    trigger.name = std::move(name);
    trigger.action = info.action.value_or("");
    trigger.fail_action = info.fail_action.value_or("");
    trigger.set_enabled = set_enabled;
    trigger.trigger_enabled = is_on(info.enable);
    trigger.enabled = trigger.set_enabled && trigger.trigger_enabled;
    const auto combine = info.result_combine_type.value_or(0);
    trigger.combine = combine < 4 ? combine : 0;
    return trigger;
}

// A trigger lives in one phase only, also right after its phase changed.
void place(const TriggerPackage& triggers, const std::string& key, CompiledTrigger trigger,
           bool after_decoded) {
    const auto& home = after_decoded ? triggers.decoded_triggers : triggers.raw_triggers;
    const auto& other = after_decoded ? triggers.raw_triggers : triggers.decoded_triggers;
    std::optional<CompiledTrigger> replaced, moved;
    {
        std::unique_lock lock(home->mutex);
        auto [at, inserted] = home->triggers.try_emplace(key, std::move(trigger));
        if (!inserted) replaced = std::exchange(at->second, std::move(trigger));
        home->count = home->triggers.size();
        home->version = next_trigger_map_version();
    }
    std::unique_lock lock(other->mutex);
    auto found = other->triggers.find(key);
    if (found == other->triggers.end()) return;
    moved = std::move(found->second);
    other->triggers.erase(found);
    other->count = other->triggers.size();
    other->version = next_trigger_map_version();
}

void remove_gone(TriggerMap& map, const std::set<std::string>& keys) {
    std::vector<CompiledTrigger> gone;
    std::unique_lock lock(map.mutex);
    for (auto it = map.triggers.begin(); it != map.triggers.end();) {
        if (keys.contains(it->first)) {
            ++it;
            continue;
        }
        gone.push_back(std::move(it->second));
        it = map.triggers.erase(it);
    }
    map.count = map.triggers.size();
    map.version = next_trigger_map_version();
}

std::set<std::string> item_keys(const PackageTree& cell) {
    std::set<std::string> keys;
    std::shared_lock lock(cell.mutex);
    for (const auto& set : cell.package.trigger_sets) {
        for (const auto& item : set.triggers) {
            if (item.key) keys.insert(*item.key);
        }
    }
    return keys;
}

// Visits the compiled triggers of both maps, each under its write lock, until `visit` says
// it is done with that map.
template <class Visit>
void for_each_map(const ScriptRunner& runner, Visit visit) {
    for (auto* map : runner.trigger_package.maps()) {
        std::unique_lock lock(map->mutex);
        map->version = next_trigger_map_version();
        for (auto& [key, trigger] : map->triggers) {
            if (visit(trigger)) break;
        }
    }
}

std::string trigger_name(std::string_view set_name, std::string_view trigger_name) {
    std::string name(set_name);
    name += '/';
    name += trigger_name;
    return name;
}

}  // namespace

std::uint64_t next_trigger_map_version() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool is_blank(std::string_view text) {
    static const Regex blank = *Regex::compile(R"(^\s*$)", RegexEngine::Plain);
    return blank.matches(text);
}

std::int32_t compile_trigger_package(const ScriptRunner& runner) {
    std::int32_t errors = 0;
    {
        std::unique_lock lock(runner.package->mutex);
        for (auto& set : runner.package->package.trigger_sets) {
            if (!set.set || set.triggers.empty()) continue;
            const bool set_enabled = is_on(set.set->enable);
            for (std::size_t p = 0; p < set.triggers.size(); ++p) {
                auto& item = set.triggers[p];
                auto name = trigger_name(set.set_name, item.name);
                item.key = key_text(set.set_order, p, name);
                if (!item.changed) continue;
                item.changed = false;
                if (!item.info) continue;
                auto trigger = compiled_trigger(*item.info, std::move(name), set_enabled);
                errors += compile_expressions(item, trigger);
                place(runner.trigger_package, *item.key, std::move(trigger), is_on(item.info->after_decoded));
            }
        }
    }
    const auto keys = item_keys(*runner.package);
    for (auto* map : runner.trigger_package.maps()) remove_gone(*map, keys);
    return errors;
}

void hold_matching_for_compile(const ScriptRunner& runner) {
    for (auto* map : runner.trigger_package.maps()) map->held.store(true);
}

void release_matching(TriggerMap& map) {
    map.held.store(false);
    map.held.notify_all();
}

void release_matching(const ScriptRunner& runner) {
    for (auto* map : runner.trigger_package.maps()) release_matching(*map);
}

void toggle_single_trigger_expression(const ScriptRunner& runner, std::string_view set_name,
                                      std::string_view trigger, std::string_view expr_name,
                                      bool on) {
    const auto name = trigger_name(set_name, trigger);
    for_each_map(runner, [&](CompiledTrigger& compiled) {
        if (compiled.name != name) return false;
        for (auto& expression : compiled.expressions) {
            if (expression.name != expr_name) continue;
            expression.enabled = on;
            return true;
        }
        return false;
    });
}

void toggle_single_trigger(const ScriptRunner& runner, std::string_view set_name,
                           std::string_view trigger, bool on) {
    const auto name = trigger_name(set_name, trigger);
    for_each_map(runner, [&](CompiledTrigger& compiled) {
        if (compiled.name != name) return false;
        compiled.trigger_enabled = on;
        compiled.enabled = on && compiled.set_enabled;
        return true;
    });
}

void toggle_single_trigger_set(const ScriptRunner& runner, std::string_view set_name, bool on) {
    for_each_map(runner, [&](CompiledTrigger& compiled) {
        const std::string_view name = compiled.name;
        if (name.substr(0, name.find('/')) == set_name) {
            compiled.set_enabled = on;
            compiled.enabled = on && compiled.trigger_enabled;
        }
        return false;
    });
}

}  // namespace dov
