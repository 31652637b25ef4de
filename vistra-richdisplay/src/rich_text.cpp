#include "vistra_richdisplay/rich_text.hpp"

#include "live_widgets.hpp"
#include "reviewer.hpp"
#include "view_state.hpp"
#include "vistra_richdisplay/image_patch.hpp"
#include "vistra_richdisplay/layout.hpp"

#include "platform/flex.hpp"
#include "platform/log.hpp"

#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>

namespace vistra {

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    if (text.find(what) == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + with.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(what, start)) != std::string::npos; start = at + what.size()) {
        out.append(text, start, at - start);
        out.append(with);
    }
    out.append(text, start);
    text = std::move(out);
}

void trim(ViewState& state) {
    state.entries.trim(state.cache_limit);
    if (state.reviewer) follow_view_store(*state.reviewer);
}

// Entries well above the live view keep their text and box but not their pieces: a stored line
// then costs little more than its text.
void release_hidden_layout(ViewState& state) {
    constexpr Pos spare = 4096;
    if (state.entries.empty()) return;
    const Pos view_h = state.frame ? Pos{state.frame->h()} : Pos{0};
    state.entries.release_layout_above(state.entries.back().bounds.bottom - 2 * view_h - spare);
}

// A reviewer's own copy shares its pictures with the live entries: the budget covers both.
void drop_oldest_view_pictures(ViewState& state) {
    if (state.reviewer && state.reviewer->own)
        drop_oldest_pictures({state.reviewer->own.get(), &state.entries});
    else
        drop_oldest_pictures({&state.entries});
}

}  // namespace

int layout_width(const ViewState& state) { return (state.frame ? state.frame->w() : 0) - 10; }

ViewState::~ViewState() { release_view_resources(*this); }

RichText::RichText(int x, int y, int w, int h, const char* label,
                   std::unique_ptr<TextMeasurer> measurer)
    : state_(std::make_shared<ViewState>()) {
    ViewState& s = *state_;
    s.measurer = measurer ? std::move(measurer) : std::make_unique<FltkMeasurer>();
    s.container = new ViewColumn(x, y, w, h, label, state_);
    s.container->margin(0, 0);
    s.frame = new LiveFrame(x, y, w, h, state_);
    s.container->end();
    update_grid_size(*s.measurer, s.default_font->load(), s.default_size, s.measure_char, w, h,
                     s.grid_rows, s.grid_cols);
    start_blink_timer(s);
}

void RichText::append_item(DisplayItem item) { append_to_view(*state_, std::move(item)); }

DisplayEntry view_entry(const ViewState& s, DisplayItem&& item) {
    const bool custom_font = item.custom_font;
    const bool custom_color = item.custom_color;
    DisplayEntry entry = item_to_entry(std::move(item));
    replace_all(entry.text, "\t", std::string(s.tab_width, ' '));
    if (!custom_font) {
        entry.font = s.default_font->load();
        entry.size = s.default_size;
    }
    if (!custom_color) entry.fg_color = s.default_color;
    if (!entry.bg_color) entry.bg_color = s.background;
    return entry;
}

namespace {

// An entry never grows beyond this by text that continues it: the cache, which counts entries,
// still bounds what a server sends without line ends.
constexpr std::size_t grown_entry_limit = 64 * 1024;

bool same_look(const DisplayEntry& a, const DisplayEntry& b) {
    return a.font == b.font && a.size == b.size && a.fg_color == b.fg_color && a.bg_color == b.bg_color &&
           a.underline == b.underline && a.clickable == b.clickable && a.disabled == b.disabled &&
           a.blink == b.blink && a.strike == b.strike && a.expired == b.expired;
}

// Plain text in the same look, within the size an entry may grow to.
bool same_kind(const DisplayEntry& last, const DisplayEntry& entry) {
    return !entry.is_image && !entry.has_extras() && !last.is_image && !last.has_extras() &&
           last.text.size() + entry.text.size() <= grown_entry_limit && same_look(last, entry);
}

}  // namespace

bool continues_entry(const ViewState& s, const DisplayEntry& last, const DisplayEntry& entry) {
    if (last.pieces.empty() || !same_kind(last, entry)) return false;
    // A cursor move since then starts the text somewhere else.
    const LinePiece& end = *last.pieces.back();
    return s.layout_cursor.line == end.line && s.layout_cursor.next_x == end.next_x &&
           s.layout_cursor.next_y == end.next_y;
}

namespace {

// Whether the entry goes on with the newest one: on its unfinished line once that has its pieces,
// or, where lines join, past its break while it has none, as the lines would have come in one read.
bool may_continue_last(const ViewState& s, const DisplayEntry& entry) {
    if (s.entries.empty()) return false;
    const DisplayEntry& last = s.entries.back();
    const bool open_line = !last.text.ends_with('\n') || (s.join_lines && last.pieces.empty());
    return !last.keeps_layout && open_line && same_kind(last, entry);
}

// Text that goes on with the newest entry's unfinished line belongs to it: where the network
// split the server's bytes makes no entries of its own.
bool continues_last(const ViewState& s, const DisplayEntry& entry) {
    return may_continue_last(s, entry) && continues_entry(s, s.entries.back(), entry);
}

void after_placing(ViewState& s) {
    settle_line_bounds(s.entries);
    trim(s);
    release_hidden_layout(s);
}

void after_layout(ViewState& s, const LinePiece& last) {
    s.layout_cursor = cursor_after(last);
    after_placing(s);
}

}  // namespace

