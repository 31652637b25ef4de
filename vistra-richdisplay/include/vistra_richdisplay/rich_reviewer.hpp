#pragma once
// The scroll-back reviewer: a view's entries as they were when it opened, scrollable, shown above
// the view's live strip. It shares them with the view, which goes on receiving: entries the view
// drops leave the reviewer too. Opened and closed through its RichText; UI thread only.
#include "vistra_richdisplay/display_item.hpp"
#include "vistra_richdisplay/entry_store.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Fl_Scroll;

namespace vistra {

// Search-highlight colours and the blink state, shared by a view's drawing and its reviewer.
struct DrawState {
    Color focus_color_a = 0xFF910000;  // outline of the focused hit, blink phase off
    Color focus_color_b = 0x006EFF00;  // ... phase on
    std::int32_t focus_line_width = 2;
    Color hit_color = 0x0000FF00;
    bool has_blink = false;    // the last render drew something that blinks
    bool blink_phase = false;  // flipped every 0.5 s while has_blink is set
};

struct ReviewerState;

// A handle on an open reviewer; it stays valid after the reviewer closed (then it has no scroll
// area).
class RichReviewer {
public:
    explicit RichReviewer(std::shared_ptr<ReviewerState> state) : state_(std::move(state)) {}

    const EntrySpan& entries() const;
    // The scroll area; null once the reviewer closed.
    Fl_Scroll* scroll() const;
    bool is_at_end() const;
    void scroll_to_end();
    // max(view_h, the content's height + 10).
    std::int32_t content_height(std::int32_t view_h) const;
    const std::optional<std::string>& keyword() const;
    // The focused hit: (entry index, hit number).
    std::optional<std::pair<std::size_t, std::size_t>> hit_position() const;
    // The marked hits of the entry at `index`, as character ranges.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> search_hits(std::size_t index) const;

private:
    std::shared_ptr<ReviewerState> state_;
};

}  // namespace vistra
