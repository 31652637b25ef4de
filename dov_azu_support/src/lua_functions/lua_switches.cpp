#include "dov_azu_support/lua_functions/lua_switches.hpp"

#include "dov_azu_support/script_output.hpp"
#include "dov_azu_support/script_runner/timer_service.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace dov {
namespace {

void send_timer_controls(std::uint64_t tab_id, const std::string& group,
                         const std::vector<std::string>& timers, bool on) {
    auto channel = control_channel();
    if (!channel) return;
    const auto control = on ? RunControl::Continue : RunControl::Terminate;
    for (const auto& timer : timers) {
        (void)channel->send(control::ControlRunningTimer{tab_id, timer_key(group, timer), control});
    }
}

void send_trigger_message(ControlMessage message) {
    auto channel = control_channel();
    if (!channel) return;
    if (auto sent = channel->send(std::move(message)); !sent) {
        orvane::log::get("dov_azu_support::lua_functions")
            ->error("发送广播消息失败：{}", sent.error().message);
    }
}

std::uint8_t flag(bool on) { return on ? 1 : 0; }

bool named(const db::TimerGroupItem& item, const std::string& group) {
    return item.group && item.group->group_name == group;
}

}  // namespace

bool tm(std::int64_t account_id, std::uint64_t tab_id, const SharedVersionPackage& package,
        const std::string& group, const std::optional<std::string>& timer, bool on,
        SwitchForm form) {
    std::vector<std::string> switched;
    {
        std::unique_lock lock(package->mutex);
        auto& groups = package->package.timer_groups;
        if (!timer) {
            auto found = std::find_if(groups.begin(), groups.end(),
                                      [&](const auto& item) { return named(item, group); });
            if (found == groups.end()) return false;
            found->group->enable = flag(on);
            for (const auto& entry : found->timers) {
                if (entry.name) switched.push_back(*entry.name);
            }
        } else {
            for (auto& item : groups) {
                if (!named(item, group)) continue;
                if (on && form == SwitchForm::current) item.group->enable = 1;
                auto found = std::find_if(item.timers.begin(), item.timers.end(),
                                          [&](const auto& entry) { return entry.name == *timer; });
                if (found == item.timers.end()) continue;
                found->enable = flag(on);
                switched.push_back(*timer);
                break;
            }
            if (switched.empty()) return false;
        }
    }
    send_ui_message(ui::TimerRunStateChanged{account_id});
    send_timer_controls(tab_id, group, switched, on);
    return true;
}

bool trg(std::uint64_t tab_id, const SharedVersionPackage& package, const std::string& set,
         const std::optional<std::string>& trigger, bool on, SwitchForm form) {
    {
        std::unique_lock lock(package->mutex);
        auto& sets = package->package.trigger_sets;
        if (!trigger) {
            auto found = std::find_if(sets.begin(), sets.end(), [&](const auto& item) {
                return item.set && item.set_name == set;
            });
            if (found == sets.end()) return false;
            found->set->enable = flag(on);
        } else {
            bool any = false;
            for (auto& item : sets) {
                if (item.set_name != set) continue;
                auto found = std::find_if(item.triggers.begin(), item.triggers.end(),
                                          [&](const auto& entry) { return entry.name == *trigger; });
                if (found == item.triggers.end()) continue;
                if (found->info) found->info->enable = flag(on);
                if (on && form == SwitchForm::current && item.set) item.set->enable = 1;
                any = true;
                break;
            }
            if (!any) return false;
        }
    }
    if (trigger) {
        send_trigger_message(control::ToggleSingleTrigger{tab_id, set, *trigger, on});
    } else {
        send_trigger_message(control::ToggleSingleTriggerSet{tab_id, set, on});
    }
    return true;
}

std::string deprecation_notice(std::string_view function) {
    if (function == "timer" || function == "timers") {
        return "timer 函数已经作废，请尽快更换为新函数 tm(bool, string[, string])。\n"
               "参数1：true启用，false禁用。\n参数2：定时器组名。\n参数3：可选，定时器名。";
    }
    return std::string(function) +
           " 函数已经作废，请尽快更换为新函数 trg(bool, string[, string])。\n"
           "参数1：true启用，false禁用。\n参数2：触发器集合名。\n参数3：可选，触发器名。";
}

void post_deprecation_notice(std::uint64_t tab_id, std::string_view function) {
    auto item = vistra::new_text_item(deprecation_notice(function));
    item.font = 14;
    item.size = 32;
    item.fg_color = 92;
    item.custom_font = true;
    item.custom_color = true;
    std::vector<vistra::DisplayPacket> packets;
    packets.push_back(vistra::data_packet(std::move(item)));
    send_script_output(std::move(packets), tab_id);
}

}  // namespace dov