void lay_out_newest_line(ViewState& s) {
    if (s.entries.empty()) return;
    const std::size_t last = s.entries.size() - 1;
    ensure_laid_out(s.entries, last, last, s.measure_char, *s.measurer);
    const DisplayEntry& newest = s.entries.back();
    if (newest.pieces.empty()) return;
    const LinePiece& end = *newest.pieces.back();
    LinePiece& cursor = s.layout_cursor;
    if (cursor.next_x == end.next_x && cursor.next_y == end.next_y) cursor.line = end.line;
}

void append_to_view(ViewState& s, DisplayItem&& item) {
    DisplayEntry entry = view_entry(s, std::move(item));
    if (!entry.is_image && s.panel) {
        write_through_panel(s, entry);
        return;
    }
    if (!entry.is_image) std::erase(entry.text, '\r');
    if (may_continue_last(s, entry)) {
        // An empty continuation (a line end's carriage return) is taken without a layout.
        if (extend_without_pieces(s.entries, entry.text, s.layout_cursor, s.open_row, layout_width(s), *s.measurer)) {
            after_placing(s);
            return;
        }
        // Only an unfinished line goes on with its pieces.
        if (!s.entries.back().text.ends_with('\n')) lay_out_newest_line(s);
    }
    if (continues_last(s, entry)) {
        // An empty continuation shows nothing and needs no layout.
        if (entry.text.empty()) return;
        after_layout(s, *extend_layout(s.entries.back(), std::move(entry.text), layout_width(s), s.measure_char,
                                       *s.measurer));
        return;
    }
    entry.text.shrink_to_fit();
    // A row gets its pieces only once it is drawn: in a flood most scroll away first.
    if (store_without_pieces(s.entries, entry, s.layout_cursor, s.open_row, layout_width(s), *s.measurer)) {
        after_placing(s);
        return;
    }
    lay_out_newest_line(s);  // what the entry goes on with gets its pieces
    SharedPiece last = layout_entry(entry, s.layout_cursor, layout_width(s), s.measure_char, *s.measurer);
    s.entries.push_back(std::move(entry));
    after_layout(s, *last);
}

namespace {

struct PacketApplier {
    ViewState& state;

    static std::int64_t steps(std::uint64_t n) {
        return static_cast<std::int64_t>(std::clamp<std::uint64_t>(n, 1, 1u << 20));
    }

    void operator()(packet::Data& p) const { append_to_view(state, std::move(*p.item)); }
    void operator()(packet::SetMode& p) const { state.cursor_visible = p.on; }
    void operator()(packet::CursorUp& p) const { move_cursor_vertically(state, -steps(p.count)); }
    void operator()(packet::CursorDown& p) const { move_cursor_vertically(state, steps(p.count)); }
    void operator()(packet::CursorBack& p) const { move_cursor_horizontally(state, -steps(p.count)); }
    void operator()(packet::CursorForward& p) const { move_cursor_horizontally(state, steps(p.count)); }
    void operator()(packet::CursorPosition& p) const { position_cursor(state, p.row, p.column); }
    void operator()(packet::EraseLine& p) const {
        if (state.panel) panel_erase_line(*state.panel, p.n);
    }
    void operator()(packet::EraseDisplay& p) const { erase_display(state, p.n); }
    void operator()(packet::Expire& p) const {
        expire_actions(state.entries, p.name);
        // The text above a screen comes back from the saved entries when it ends.
        expire_actions(state.saved_entries, p.name);
        if (state.frame) state.frame->redraw();
        expire_in_reviewer(state, p.name);
    }
    void operator()(packet::ReportCursorPosition& p) const {
        if (state.panel) p.callback(cursor_position_report(*state.panel));
    }
    void operator()(packet::PanelFlowEnd&) const { set_panel_flow(state, true); }
    // Line moves, column moves and the remote flow value leave the view as it is.
    template <class Other>
    void operator()(Other&) const {}
};

}  // namespace

void RichText::apply_packets(std::vector<DisplayPacket> packets) {
    for (DisplayPacket& packet : packets) std::visit(PacketApplier{*state_}, packet);
    render_debounce(*state_, false);
}

void RichText::set_background_color(Color color) {
    state_->background = color;
    set_reviewer_background(*state_, color);
}
Color RichText::background_color() const { return state_->background; }

void RichText::set_join_lines(bool on) { state_->join_lines = on; }

void RichText::set_cache_size(std::uint64_t n) {
    state_->cache_limit = n;
    trim(*state_);
    state_->entries.shrink_to_fit();
}

