#pragma once
// What the handles of one view share with its widgets, timers and renders. UI thread only, but
// for the two cells handed to other threads.
#include "vistra_richdisplay/layout.hpp"
#include "vistra_richdisplay/panel_area.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vistra {

class LiveFrame;
class ViewColumn;
struct ReviewerState;

// A box in window coordinates, never with a negative size.
struct ScreenBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ScreenBox&) const = default;
};

struct ScreenBoxHash {
    std::size_t operator()(const ScreenBox& b) const {
        std::size_t h = static_cast<std::size_t>(b.x) * 73856093u;
        h ^= static_cast<std::size_t>(b.y) * 19349663u;
        h ^= static_cast<std::size_t>(b.w) * 83492791u;
        return h ^ static_cast<std::size_t>(b.h) * 2654435761u;
    }
};

// A position in the laid-out text: a piece of an entry, a character of it, content coordinates.
struct TextPoint {
    std::size_t piece = 0;
    std::size_t ch = 0;
    std::int32_t x = 0;
    Pos y = 0;
};

using ClickAreas = std::unordered_map<ScreenBox, std::uint64_t, ScreenBoxHash>;  // -> serial

struct ViewState : std::enable_shared_from_this<ViewState> {
    std::unique_ptr<TextMeasurer> measurer;
    EntryStore entries;
    Color background = black_index;
    std::uint64_t cache_limit = 100;
    std::shared_ptr<const Notifier> notifier;
    DrawState draw_state;
    std::shared_ptr<std::atomic<Font>> default_font = std::make_shared<std::atomic<Font>>(0);
    Color default_color = 0xFFFFFF00;
    std::int32_t default_size = 16;
    std::string measure_char = "A";
    std::size_t tab_width = 4;
    bool join_lines = false;
    LinePiece layout_cursor = new_layout_cursor(16);
    std::optional<OpenRow> open_row;  // the newest entries, stored without pieces, while their row goes on
    bool cursor_visible = false;
    std::shared_ptr<std::atomic<bool>> flow_flag = std::make_shared<std::atomic<bool>>(true);
    std::atomic<std::uint64_t> grid_rows{1}, grid_cols{1};
    // Panel mode keeps the flowing text here while the server draws its screen.
    EntryStore saved_entries;
    std::optional<PanelArea> panel;

    std::shared_ptr<ReviewerState> reviewer;  // the open scroll-back reviewer
    bool reviewer_request = false;            // a wheel-up waits for the opening tick

    // Debounced render: the latest request, whether one came during the last wait, and whether
    // any is pending.
    bool render_armed = false;
    bool render_arrived = false;
    bool render_pending = false;
    bool render_redraw = false;

    LiveFrame* frame = nullptr;        // cleared when the widget goes
    ViewColumn* container = nullptr;

    // Owned by the drawing and pointer handling.
    unsigned long offscreen = 0;  // the toolkit's Fl_Offscreen (its X header clashes with ours)
    int offscreen_w = 0, offscreen_h = 0;
    ClickAreas click_areas;
    std::vector<std::weak_ptr<LinePiece>> selected_pieces;
    bool has_selection = false;
    std::pair<int, int> last_size{0, 0};
    std::size_t press_entry = 0;
    TextPoint press_point;

    ~ViewState();
};

// Content y of the frame's top edge: the newest line sits 5 px above the bottom once the content
// is taller than the view.
Pos view_scroll_offset(const EntryStore& entries, int view_height);

// Gives the entries from content y `offset` down to the newest their pieces; returns the first.
std::size_t lay_out_visible(ViewState& state, Pos offset);

void render_debounce(ViewState& state, bool redraw);
// Paints the visible entries into the offscreen buffer and refills the click areas.
void render_live(ViewState& state);
void draw_live_view(ViewState& state);
int handle_live_view_event(ViewState& state, int event);
void on_view_resize(ViewState& state, int w, int h);
// The column's own events: the reviewer's opening event, and the wheel after the children.
int handle_view_column_event(ViewState& state, int event, const std::function<int()>& children);
void start_blink_timer(ViewState& state);
void release_view_resources(ViewState& state);
void notify_view(const ViewState& state, const DisplayNotice& notice);

// The entry of an item as this view shows it: tabs expanded, the view's font and colours where
// the item has none of its own. Not laid out.
DisplayEntry view_entry(const ViewState& state, DisplayItem&& item);
// Lays the item out after the last one and stores it (through the panel while one exists).
void append_to_view(ViewState& state, DisplayItem&& item);
// Gives the newest line its pieces, and the cursor still at its end that line: before the cursor
// moves along it.
void lay_out_newest_line(ViewState& state);
// Whether `entry`, about to be laid out at the cursor, goes on with `last` (which ends there) and
// is kept as part of it: text in the same look, neither with a menu or a picture.
bool continues_entry(const ViewState& state, const DisplayEntry& last, const DisplayEntry& entry);
int layout_width(const ViewState& state);

// Panel area and the other control packets.
void set_panel_flow(ViewState& state, bool on);
void move_cursor_vertically(ViewState& state, std::int64_t rows);
void move_cursor_horizontally(ViewState& state, std::int64_t columns);
void position_cursor(ViewState& state, std::uint64_t row, std::uint64_t column);
void erase_display(ViewState& state, std::uint8_t n);
// Writes a text entry into the panel rows and shows them below the page of text above the screen,
// or the flowing text once the screen has scrolled through a whole page.
void write_through_panel(ViewState& state, const DisplayEntry& entry);
// Follows a new grid size: rows and columns, and the panel's bottom.
void resize_panel(ViewState& state);
// Appends copies of the screen's rows as they stand, down to the last one written, as the lines
// they become once they scroll off: a row never written between others is a blank line.
void copy_screen_rows(ViewState& state, EntryStore& into);

// The size of the buffer drawn into.
struct DrawArea {
    int w = 0;
    int h = 0;
};

// A reviewer's search marks on one entry: every occurrence of the keyword, one of them focused.
struct SearchMarks {
    std::string_view keyword;
    std::optional<std::size_t> search_focus;
};
// The character ranges of the keyword's occurrences in the text, in order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> keyword_hits(std::string_view text, std::string_view keyword);

// Draws what lies in the area of one entry at its content position less `offset`, in the current
// drawing target.
void draw_entry(const DisplayEntry& entry, Pos offset, const DrawState& draw, DrawArea area,
                const std::optional<SearchMarks>& marks = std::nullopt);

}  // namespace vistra
