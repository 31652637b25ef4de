#include "terminal/tab_output.hpp"

#include "platform/record_id.hpp"

#include <algorithm>
#include <iterator>
#include <string>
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

bool holds_text(const dov::ui::DisplayItems& items) {
    return std::ranges::any_of(items.packets, [](const vistra::DisplayPacket& packet) {
        const auto* data = std::get_if<vistra::packet::Data>(&packet);
        return data && (data->item->is_image || !data->item->text.empty());
    });
}

// Packets without text (a panel's end, a cursor move) leave the row in progress whose it was.
void append_shown_text(TermTab& tab, dov::ui::DisplayItems items, ChatWindowMap& windows) {
    const bool adds_text = holds_text(items);
    append_output(tab, std::move(items), windows);
    if (adds_text) tab.shown_row_open = last_row_unfinished(tab.ui.display);
}

// A row that script output left unfinished is the scripts' own: the next output goes on from it.
void append_script_output(TermTab& tab, dov::ui::DisplayItems items, ChatWindowMap& windows) {
    append_output(tab, std::move(items), windows);
    tab.shown_row_open = false;
}

bool shown_row_in_progress(const TermTab& tab) { return tab.shown_row_open && last_row_unfinished(tab.ui.display); }

// A line end goes first, so the batch does not go on from an unfinished row.
void open_own_row(const vistra::RichText& display, dov::ui::DisplayItems& items) {
    if (!last_row_unfinished(display)) return;
    items.packets.insert(items.packets.begin(), vistra::data_packet(vistra::new_text_item("\n")));
    if (!items.chat_marks.empty()) items.chat_marks.insert(items.chat_marks.begin(), 0);
}

// How many of the held outputs came up to the release of the prompt the display's last row
// shows (the batch shown last ended in it); 0 when none did.
std::size_t released_by_prompt(const TermTab& tab) {
    for (std::size_t i = tab.held_output.size(); i-- > 0;) {
        const auto& output = tab.held_output[i];
        if (output.follows_prompt && output.follows_batch == tab.batches_shown) return i + 1;
    }
    return 0;
}

// The script output that waited for the text shown so far, in the order it came. It never goes
// on from a row the server has not ended, unless that row is a released prompt.
void release_held_output(TermTab& tab, ChatWindowMap& windows) {
    std::size_t after_prompt = released_by_prompt(tab);
    while (!tab.held_output.empty() && tab.held_output.front().follows_batch <= tab.batches_shown &&
           (after_prompt > 0 || !shown_row_in_progress(tab))) {
        dov::ui::DisplayItems items = std::move(tab.held_output.front());
        tab.held_output.pop_front();
        if (after_prompt > 0) --after_prompt;
        if (!items.packets.empty()) append_script_output(tab, std::move(items), windows);
    }
}

// Output of a batch already shown waits for the end of the row in progress.
bool output_waits_for_line_end(const TermTab& tab) {
    return !tab.held_output.empty() && tab.held_output.front().follows_batch <= tab.batches_shown;
}

// The packets of `items` up to its first line end, which leave it; none when it has no line end.
dov::ui::DisplayItems take_first_line(dov::ui::DisplayItems& items) {
    dov::ui::DisplayItems line;
    line.tab_id = items.tab_id;
    auto& packets = items.packets;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        auto* data = std::get_if<vistra::packet::Data>(&packets[i]);
        const std::size_t lf = data ? data->item->text.find('\n') : std::string::npos;
        if (lf == std::string::npos) continue;
        std::size_t whole = i + 1;
        if (lf + 1 < data->item->text.size()) {
            vistra::DisplayItem rest = *data->item;
            rest.id = next_display_id();
            rest.text.erase(0, lf + 1);
            data->item->text.resize(lf + 1);
            packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(whole), vistra::data_packet(std::move(rest)));
            if (items.chat_marks.size() > i)
                items.chat_marks.insert(items.chat_marks.begin() + static_cast<std::ptrdiff_t>(whole), items.chat_marks[i]);
        }
        line.packets.assign(std::make_move_iterator(packets.begin()), std::make_move_iterator(packets.begin() + whole));
        packets.erase(packets.begin(), packets.begin() + static_cast<std::ptrdiff_t>(whole));
        const std::size_t marked = std::min(whole, items.chat_marks.size());
        line.chat_marks.assign(items.chat_marks.begin(), items.chat_marks.begin() + static_cast<std::ptrdiff_t>(marked));
        items.chat_marks.erase(items.chat_marks.begin(), items.chat_marks.begin() + static_cast<std::ptrdiff_t>(marked));
        break;
    }
    return line;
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
    // Held output stands between batches or inside one, so batches are joined only without it.
    if (tab.held_output.empty()) dov::take_following_batches(items, packets_shown_together);
    if (items.own_row) open_own_row(tab.ui.display, items);
    if (output_waits_for_line_end(tab)) {
        dov::ui::DisplayItems line = take_first_line(items);
        if (!line.packets.empty()) {
            append_shown_text(tab, std::move(line), windows);
            release_held_output(tab, windows);
        }
    }
    tab.batches_shown = std::max(tab.batches_shown, items.batch);
    append_shown_text(tab, std::move(items), windows);
    release_held_output(tab, windows);
}

}  // namespace orvane
