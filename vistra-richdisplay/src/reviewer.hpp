#pragma once
// The reviewer's state, shared by its scroll area's handlers, its blink timer and its view.
#include "pointer.hpp"
#include "view_state.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Fl_Scroll;
class Fl_Widget;

namespace vistra {

class ReviewScroll;

struct ReviewerState {
    // The entries of its view's store as far as the newest one when it opened, and the rows of a
    // screen up then. The view's store is shared while it keeps them; `own` holds a copy once it
    // does not (a screen took the flowing text away, or the reviewer lays them out at a width of
    // its own) or when it opened over a screen's rows.
    EntrySpan entries;
    std::unique_ptr<EntryStore> own;
    Color background = black_index;
    ClickAreas click_areas;
    unsigned long offscreen = 0;  // Fl_Offscreen
    int offscreen_w = 0, offscreen_h = 0;
    DrawState draw_state;
    std::string measure_char = "A";
    std::int32_t text_size = 16;
    TextMeasurer* measurer = nullptr;  // the view's, which outlives its reviewer
    // The serials of the entries this reviewer laid out: [first, last).
    std::pair<std::uint64_t, std::uint64_t> laid_out{0, 0};
    ReviewScroll* scroll = nullptr;  // cleared when the widget goes
    Fl_Widget* content = nullptr;    // as tall as the content, so the scrollbar covers it
    Pos shown_top = 0;               // the first entry's top when the content was last fitted

    // Search: the last keyword, the serials of the entries with hits (oldest first), the focused
    // hit as the serial of its entry and its number there.
    std::optional<std::string> keyword;
    std::vector<std::uint64_t> hit_entries;
    std::optional<std::pair<std::uint64_t, std::size_t>> focus;

    std::pair<int, int> last_size{0, 0};
    std::size_t press_entry = 0;
    TextPoint press_point;
    SelectedPieces selected_pieces;

    ~ReviewerState();
};

inline constexpr int open_reviewer_event = 103;

// From now on the reviewer shows its own copy of its entries; serials kept are moved over to it.
void keep_own_entries(ReviewerState& r);
// The search marks of the entry at `index`: the keyword, and the focused hit when it is there.
std::optional<SearchMarks> marks_of(const ReviewerState& r, std::size_t index);

// Gives the entries first .. last pieces, and drops those of the entries laid out before that
// lie outside them.
void lay_out_reviewer_range(ReviewerState& r, std::size_t first, std::size_t last);
// Once the view dropped entries it showed: their height leaves the top of its content, and what
// it shows stays in place.
void follow_view_store(ReviewerState& r);
// Drops the pieces of the entries the reviewer laid out, but for those the live view keeps.
void release_reviewer_layout(ReviewerState& r);

// The live strip's height while a reviewer is open above it.
int live_strip_height(int container_h);
// The live strip takes `pending_height` in its column at once; its next draw makes its buffer
// that high.
void set_live_strip_height(ViewState& view, int pending_height);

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
