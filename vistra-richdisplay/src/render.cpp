// Rendering of the live view into its offscreen buffer; the draw handler only copies it.
#include "live_widgets.hpp"
#include "reviewer.hpp"
#include "toolkit_text.hpp"
#include "utf8.hpp"
#include "view_state.hpp"

#include "platform/log.hpp"
#include "platform/rounded.hpp"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>

namespace vistra {

static_assert(std::is_same_v<Fl_Offscreen, decltype(ViewState::offscreen)>);

namespace {

constexpr Color selection_color = 15;
constexpr Color selection_color_on_light = 152;
constexpr Color expired_caption_color = 50;

int rounded_width(std::string_view text) { return static_cast<int>(toolkit_text_width(text) + 0.5); }

int prefix_width(std::string_view text, std::size_t chars) {
    return rounded_width(text.substr(0, byte_offset(text, chars)));
}

// Width of characters [from, to) of the text.
int span_width(std::string_view text, std::size_t from, std::size_t to) {
    const std::size_t a = byte_offset(text, from), b = byte_offset(text, to);
    return b > a ? rounded_width(text.substr(a, b - a)) : 0;
}

// Whether a box from `top` (in buffer coordinates), `h` high, reaches into the buffer. What lies
// outside is never drawn: X11 positions are 16-bit, and a far-off piece would wrap into view.
bool meets_area(Pos top, std::int32_t h, DrawArea area) {
    const Pos slack = 2 * Pos{std::max(h, 0)} + 8;  // glyph ink may reach past its box
    return top + slack >= 0 && top - slack <= area.h;
}

// Draws the text from x on the baseline, run by run, leaving out the runs outside the buffer.
void draw_text_runs(std::string_view text, int x, int baseline, DrawArea area) {
    const double slack = 2.0 * fl_size();
    double left = x;
    std::size_t at = 0;
    for (std::string_view run; left < area.w + slack && !(run = next_toolkit_run(text, at)).empty();) {
        const double width = fl_width(run.data(), static_cast<int>(run.size()));
        if (left + width > -slack)
            fl_draw(run.data(), static_cast<int>(run.size()), static_cast<int>(std::lround(left)), baseline);
        left += width;
    }
}

// A colour that stands out from `c`: dark colours are lightened, light ones darkened.
Fl_Color contrast_color(Color c) {
    uchar r, g, b;
    Fl::get_color(c, r, g, b);
    const bool dark = std::max({r, g, b}) <= 128 && r + g + b < 383;
    auto shift = [dark](uchar v) {
        return static_cast<uchar>(dark ? std::min<int>(v, 128) + 127 : std::max<int>(v, 127) - 127);
    };
    return fl_rgb_color(shift(r), shift(g), shift(b));
}

void rounded_frame(int x, int y, int w, int h, int r) {
    r = std::min({r, w / 2, h / 2});
    const int d = 2 * r;
    fl_line(x + r, y, x + w - r - 1, y);
    fl_line(x + r, y + h - 1, x + w - r - 1, y + h - 1);
    fl_line(x, y + r, x, y + h - r - 1);
    fl_line(x + w - 1, y + r, x + w - 1, y + h - r - 1);
    if (d <= 0) return;
    fl_arc(x, y, d, d, 90, 180);
    fl_arc(x + w - d - 1, y, d, d, 0, 90);
    fl_arc(x, y + h - d - 1, d, d, 180, 270);
    fl_arc(x + w - d - 1, y + h - d - 1, d, d, 270, 360);
}

using CharRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

void draw_search_hits(const CharRanges& hits, std::optional<std::size_t> focus, const LinePiece& piece,
                      std::size_t p0, int yv, const DrawState& draw) {
    const std::size_t p1 = p0 + char_count(piece.text);
    for (std::size_t k = 0; k < hits.size(); ++k) {
        const std::size_t lo = std::max<std::size_t>(hits[k].first, p0);
        const std::size_t hi = std::min<std::size_t>(hits[k].second, p1);
        if (lo >= hi) continue;
        const int x = piece.x + prefix_width(piece.text, lo - p0);
        const int w = span_width(piece.text, lo - p0, hi - p0);
        fl_color(draw.hit_color);
        orvane::draw_rounded_rectf(x, yv, w, piece.band_height, 3);
        if (focus == k) {
            fl_color(draw.blink_phase ? draw.focus_color_b : draw.focus_color_a);
            fl_line_style(FL_SOLID, draw.focus_line_width);
            rounded_frame(x, yv, w, piece.band_height, 3);
            fl_line_style(0);
        }
    }
}

void draw_text_entry(const DisplayEntry& entry, Pos offset, const DrawState& draw, bool hidden, DrawArea area,
                     const std::optional<SearchMarks>& marks) {
    fl_font(entry.font, entry.size);
    const CharRanges hits = marks ? keyword_hits(entry.text, marks->keyword) : CharRanges{};
    std::size_t chars_before = 0;
    for (const SharedPiece& shared : entry.pieces) {
        const LinePiece& piece = *shared;
        const std::size_t p0 = chars_before;
        chars_before += char_count(piece.text);
        std::string_view text = piece.text;
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (text.empty() || !meets_area(piece.y - offset, piece.h, area)) continue;
        const int yv = static_cast<int>(piece.y - offset);
        if (entry.bg_color && !hidden) {
            fl_color(*entry.bg_color);
            fl_rectf(piece.x, yv + piece.band_offset, piece.w, piece.band_height);
        }
        if (piece.selection) {
            const std::size_t visible = char_count(text);
            const std::size_t from = std::min(piece.selection->first, visible);
            const std::size_t to = std::min(piece.selection->second, visible);
            if (from < to) {
                const bool light = entry.bg_color == 136u || entry.bg_color == 216u;
                fl_color(light ? selection_color_on_light : selection_color);
                fl_rectf(piece.x + prefix_width(text, from), yv + piece.band_offset,
                         span_width(text, from, to), piece.band_height);
            }
        }
        if (!hits.empty()) draw_search_hits(hits, marks->search_focus, piece, p0, yv, draw);
        fl_color(hidden ? contrast_color(entry.fg_color) : Fl_Color{entry.fg_color});
        if (entry.underline) {
            const int yu = yv + piece.text_offset + piece.size + 2;
            fl_line(piece.x, yu, piece.x + piece.w - 2, yu);
        }
        draw_text_runs(text, piece.x, yv + entry.size + piece.text_offset, area);
        if (entry.strike) {
            const int ys = yv + piece.band_height / 2;
            fl_line(piece.x, ys, piece.x + piece.w - 4, ys);
        }
    }
}

// Drawn to the size of the box laid out for it: a picture whose size came late never spills
// over what follows.
void draw_picture(const DisplayEntry& entry, const std::vector<std::uint8_t>& data, int depth,
                  const LinePiece& box, int y) {
    const int x = box.x;
    const std::size_t needed = static_cast<std::size_t>(std::max(entry.picture().image_w, 0)) *
                               static_cast<std::size_t>(std::max(entry.picture().image_h, 0)) *
                               static_cast<std::size_t>(depth);
    if (entry.picture().image_w <= 0 || entry.picture().image_h <= 0 || depth < 1 || depth > 4 || data.size() < needed) {
        orvane::log::get("vistra_richdisplay")
            ->error("create rgb image error: {}x{} at {} bytes per pixel with {} bytes",
                    entry.picture().image_w, entry.picture().image_h, depth, data.size());
        return;
    }
    Fl_RGB_Image image(data.data(), entry.picture().image_w, entry.picture().image_h, depth);
    const int w = box.w, h = static_cast<int>(box.h);
    if (w <= 0 || h <= 0) return;
    if (w == entry.picture().image_w && h == entry.picture().image_h) {
        image.draw(x, y);
        return;
    }
    std::unique_ptr<Fl_Image> scaled(image.copy(w, h));
    scaled->draw(x, y);
}

// The caption is centred in the picture's box, one line per line break, and cut at its edges:
// a caption wider than a small picture never covers the text beside it.
void draw_caption(const DisplayEntry& entry, const LinePiece& piece, int yv, DrawArea area) {
    std::string text = entry.text;
    std::erase(text, '\r');
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t brk = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(start, brk == std::string::npos ? std::string::npos : brk - start));
        if (brk == std::string::npos) break;
        start = brk + 1;
    }
    fl_font(entry.font, entry.size);
    fl_color(entry.expired ? expired_caption_color : entry.fg_color);
    fl_push_clip(piece.x, yv, piece.w, static_cast<int>(piece.h));
    const int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        const int width = static_cast<int>(toolkit_text_width(lines[i]));
        draw_text_runs(lines[i], piece.x - width / 2 + piece.w / 2,
                       yv + entry.size + piece.h / 2 - (n * entry.size) / 2 + i * entry.size, area);
    }
    fl_pop_clip();
}

