#pragma once
// The reviewer's state, shared by its scroll area's handlers, its blink timer and its view.
#include "pointer.hpp"
#include "view_state.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Fl_Scroll;
class Fl_Widget;

namespace vistra {

class ReviewScroll;

struct ReviewerState {
    EntryStore entries;
    Color background = black_index;
    ClickAreas click_areas;
    unsigned long offscreen = 0;  // Fl_Offscreen
    int offscreen_w = 0, offscreen_h = 0;
    DrawState draw_state;
    std::string measure_char = "A";
    std::int32_t text_size = 16;
    TextMeasurer* measurer = nullptr;  // the view's, which outlives its reviewer
    // The entries that may hold pieces: [first, last). Others have released theirs.
    std::pair<std::size_t, std::size_t> laid_out{0, 0};
    ReviewScroll* scroll = nullptr;  // cleared when the widget goes
    Fl_Widget* content = nullptr;    // as tall as the content, so the scrollbar covers it

    // Search: the last keyword, the entries with hits (newest first), the focused hit.
    std::optional<std::string> keyword;
    std::vector<std::size_t> hit_entries;
    std::optional<std::pair<std::size_t, std::size_t>> hit_position;

    std::pair<int, int> last_size{0, 0};
    std::size_t press_entry = 0;
    TextPoint press_point;
    SelectedPieces selected_pieces;

    ~ReviewerState();
};

inline constexpr int open_reviewer_event = 103;

// Gives the entries first .. last pieces, and drops those of the entries laid out before that
// lie outside them.
void lay_out_reviewer_range(ReviewerState& r, std::size_t first, std::size_t last);

// The live strip's height while a reviewer is open above it.
int live_strip_height(int container_h);

void show_reviewer(ViewState& view, bool from_request);
// Closes the reviewer when it is scrolled to its end; true when it closed.
bool close_reviewer(ViewState& view);
// Closes it whatever its position, without the closing notice.
void drop_reviewer(ViewState& view);
// Both follow the same change to the live view, whose grey pictures the reviewer then shares.
void patch_reviewer(ViewState& view, const ItemPatch& patch);
void expire_in_reviewer(ViewState& view, const std::string& name);
void set_reviewer_background(ViewState& view, Color color);
// The view column's wheel handling, after its children saw the event.
void on_view_wheel(ViewState& view);
void cancel_reviewer_request(ViewState& view);

void redraw_reviewer(ReviewerState& reviewer);
void scroll_to_hit(ReviewerState& reviewer, const LinePiece& piece);

// Search in the reviewer's entries.
void clear_search(ReviewerState& reviewer);
bool step_search(ReviewerState& reviewer, const std::string& keyword, bool backward);

}  // namespace vistra
