// The scroll-back reviewer: its widgets, rendering, pointer handling, opening and closing.
#include "reviewer.hpp"

#include "live_widgets.hpp"
#include "vistra_richdisplay/image_patch.hpp"
#include "vistra_richdisplay/layout.hpp"

#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistra {

namespace {

constexpr int strip_height = 200;
constexpr int bottom_margin = 8;
constexpr int closed_event = 102;

auto review_log() { return orvane::log::get("vistra_richdisplay::rich_reviewer"); }

// The content widget only gives the scroll group its extent; the group paints the content.
class ReviewContent final : public Fl_Widget {
public:
    ReviewContent(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}

protected:
    void draw() override {}
};

Pos first_top(const ReviewerState& r) { return r.entries.empty() ? 0 : r.entries[0].bounds.top; }

// Content y drawn at the scroll area's top edge; the drawing and the hit tests both use it.
Pos review_offset(const ReviewerState& r, int position) { return std::max(position, 0) + first_top(r) - 5; }

int content_height_of(const ReviewerState& r, int view_h) {
    if (r.entries.empty()) return view_h;
    const Pos span = r.entries.back().bounds.bottom - first_top(r) + 10;
    return static_cast<int>(std::clamp<Pos>(span, view_h, std::numeric_limits<int>::max() / 2));
}

bool ensure_offscreen(ReviewerState& r, int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (r.offscreen && r.offscreen_w == w && r.offscreen_h == h) return true;
    if (!fl_display) return false;
    const Fl_Offscreen fresh = fl_create_offscreen(w, h);
    if (!fresh) {
        review_log()->error("创建离线绘图板失败！");
        return r.offscreen != 0;
    }
    if (r.offscreen) fl_delete_offscreen(r.offscreen);
    r.offscreen = fresh;
    r.offscreen_w = w;
    r.offscreen_h = h;
    return true;
}

void blink_tick(void* data);

}  // namespace

class ReviewScroll final : public Fl_Scroll {
public:
    ReviewScroll(int x, int y, int w, int h, std::shared_ptr<ViewState> view,
                 std::shared_ptr<ReviewerState> reviewer)
        : Fl_Scroll(x, y, w, h), view_(std::move(view)), r_(std::move(reviewer)) {
        type(Fl_Scroll::VERTICAL);
        scrollbar_size(10);
        r_->content = new ReviewContent(x, y, w, h);
        end();
        r_->scroll = this;
        r_->last_size = {w, h};
    }
    ~ReviewScroll() override {
        r_->scroll = nullptr;
        r_->content = nullptr;
    }

    int max_position() {
        follow_store();
        return std::max(r_->content->h() - h(), 0);
    }
    bool at_end() {
        follow_store();
        return yposition() == r_->content->h() - h();
    }

    void fit_content() {
        scroll_to(0, 0);
        const ScreenBox content_rect{x(), y(), w(), content_height_of(*r_, h())};
        r_->content->resize(content_rect.x, content_rect.y, content_rect.w, content_rect.h);
        r_->shown_top = first_top(*r_);
    }

    void follow_store() {
        const Pos top = first_top(*r_);
        if (top == r_->shown_top) return;
        const Pos dropped = top - r_->shown_top;
        const int position = yposition();
        fit_content();
        const int most = std::max(r_->content->h() - h(), 0);
        scroll_to(0, static_cast<int>(std::clamp<Pos>(Pos{position} - dropped, 0, most)));
        redraw();
    }

