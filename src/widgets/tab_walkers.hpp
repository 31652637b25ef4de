#pragma once
// Walkers from the main window's tab strip to the tab the user is looking at.
//
// The structure they rely on: tab strip → active tab group → its child 0, the tab's root group
// → child 0 the display widget, child 1 (fewer than 3 children) or child 2 the command-line
// group → child 1 the command input. A tab's id is a record id given when it opened, so the
// tab is found in the tab map by its group, never worked out from a widget's address.
//
// The map walkers take any map from tab id to a tab value with the fields `ui.tab_group`,
// `ui.display`, `account` and `telnet_sender`; the tab list for remote watch takes `account` and
// `server_key`.
#include "dov_azu_support/remote_types.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/result.hpp"

#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane {

// The active tab's group once its display widget is there.
Result<Fl_Group*> active_tab_group_with_display(Fl_Tabs& tab_strip);

// The command input of the active tab (no tab map needed).
Result<Fl_Widget*> active_command_input(Fl_Tabs& tab_strip);

// The shared walk: finds the active tab in `tabs` and hands back `pick(id, tab)`.
template <class TabMap, class Pick>
auto active_panel_widgets(Fl_Tabs& tab_strip, const TabMap& tabs, Pick pick)
    -> Result<decltype(pick(std::uint64_t{}, tabs.begin()->second))> {
    auto group = active_tab_group_with_display(tab_strip);
    if (!group) return fail(std::move(group).error());
    for (const auto& [id, tab] : tabs) {
        if (static_cast<const Fl_Widget*>(tab.ui.tab_group) == *group) return pick(std::uint64_t{id}, tab);
    }
    return fail("当前tab没有子元素！");
}

// The tab id and the tab's display.
template <class TabMap>
auto active_tab_display(Fl_Tabs& tab_strip, const TabMap& tabs) {
    return active_panel_widgets(tab_strip, tabs,
                                [](const auto& id, const auto& tab) { return std::pair(id, tab.ui.display); });
}

// The tab id and a copy of the whole tab (its shared handles gain a holder each).
template <class TabMap>
auto active_term_tab(Fl_Tabs& tab_strip, const TabMap& tabs) {
    return active_panel_widgets(tab_strip, tabs,
                                [](const auto& id, const auto& tab) { return std::pair(id, tab); });
}

// A copy of the tab's account, the tab id and the tab's sender handle, in that order.
template <class TabMap>
auto active_tab_account(Fl_Tabs& tab_strip, const TabMap& tabs) {
    return active_panel_widgets(tab_strip, tabs, [](const auto& id, const auto& tab) {
        return std::tuple(tab.account, id, tab.telnet_sender);
    });
}

// A tab's name for the watcher: its account's profile unless that is blank, else its server key.
std::string remote_tab_name(const std::optional<std::string>& profile, const std::string& server_key);

// The open tabs to the remote watcher; nothing before the control broadcast exists.
template <class TabMap>
void send_remote_data_text(const TabMap& tabs) {
    if (!dov::control_channel()) return;
    std::vector<dov::RemoteTabData> list;
    for (const auto& [id, tab] : tabs) {
        list.push_back({std::to_string(id), remote_tab_name(tab.account.profile, tab.server_key)});
    }
    (void)dov::send_control_message(dov::control::RemoteData{dov::remote::Tabs{std::move(list)}});
}

}  // namespace orvane
