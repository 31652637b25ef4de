#pragma once
// The live text view of a terminal tab, the history viewer and the chat window: keeps the newest
// entries of a stream of items, lays each one out once, and shows the end of the stream.
//
// A RichText is a handle: copies refer to the same view. Everything but panel_flow_flag() and
// font_cell() belongs to the UI thread.
#include "vistra_richdisplay/display_entry.hpp"
#include "vistra_richdisplay/display_item.hpp"
#include "vistra_richdisplay/entry_store.hpp"
#include "vistra_richdisplay/panel_area.hpp"
#include "vistra_richdisplay/rich_reviewer.hpp"
#include "vistra_richdisplay/text_measurer.hpp"

#include "platform/result.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class Fl_Box;

namespace orvane {
class Flex;
}

namespace vistra {

namespace notice {
// A right-click on a clickable piece without a menu, or a picked menu entry of a text piece (its
// action's chosen_cmd then holds the picked command).
struct Item {
    DisplayItem item;
};
// The view changed size; cols and rows before they are clamped to at least 1.
struct Resized {
    std::int32_t old_w, old_h, new_w, new_h, cols, rows;
};
// A picked menu entry of an image; x, y is the clicked point from the picture's top-left corner.
struct ImageCommand {
    std::string cmd;
    std::optional<std::string> image_src;
    std::optional<CacheFile> cache_file;
    std::int32_t x, y;
    std::int64_t id;
    std::int32_t target_w, target_h;
};
}  // namespace notice

using DisplayNotice = std::variant<notice::Item, notice::Resized, notice::ImageCommand>;
// The owner's handler; called on the UI thread, never while the view holds a lock.
using Notifier = std::function<void(const DisplayNotice&)>;

struct ViewState;

class RichText {
public:
    // Builds the column container holding the drawing frame, in the current group. The measurer
    // defaults to the toolkit's.
    RichText(int x, int y, int w, int h, const char* label = nullptr,
             std::unique_ptr<TextMeasurer> measurer = nullptr);

    // Lays the item out after the previous one and keeps it, dropping the oldest entries beyond
    // the cache size. Tabs become four spaces, carriage returns are removed.
    void append_item(DisplayItem item);
    // Applies the packets in order, then renders once after the burst settles.
    void apply_packets(std::vector<DisplayPacket> packets);

    // Background of the view and of items appended from now on without one of their own.
    void set_background_color(Color color);
    Color background_color() const;
    // Most entries kept; trims at once.
    void set_cache_size(std::uint64_t n);
    // Whether lines of one look appended apart join one entry, as they would have come in one
    // append (a server's text cut anywhere by the network); off, each appended line keeps its own.
    void set_join_lines(bool on);
    void set_text_font(Font font);
    Font text_font() const;
    // The default-font cell itself, readable from any thread.
    std::shared_ptr<std::atomic<Font>> font_cell() const;
    void set_text_color(Color color);
    Color text_color() const;
    // Before the first entry this also resizes the layout cursor.
    void set_text_size(std::int32_t size);
    std::int32_t text_size() const;
    // The view in character cells of the default font: (columns, rows), as sent for the telnet
    // window size.
    std::pair<std::int32_t, std::int32_t> grid_size() const;
    // The switch shared with the panel-flow processor of the connection.
    std::shared_ptr<std::atomic<bool>> panel_flow_flag() const;
    bool cursor_visible() const;

    // Installs the owner's handler, replacing any earlier one; nullopt removes it.
    void set_notifier(std::optional<Notifier> notifier);

    // Applies the patch to the entry with its id, here and in the open reviewer.
    void patch_item_by_id(const ItemPatch& patch);

    // Flowing text (true) or the panel screen (false); the flowing text waits in saved_entries.
    void set_panel_flow(bool on);
    const PanelArea* panel() const;
    const EntryStore& saved_entries() const;

    // Searches the keyword (case-sensitive) in the reviewer, opening it when needed, and focuses
    // the next hit, newest first and round again; true when a hit is focused. An absent or
    // empty keyword clears the marks.
    bool search(const std::optional<std::string>& keyword, bool backward = false);
    // Opens this view's reviewer when it has entries and none is open; true when it opened.
    orvane::Result<bool> open_reviewer();
    // Closes the reviewer when it is scrolled to its end; true when it closed.
    bool auto_close_reviewer();
    // Drops every entry and closes the reviewer whatever its position.
    void clear();
    std::optional<RichReviewer> reviewer() const;

    const EntryStore& entries() const;
    const LinePiece& layout_cursor() const;
    DrawState draw_state() const;

    orvane::Flex* container() const;
    Fl_Box* frame() const;

private:
    std::shared_ptr<ViewState> state_;
};

// Copies the text with a line break after every sentence end (". ", "。", "?", "？", "!", "！").
std::string break_after_sentences(std::string_view text);

}  // namespace vistra