    // The entries shown, lo .. end - 1, get their pieces, and those within a page of them.
    std::pair<std::size_t, std::size_t> lay_out_shown() {
        const Pos top = std::max(yposition(), 0) + first_top(*r_);
        const Pos bottom = top + h() - bottom_margin;
        const EntrySpan& entries = r_->entries;
        std::size_t lo = 0, hi = entries.size();
        while (lo < hi) {  // the first entry that ends inside or below the window
            const std::size_t mid = lo + (hi - lo) / 2;
            if (entries[mid].bounds.bottom < top)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::size_t end = lo;
        while (end < entries.size() && entries[end].bounds.top <= bottom) ++end;
        lay_out_pages_around(lo, end, top - h(), bottom + h());
        return {lo, end};
    }

    void render_reviewer() {
        if (!ensure_offscreen(*r_, w(), h())) return;
        const int W = w(), H = h();
        const Pos offset = review_offset(*r_, yposition());
        fl_begin_offscreen(r_->offscreen);
        r_->click_areas.clear();
        fl_color(r_->background);
        fl_rectf(0, 0, W, H);
        const EntrySpan& entries = r_->entries;
        const auto [lo, end] = lay_out_shown();
        bool blinking = false;
        for (std::size_t i = lo; i < end; ++i) {
            const DisplayEntry& entry = entries[i];
            const std::optional<SearchMarks> marks = marks_of(*r_, i);
            draw_entry(entry, offset, r_->draw_state, {W, H}, marks);
            blinking = blinking || entry.blink || (marks && marks->search_focus);
            if (!entry.clickable) continue;
            for (const SharedPiece& p : entry.pieces)
                r_->click_areas[{x() + std::min(p->x, p->x + p->w), static_cast<int>(y() + p->y - offset),
                                 std::abs(p->w), std::abs(p->h)}] = entries.serial(i);
        }
        fl_color(r_->background);
        fl_rectf(0, H - bottom_margin, W, bottom_margin);
        fl_color(white_index);
        fl_line_style(FL_DASHDOTDOT, 2);
        fl_line(0, H - 4, W, H - 4);
        fl_line_style(0);
        fl_color(r_->background);
        fl_rectf(0, 0, W, 5);
        fl_end_offscreen();
        r_->draw_state.has_blink = blinking;
    }

protected:
    // The entries lo .. end - 1 and those that reach into above .. below get their pieces: the
    // pointer finds text just beyond the edges while it drags a selection.
    void lay_out_pages_around(std::size_t lo, std::size_t end, Pos above, Pos below) {
        const EntrySpan& entries = r_->entries;
        if (entries.empty()) return;
        while (lo > 0 && entries[lo - 1].bounds.bottom >= above) --lo;
        while (end < entries.size() && entries[end].bounds.top <= below) ++end;
        lay_out_reviewer_range(*r_, lo, end > lo ? end - 1 : lo);
    }

    void draw() override {
        follow_store();
        Fl_Scroll::draw();
        render_reviewer();
        if (!r_->offscreen) return;
        const int bar = scrollbar.visible() ? scrollbar.w() : 0;
        fl_push_clip(x(), y(), w() - bar, h());
        fl_copy_offscreen(x(), y(), w(), h(), r_->offscreen, 0, 0);
        fl_pop_clip();
    }

    int handle(int event) override {
        const std::shared_ptr<ViewState> keep = view_;
        follow_store();
        const int handled = Fl_Scroll::handle(event);
        switch (event) {
            case FL_PUSH:
                if (handled) return 1;  // the scrollbar
                on_press();
                return 1;
            case FL_DRAG: on_drag(); return 1;
            case FL_RELEASE: on_release(); return handled;
            case FL_ENTER: return 1;
            case FL_MOVE: set_cursor(over_click_area(r_->click_areas) ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT); return handled;
            case FL_LEAVE: set_cursor(FL_CURSOR_DEFAULT); return handled;
            default: return handled;
        }
    }

    void resize(int X, int Y, int W, int H) override {
        const auto [w0, h0] = r_->last_size;
        const int position = yposition();
        const int c0 = r_->content->h();
        Fl_Scroll::resize(X, Y, W, H);
        if (W == w0 && H == h0) return;
        r_->last_size = {W, H};
        if (W != w0) relayout(W);
        fit_content();
        if (position <= 0) return;
        // Keep the relative position; with only the height changed, the same content offset.
        const double span0 = W != w0 ? c0 - h0 : 1.0;
        const double span = W != w0 ? r_->content->h() - H : 1.0;
        const double target = std::round(position / span0 * span);
        const int scroll_target =
            std::isfinite(target) ? static_cast<int>(std::clamp<double>(target, 0, max_position())) : 0;
        scroll_to(0, scroll_target);
    }

private:
    // The live view may have dropped the pieces of what is shown since it was drawn.
    PointerArea area() {
        lay_out_shown();
        return {*view_, *this, r_->entries, r_->click_areas, r_->selected_pieces, r_->press_entry,
                r_->press_point, review_offset(*r_, yposition())};
    }

    void on_press() {
        PointerArea target = area();
        press_at(target);
        redraw();
    }

    void on_drag() {
        const int p = yposition(), m = max_position();
        if (p < m && Fl::event_y() > y() + h()) scroll_to(0, std::min(p + 10, m));
        if (p > 0 && Fl::event_y() < y()) scroll_to(0, std::max(p - 10, 0));
        PointerArea target = area();
        drag_to(target);
        redraw();
    }

    void on_release() {
        PointerArea target = area();
        if (release_at(target)) redraw();
    }

    void set_cursor(Fl_Cursor cursor) {
        if (Fl_Window* w = window()) w->cursor(cursor);
    }

    // Every entry gets its new box; only the lines in view keep their pieces. The live view keeps
    // its own boxes: the reviewer lays out a copy.
    void relayout(int width) {
        constexpr std::size_t batch = 1024;
        keep_own_entries(*r_);
        EntryStore& entries = r_->entries.store();
        LinePiece cursor = new_layout_cursor(r_->text_size);
        std::size_t held_from = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            DisplayEntry& entry = entries[i];
            if (entry.starts_line && i - held_from > batch) {
                entries.release_layout(held_from, i);
                held_from = i;
            }
            const SharedPiece last = layout_entry(entry, cursor, width - 10, r_->measure_char, *view_->measurer);
            cursor = cursor_after(*last);
        }
        entries.release_layout(held_from, entries.size());
        r_->laid_out = {0, 0};
    }

