#include "terminal/tab_output.hpp"

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

// A flooded tab's waiting batches are shown in one go, up to about this many packets: a few
// milliseconds of layout, so one call stays within the UI loop's slice.
constexpr std::size_t packets_shown_together = 2048;

void append_output(TermTab& tab, dov::ui::DisplayItems items, ChatWindowMap& windows) {
    route_chat_output(std::move(items.packets), items.chat_marks, &tab.ui.display, tab.chat_keep->load(),
                      items.tab_id, windows);
}

// A line end goes first, so the batch does not go on from an unfinished row.
void open_own_row(const vistra::RichText& display, dov::ui::DisplayItems& items) {
    if (!last_row_unfinished(display)) return;
    items.packets.insert(items.packets.begin(), vistra::data_packet(vistra::new_text_item("\n")));
    if (!items.chat_marks.empty()) items.chat_marks.insert(items.chat_marks.begin(), 0);
}

// The script output that waited for the batches shown so far, in the order it came.
void release_held_output(TermTab& tab, ChatWindowMap& windows) {
    while (!tab.held_output.empty() && tab.held_output.front().follows_batch <= tab.batches_shown) {
        dov::ui::DisplayItems items = std::move(tab.held_output.front());
        tab.held_output.pop_front();
        append_output(tab, std::move(items), windows);
    }
}

}  // namespace

bool last_row_unfinished(const vistra::RichText& display) {
    if (display.panel()) return false;
    const auto& entries = display.entries();
    for (auto it = entries.end(); it != entries.begin();) {
        const vistra::DisplayEntry& entry = *--it;
        if (entry.is_image) return true;
        if (!entry.text.empty()) return !entry.text.ends_with('\n');
    }
    return false;
}

void show_tab_output(dov::ui::DisplayItems items, TabMap& tabs, ChatWindowMap& windows) {
    const auto found = tabs.find(items.tab_id);
    if (found == tabs.end()) {
        route_chat_output(std::move(items.packets), items.chat_marks, nullptr, false, items.tab_id, windows);
        return;
    }
    TermTab& tab = found->second;
    if (items.follows_batch != 0) {
        tab.held_output.push_back(std::move(items));
        release_held_output(tab, windows);
        return;
    }
    dov::take_following_batches(items, packets_shown_together);
    if (items.own_row) open_own_row(tab.ui.display, items);
    tab.batches_shown = std::max(tab.batches_shown, items.batch);
    append_output(tab, std::move(items), windows);
    release_held_output(tab, windows);
}

}  // namespace orvane