void draw_image_entry(const DisplayEntry& entry, Pos offset, bool hidden, DrawArea area) {
    if (entry.pieces.empty()) return;
    const LinePiece& piece = *entry.pieces.back();
    if (hidden || !meets_area(piece.y - offset, piece.h, area)) return;
    const int yv = static_cast<int>(piece.y - offset);
    if (entry.expired && entry.picture().grey_pixels)
        draw_picture(entry, *entry.picture().grey_pixels, entry.picture().depth == 1 || entry.picture().depth == 3 ? 1 : 2, piece, yv);
    else if (entry.picture().pixels)
        draw_picture(entry, *entry.picture().pixels, entry.picture().depth, piece, yv);
    if (!entry.text.empty()) draw_caption(entry, piece, yv, area);
}

void draw_cursor(const ViewState& s, Pos offset) {
    const LinePiece& c = s.layout_cursor;
    int length = c.size / 2;
    if (length < 5) length = 4;
    const int y = static_cast<int>(c.y + c.band_height - c.band_height / 10 - 1 - offset);
    fl_color(s.draw_state.blink_phase ? Fl_Color{s.background} : Fl_Color{white_index});
    fl_line(c.x, y, c.x + length, y);
}

void blink_timer(void* data);

// Paints the bottom of the stream and records where the clickable pieces went.
void paint(ViewState& s) {
    const int X = s.frame->x(), Y = s.frame->y(), W = s.frame->w(), H = s.frame->h();
    fl_begin_offscreen(s.offscreen);
    s.click_areas.clear();
    fl_color(s.background);
    fl_rectf(0, 0, W, H);
    const Pos v = view_scroll_offset(s.entries, H);
    const std::size_t first_visible = lay_out_visible(s, v);
    bool blinking = false;
    for (std::size_t i = s.entries.size(); i-- > first_visible;) {
        const DisplayEntry& entry = s.entries[i];
        blinking = blinking || entry.blink;
        if (!entry.clickable) continue;
        for (const SharedPiece& piece : entry.pieces)
            s.click_areas[{X + piece->x, static_cast<int>(Y + piece->y - v), piece->w, piece->h}] =
                s.entries.serial(i);
    }
    for (std::size_t i = first_visible; i < s.entries.size(); ++i) draw_entry(s.entries[i], v, s.draw_state, {W, H});
    fl_color(s.background);
    fl_rectf(0, 0, W, 5);
    if (s.cursor_visible) draw_cursor(s, v);
    fl_end_offscreen();
    s.draw_state.has_blink = blinking;
    if ((blinking || s.cursor_visible) && !Fl::has_timeout(blink_timer, &s)) start_blink_timer(s);
}