    std::shared_ptr<ViewState> view_;
    std::shared_ptr<ReviewerState> r_;
};

namespace {

// The reviewer's scroll area at (x, y, w, h), in no group yet, showing `r`'s entries from their
// top; its blink timer runs from now on.
ReviewScroll* rich_reviewer_new(int x, int y, int w, int h, std::shared_ptr<ViewState> view,
                                std::shared_ptr<ReviewerState> r) {
    Fl_Group* const current = Fl_Group::current();
    Fl_Group::current(nullptr);
    ReviewerState* const state = r.get();
    auto* scroll = new ReviewScroll(x, y, w, h, std::move(view), std::move(r));
    Fl_Group::current(current);
    scroll->fit_content();
    Fl::add_timeout(0.5, blink_tick, state);
    return scroll;
}

// Out of its parent at once, deleted after the current event: its own handler may be running.
void delete_widget_later(Fl_Widget& widget) {
    if (Fl_Group* parent = widget.parent()) parent->remove(widget);
    widget.hide();
    Fl::delete_widget(&widget);
}

void blink_tick(void* data) {
    ReviewerState& r = *static_cast<ReviewerState*>(data);
    if (!r.scroll) return;
    if (r.draw_state.has_blink) {
        r.draw_state.blink_phase = !r.draw_state.blink_phase;
        r.scroll->redraw();
    }
    Fl::repeat_timeout(0.5, blink_tick, data);
}

// What the reviewer shows: the flowing text as the view stores it, or while a screen is up the
// text saved before it and then the screen's rows as they stand now. The rows are copied: the
// screen goes on rewriting its own.
void fill_reviewer(ViewState& s, ReviewerState& r) {
    if (s.flow_flag->load()) {
        r.entries = EntrySpan(s.entries, s.entries.end_serial());
        return;
    }
    if (!s.panel || s.panel->lines.empty()) {
        r.entries = EntrySpan(s.saved_entries, s.saved_entries.end_serial());
        return;
    }
    auto own = std::make_unique<EntryStore>();
    for (const DisplayEntry& entry : s.saved_entries) own->push_back(entry);
    copy_screen_rows(s, *own);
    r.own = std::move(own);
    r.entries = EntrySpan(*r.own, r.own->end_serial());
}

void reviewer_open_task(void* data) {
    ViewState& s = *static_cast<ViewState*>(data);
    const bool wanted = s.reviewer_request;
    s.reviewer_request = false;
    if (wanted && !s.reviewer) show_reviewer(s, true);
}

// Takes the reviewer out of its view and gives the live strip the whole column again.
void detach(ViewState& s) {
    const std::shared_ptr<ReviewerState> r = std::move(s.reviewer);
    s.reviewer.reset();
    if (!r || !r->scroll) return;
    delete_widget_later(*r->scroll);
    if (s.container) {
        if (s.frame) set_live_strip_height(s, s.container->h());
        s.container->redraw();
    }
    // What it laid out and selected in the shared entries goes with it.
    clear_selection(r->selected_pieces);
    release_reviewer_layout(*r);
    r->entries = {};
    r->own.reset();
    r->click_areas.clear();
}

}  // namespace

