#pragma once
// Switching a tab's timers and triggers on and off in its running configuration. The change
// stays in memory; the tab's runner is told through the control channel.
#include "dov_azu_support/script_runner/run_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dov {

// `legacy` is the form of the old single-item functions timer() and trigger(): switching one
// timer (trigger) on leaves its group (set) as it is.
enum class SwitchForm : std::uint8_t { current, legacy };

// Switches group `group`, or with `timer` that timer of the first group of that name holding it
// (switching a timer on switches its group on too). True when found.
bool tm(std::int64_t account_id, std::uint64_t tab_id, const SharedVersionPackage& package,
        const std::string& group, const std::optional<std::string>& timer, bool on,
        SwitchForm form = SwitchForm::current);

// Switches trigger set `set`, or with `trigger` that trigger of the first set of that name
// holding it (switching a trigger on switches its set on too). True when found.
bool trg(std::uint64_t tab_id, const SharedVersionPackage& package, const std::string& set,
         const std::optional<std::string>& trigger, bool on,
         SwitchForm form = SwitchForm::current);

// The notice the old functions show: "timer" (also for "timers"), "trigger" or "triggers".
std::string deprecation_notice(std::string_view function);
// Shows the notice in the tab.
void post_deprecation_notice(std::uint64_t tab_id, std::string_view function);

}  // namespace dov