void RichText::set_text_font(Font font) { *state_->default_font = font; }
Font RichText::text_font() const { return state_->default_font->load(); }
std::shared_ptr<std::atomic<Font>> RichText::font_cell() const { return state_->default_font; }
void RichText::set_text_color(Color color) { state_->default_color = color; }
Color RichText::text_color() const { return state_->default_color; }

void RichText::set_text_size(std::int32_t size) {
    ViewState& s = *state_;
    s.default_size = size;
    if (!s.entries.empty()) return;
    const std::int32_t lh = line_height_of(size);
    s.layout_cursor.h = lh;
    s.layout_cursor.size = size;
    *s.layout_cursor.bounds = {5, Pos{lh} + 5, 5, 5};
}

std::int32_t RichText::text_size() const { return state_->default_size; }

std::pair<std::int32_t, std::int32_t> RichText::grid_size() const {
    const ViewState& s = *state_;
    s.measurer->set_font(s.default_font->load(), s.default_size);
    const float cw = static_cast<float>(s.measurer->measure(s.measure_char).w);
    const float lh = std::ceil(static_cast<float>(s.default_size) * 1.4f);
    const float w = static_cast<float>((s.frame ? s.frame->w() : 0) - 10);
    const float h = static_cast<float>((s.frame ? s.frame->h() : 0) - 10);
    return {saturate_i32(std::floor(w / cw)), saturate_i32(std::floor(h / lh))};
}

std::shared_ptr<std::atomic<bool>> RichText::panel_flow_flag() const { return state_->flow_flag; }
bool RichText::cursor_visible() const { return state_->cursor_visible; }

void RichText::set_notifier(std::optional<Notifier> notifier) {
    state_->notifier =
        notifier ? std::make_shared<const Notifier>(std::move(*notifier)) : nullptr;
}

void RichText::set_panel_flow(bool on) { vistra::set_panel_flow(*state_, on); }
const PanelArea* RichText::panel() const { return state_->panel ? &*state_->panel : nullptr; }
const EntryStore& RichText::saved_entries() const { return state_->saved_entries; }

void RichText::patch_item_by_id(const ItemPatch& patch) {
    ViewState& s = *state_;
    const auto index = s.entries.find(patch.id);
    if (index) apply_patch_to_entry(patch, s.entries[*index]);
    patch_reviewer(s, patch);
    if (patch.pixels) drop_oldest_view_pictures(s);
    if (index) render_debounce(s, false);
    if (s.container) s.container->damage(FL_DAMAGE_ALL);
}

orvane::Result<bool> RichText::open_reviewer() {
    ViewState& s = *state_;
    if (s.entries.empty() || s.reviewer) return false;
    if (!s.container || !s.container->window()) {
        const std::string error = "视图不在任何窗口中";
        orvane::log::get("vistra_richdisplay::rich_text")->error("从外部发送打开回顾区组件事件时出错: {}", error);
        return orvane::fail(error);
    }
    // Straight to this view's column: the event passed down from the first window would open
    // whichever view it reached first.
    return static_cast<Fl_Widget*>(s.container)->handle(open_reviewer_event) != 0;
}

bool RichText::auto_close_reviewer() { return close_reviewer(*state_); }

bool RichText::search(const std::optional<std::string>& keyword, bool backward) {
    ViewState& s = *state_;
    const auto reset = [&s] {
        if (!s.reviewer) return;
        clear_search(*s.reviewer);
        s.reviewer->keyword.reset();
        redraw_reviewer(*s.reviewer);
    };
    if (!keyword) {
        reset();
        return false;
    }
    const auto opened = open_reviewer();
    if (!opened || !s.reviewer) return false;
    if (keyword->empty()) {
        reset();
        return false;
    }
    const bool found = step_search(*s.reviewer, *keyword, backward);
    redraw_reviewer(*s.reviewer);
    return found;
}

void RichText::clear() {
    ViewState& s = *state_;
    s.entries.clear();
    s.layout_cursor = new_layout_cursor(s.default_size);
    drop_reviewer(s);
    render_debounce(s, true);
}

std::optional<RichReviewer> RichText::reviewer() const {
    if (!state_->reviewer) return std::nullopt;
    return RichReviewer(state_->reviewer);
}

const EntryStore& RichText::entries() const { return state_->entries; }
const LinePiece& RichText::layout_cursor() const { return state_->layout_cursor; }
DrawState RichText::draw_state() const { return state_->draw_state; }
orvane::Flex* RichText::container() const { return state_->container; }
Fl_Box* RichText::frame() const { return state_->frame; }

void notify_view(const ViewState& state, const DisplayNotice& notice) {
    // A copy keeps the handler alive even when it replaces itself.
    const std::shared_ptr<const Notifier> handler = state.notifier;
    if (handler) (*handler)(notice);
}

std::string break_after_sentences(std::string_view text) {
    static constexpr std::string_view ends[] = {". ", "。", "?", "？", "!", "！"};
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t matched = 0;
        for (std::string_view end : ends)
            if (text.substr(i, end.size()) == end) {
                matched = end.size();
                break;
            }
        if (matched) {
            out.append(text.substr(i, matched));
            out.push_back('\n');
            i += matched;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace vistra