enum class Buffer { ready, fresh, missing };

// The buffer at the frame's size; a new one is painted by the caller.
Buffer ensure_offscreen(ViewState& s) {
    const int w = std::max(s.frame->w(), 1), h = std::max(s.frame->h(), 1);
    if (s.offscreen && s.offscreen_w == w && s.offscreen_h == h) return Buffer::ready;
    if (!fl_display) return Buffer::missing;
    const Fl_Offscreen fresh = fl_create_offscreen(w, h);
    if (!fresh) return Buffer::missing;  // keep the old one
    if (s.offscreen) fl_delete_offscreen(s.offscreen);
    s.offscreen = fresh;
    s.offscreen_w = w;
    s.offscreen_h = h;
    return Buffer::fresh;
}

// After a resize the buffer is made again at the frame's size and painted; false without one.
bool resize_offscreen(ViewState& s) {
    const Buffer buffer = ensure_offscreen(s);
    if (buffer == Buffer::fresh) paint(s);
    return buffer != Buffer::missing;
}

void debounce_tick(void* data) {
    ViewState& s = *static_cast<ViewState*>(data);
    if (s.render_arrived) {
        s.render_arrived = false;
        Fl::repeat_timeout(0.02, debounce_tick, data);
        return;
    }
    s.render_armed = false;
    if (!s.render_pending) return;
    s.render_pending = false;
    const bool redraw = s.render_redraw;
    render_live(s);
    if (redraw && s.frame) s.frame->redraw();
}