void lay_out_reviewer_range(ReviewerState& r, std::size_t first, std::size_t last) {
    // Entries a few pages around the view keep their pieces, so scrolling a little lays out
    // nothing again.
    constexpr std::size_t spare = 256;
    if (!r.measurer || r.entries.empty()) return;
    EntryStore& store = r.entries.store();
    last = std::min(last, r.entries.size() - 1);
    if (first > last) return;
    ensure_laid_out(store, first, last, r.measure_char, *r.measurer);
    const std::uint64_t keep_first = r.entries.serial(first > spare ? first - spare : 0);
    const std::uint64_t keep_last = r.entries.serial(last) + 1 + spare;
    const std::uint64_t front = store.serial(0);
    const auto index = [front](std::uint64_t serial) { return static_cast<std::size_t>(std::max(serial, front) - front); };
    const auto [held_first, held_last] = r.laid_out;
    if (held_first < keep_first) store.release_settled_layout(index(held_first), index(std::min(held_last, keep_first)));
    if (held_last > keep_last) store.release_settled_layout(index(std::max(held_first, keep_last)), index(held_last));
    std::uint64_t lo = r.entries.serial(first), hi = r.entries.serial(last) + 1;
    const std::uint64_t kept_first = std::max(held_first, keep_first), kept_last = std::min(held_last, keep_last);
    if (kept_first < kept_last) {
        lo = std::min(lo, kept_first);
        hi = std::max(hi, kept_last);
    }
    r.laid_out = {lo, hi};
}

void follow_view_store(ReviewerState& r) {
    if (r.scroll) r.scroll->follow_store();
}

void release_reviewer_layout(ReviewerState& r) {
    const auto [held_first, held_last] = r.laid_out;
    r.laid_out = {0, 0};
    if (r.entries.empty() || held_first >= held_last) return;
    const std::uint64_t front = r.entries.serial(0);
    if (held_last <= front) return;
    r.entries.store().release_settled_layout(static_cast<std::size_t>(std::max(held_first, front) - front),
                                     static_cast<std::size_t>(held_last - front));
}

void keep_own_entries(ReviewerState& r) {
    if (r.own || r.entries.empty()) return;
    release_reviewer_layout(r);  // the view's store keeps no pieces for it
    auto own = std::make_unique<EntryStore>();
    const std::size_t n = r.entries.size();
    for (std::size_t i = 0; i < n; ++i) own->push_back(r.entries[i]);
    // The copy numbers its entries from 0: the serials kept follow.
    const std::uint64_t front = r.entries.serial(0);
    std::erase_if(r.hit_entries, [front](std::uint64_t serial) { return serial < front; });
    for (std::uint64_t& serial : r.hit_entries) serial -= front;
    if (r.focus && r.focus->first < front) r.focus.reset();
    if (r.focus) r.focus->first -= front;
    r.click_areas.clear();  // the next render fills them again
    r.own = std::move(own);
    r.entries = EntrySpan(*r.own, r.own->end_serial());
}

ReviewerState::~ReviewerState() {
    Fl::remove_timeout(blink_tick, this);
    if (offscreen) fl_delete_offscreen(offscreen);
}

int live_strip_height(int container_h) { return container_h > strip_height ? strip_height : container_h / 2; }

void set_live_strip_height(ViewState& s, int pending_height) {
    s.container->fixed(s.frame, pending_height);
    s.container->layout();
}

void show_reviewer(ViewState& s, bool from_request) {
    if (!s.container || !s.frame) return;
    const int W = s.container->w(), H = s.container->h();
    const int strip = live_strip_height(H);
    auto r = std::make_shared<ReviewerState>();
    r->draw_state = s.draw_state;
    r->background = s.background;
    r->measure_char = s.measure_char;
    fill_reviewer(s, *r);
    r->measurer = s.measurer.get();
    // Opened by the wheel, it shows no selection: the pieces it shares with the live view drop it.
    if (from_request && s.has_selection)
        for (const auto& piece : s.selected_pieces) clear_piece_selection(piece);

    ReviewScroll* const scroll =
        rich_reviewer_new(s.container->x(), s.container->y(), W, H - strip, s.shared_from_this(), r);

    // A reviewer opened in the meantime gives way to this one.
    if (s.reviewer) detach(s);
    s.container->insert(*scroll, 0);
    set_live_strip_height(s, strip);
    scroll->scroll_to(0, scroll->max_position());
    s.reviewer = r;
    if (from_request) s.container->redraw();
}

