#include "vistra_richdisplay/rich_text.hpp"

#include "live_widgets.hpp"
#include "view_state.hpp"
#include "vistra_richdisplay/layout.hpp"

#include "platform/flex.hpp"

#include <FL/Fl_Group.H>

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

int layout_width(const ViewState& state) { return (state.frame ? state.frame->w() : 0) - 10; }

void trim(ViewState& state) { state.entries.trim(state.cache_limit); }

}  // namespace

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

void RichText::append_item(DisplayItem item) {
    ViewState& s = *state_;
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
    if (!entry.is_image) std::erase(entry.text, '\r');
    SharedPiece last = layout_entry(entry, s.layout_cursor, layout_width(s), s.measure_char, *s.measurer);
    s.layout_cursor = cursor_after(*last);
    s.entries.push_back(std::move(entry));
    trim(s);
}

namespace {

struct PacketApplier {
    RichText& view;
    ViewState& state;

    void operator()(packet::Data& p) const { view.append_item(std::move(p.item).take()); }
    void operator()(packet::SetMode& p) const { state.cursor_visible = p.on; }
    // Without a panel area the cursor and erase packets, expiry and flow changes leave the
    // stream as it is.
    template <class Other>
    void operator()(Other&) const {}
};

}  // namespace

void RichText::apply_packets(std::vector<DisplayPacket> packets) {
    for (DisplayPacket& packet : packets) std::visit(PacketApplier{*this, *state_}, packet);
    render_debounce(*state_, false);
}

void RichText::set_background_color(Color color) { state_->background = color; }
Color RichText::background_color() const { return state_->background; }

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