void blink_timer(void* data) {
    ViewState& s = *static_cast<ViewState*>(data);
    if (!s.frame) return;
    if (s.cursor_visible) s.draw_state.has_blink = true;
    if (!s.draw_state.has_blink) return;  // the next paint that shows blinking starts it again
    s.draw_state.blink_phase = !s.draw_state.blink_phase;
    render_debounce(s, false);
    Fl::repeat_timeout(0.5, blink_timer, data);
}

}  // namespace

void draw_entry(const DisplayEntry& entry, Pos offset, const DrawState& draw, DrawArea area,
                const std::optional<SearchMarks>& marks) {
    const bool hidden = entry.blink && draw.blink_phase;
    if (entry.is_image)
        draw_image_entry(entry, offset, hidden, area);
    else
        draw_text_entry(entry, offset, draw, hidden, area, marks);
}

std::size_t lay_out_visible(ViewState& s, Pos offset) {
    std::size_t first = s.entries.size();
    while (first > 0 && s.entries[first - 1].bounds.bottom >= offset) --first;
    ensure_laid_out(s.entries, first, s.entries.size() - 1, s.measure_char, *s.measurer);
    return first;
}

Pos view_scroll_offset(const EntryStore& entries, int view_height) {
    if (entries.empty()) return 0;
    const Pos bottom = entries.back().bounds.bottom;
    return bottom + 5 > view_height ? bottom + 5 - view_height : 0;
}

void render_live(ViewState& s) {
    if (s.reviewer) follow_view_store(*s.reviewer);
    if (!s.frame) return;
    if (ensure_offscreen(s) == Buffer::missing) return;
    paint(s);
    s.frame->redraw();
}

void draw_live_view(ViewState& s) {
    if (!resize_offscreen(s)) return;
    fl_copy_offscreen(s.frame->x(), s.frame->y(), s.frame->w(), s.frame->h(), s.offscreen, 0, 0);
}

void render_debounce(ViewState& s, bool redraw) {
    s.render_redraw = redraw;
    s.render_pending = true;
    if (s.render_armed) {
        s.render_arrived = true;
        return;
    }
    s.render_armed = true;
    s.render_arrived = false;
    Fl::add_timeout(0.02, debounce_tick, &s);
}

void start_blink_timer(ViewState& s) { Fl::add_timeout(0.5, blink_timer, &s); }

void release_view_resources(ViewState& s) {
    cancel_reviewer_request(s);
    Fl::remove_timeout(blink_timer, &s);
    Fl::remove_timeout(debounce_tick, &s);
    s.render_armed = false;
    if (s.offscreen) {
        fl_delete_offscreen(s.offscreen);
        s.offscreen = 0;
    }
}

}  // namespace vistra