bool close_reviewer(ViewState& s) {
    if (!s.reviewer || !s.reviewer->scroll || !s.reviewer->scroll->at_end()) return false;
    detach(s);
    if (Fl_Window* window = Fl::first_window())
        window->handle(closed_event);
    else
        orvane::log::get("vistra_richdisplay::rich_text")->error("发出回顾区关闭完成事件时出错: 没有窗口");
    return true;
}

void drop_reviewer(ViewState& s) { detach(s); }

void patch_reviewer(ViewState& s, const ItemPatch& patch) {
    if (!s.reviewer) return;
    ReviewerState& r = *s.reviewer;
    // Entries shared with the live view were patched there.
    if (r.own || &r.entries.store() != &s.entries) {
        const auto index = r.entries.find(patch.id);
        if (!index) return;
        const auto live = s.entries.find(patch.id);
        apply_patch_to_entry(patch, r.entries[*index], live ? &s.entries[*live] : nullptr);
    }
    if (r.scroll) r.scroll->redraw();
}

void expire_in_reviewer(ViewState& s, const std::string& name) {
    if (!s.reviewer) return;
    ReviewerState& r = *s.reviewer;
    if (r.own) expire_actions(*r.own, name, &s.entries);
    if (r.scroll) r.scroll->redraw();
}

void set_reviewer_background(ViewState& s, Color color) {
    if (s.reviewer) s.reviewer->background = color;
}

void on_view_wheel(ViewState& s) {
    const int dy = Fl::event_dy();
    if (dy < 0 && !s.reviewer && !s.reviewer_request) {
        // Wheel steps within one tick give one opening.
        s.reviewer_request = true;
        Fl::add_timeout(0.1, reviewer_open_task, &s);
    } else if (dy > 0 && s.reviewer) {
        close_reviewer(s);
    }
}

void cancel_reviewer_request(ViewState& s) {
    Fl::remove_timeout(reviewer_open_task, &s);
    s.reviewer_request = false;
}

const EntrySpan& RichReviewer::entries() const { return state_->entries; }
Fl_Scroll* RichReviewer::scroll() const { return state_->scroll; }
bool RichReviewer::is_at_end() const { return state_->scroll && state_->scroll->at_end(); }

void RichReviewer::scroll_to_end() {
    if (state_->scroll) state_->scroll->scroll_to(0, state_->scroll->max_position());
}

std::int32_t RichReviewer::content_height(std::int32_t view_h) const { return content_height_of(*state_, view_h); }
const std::optional<std::string>& RichReviewer::keyword() const { return state_->keyword; }
std::optional<std::pair<std::size_t, std::size_t>> RichReviewer::hit_position() const {
    const ReviewerState& r = *state_;
    if (!r.focus) return std::nullopt;
    const auto index = r.entries.index_of_serial(r.focus->first);
    if (!index) return std::nullopt;
    return std::pair{*index, r.focus->second};
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> RichReviewer::search_hits(std::size_t index) const {
    const ReviewerState& r = *state_;
    if (index >= r.entries.size() || !marks_of(r, index)) return {};
    return keyword_hits(r.entries[index].text, *r.keyword);
}

void redraw_reviewer(ReviewerState& r) {
    if (r.scroll) r.scroll->redraw();
}

// Scrolls so that the focused hit shows; a hit already in view does not scroll.
void scroll_to_hit(ReviewerState& r, const LinePiece& piece) {
    if (!r.scroll) return;
    const int p = r.scroll->yposition(), H = r.scroll->h();
    const Pos top = first_top(r);
    const Pos view_top = p + top - 5;
    if (piece.y >= view_top && piece.y + piece.h <= view_top + H - bottom_margin) return;
    const Pos target = piece.y - (top + H) + 2 * Pos{piece.h} + 8;
    r.scroll->scroll_to(0, static_cast<int>(std::clamp<Pos>(target, 0, r.scroll->max_position())));
}

}  // namespace vistra
