#pragma once
// The chat window of a terminal tab: collects the lines of the game's public channels. Output
// the content pipeline marked as such goes there instead of the tab display, or to both while
// the tab's 聊天 switch is on. UI thread only.
#include "dov_azu_support/db_support/account.hpp"
#include "vistra_richdisplay/display_item.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include "windows/small_windows.hpp"  // after the others: it brings in X11 macros

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orvane {

using ChatWindow = PublicMessageUi;
// Entries stay for the whole run: a closed chat window only hides and keeps collecting.
using ChatWindowMap = std::unordered_map<std::uint64_t, ChatWindow>;

// Shows the window of the tab (building it the first time) with the tab display's look.
void show_chat_window(const vistra::RichText& tab_display, const dov::db::AccountInfoEntity& account,
                      std::atomic<bool>& chat_window_open, std::uint64_t tab_id, ChatWindowMap& windows);

// The tab's side: `tab` takes any tab record with `ui.display`, `account` and
// `chat_window_open`.
template <class Tab>
void show_chat_window(const Tab& tab, std::uint64_t tab_id, ChatWindowMap& windows) {
    show_chat_window(tab.ui.display, tab.account, *tab.chat_window_open, tab_id, windows);
}

struct ChatRoute {
    std::vector<vistra::DisplayPacket> main;  // for the tab display
    std::vector<vistra::DisplayPacket> chat;  // for the chat window
};

// `chat_marks` runs beside `packets` (missing marks count as 0): a packet marked 0 goes to the
// tab, any other to the chat window, and, with `keep`, a copy of it to the tab first.
ChatRoute split_chat_output(std::vector<vistra::DisplayPacket> packets,
                            const std::vector<std::int64_t>& chat_marks, bool keep);

// Applies one batch of a tab's output. `tab_display` is null once the tab is closed; its chat
// window still gets the marked part.
void route_chat_output(std::vector<vistra::DisplayPacket> packets, const std::vector<std::int64_t>& chat_marks,
                       const vistra::RichText* tab_display, bool keep, std::uint64_t tab_id,
                       ChatWindowMap& windows);

// The UI loop's side: `tabs` is any map from tab id to a tab record with `ui.display` and
// `chat_keep`.
template <class TabMap>
void chat_window_append(std::vector<vistra::DisplayPacket> packets, const std::vector<std::int64_t>& chat_marks,
                        std::uint64_t tab_id, const TabMap& tabs, ChatWindowMap& windows) {
    const auto tab = tabs.find(tab_id);
    if (tab == tabs.end()) {
        route_chat_output(std::move(packets), chat_marks, nullptr, false, tab_id, windows);
        return;
    }
    route_chat_output(std::move(packets), chat_marks, &tab->second.ui.display, tab->second.chat_keep->load(),
                      tab_id, windows);
}

}  // namespace orvane
