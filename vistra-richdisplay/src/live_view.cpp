// Pointer handling, resizing and blinking of the live view.
#include "live_widgets.hpp"
#include "pointer.hpp"
#include "reviewer.hpp"
#include "view_state.hpp"
#include "vistra_richdisplay/layout.hpp"
#include "platform/label_text.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vistra {

namespace {

constexpr Fl_Color hint_color = 215;
constexpr Fl_Color menu_color = 214;
constexpr Fl_Font menu_title_font = 13;

// Pops a menu up at the pointer; returns the index of the picked entry. The texts come from the
// server and show as they are.
std::optional<std::size_t> popup_menu(const std::string& title, const std::vector<std::string>& labels,
                                      Fl_Color color, std::optional<Fl_Font> title_font) {
    std::vector<std::string> shown;
    for (const std::string& label : labels) shown.push_back(orvane::escape_label(label, orvane::LabelUse::menu_item));
    std::vector<Fl_Menu_Item> items(labels.size() + 1);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        items[i] = Fl_Menu_Item{};
        items[i].text = shown[i].c_str();
    }
    items.back() = Fl_Menu_Item{};
    Fl_Group* const current = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto button = std::make_unique<Fl_Menu_Button>(Fl::event_x(), Fl::event_y(), 1, 1);
    Fl_Group::current(current);
    button->type(Fl_Menu_Button::POPUP1);
    button->color(color);
    if (title_font) button->labelfont(*title_font);
    if (!title.empty()) button->copy_label(orvane::escape_label(title, orvane::LabelUse::menu_item).c_str());
    button->menu(items.data());
    const Fl_Menu_Item* picked = button->popup();
    if (!picked || picked < items.data() || picked >= items.data() + labels.size()) return std::nullopt;
    return static_cast<std::size_t>(picked - items.data());
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// The press or drag position in content coordinates, kept inside the area's margins.
TextPoint event_point(const Fl_Widget& f, Pos offset, TextPoint point) {
    std::int32_t x = Fl::event_x() - f.x();
    Pos y = Pos{Fl::event_y()} - f.y() + offset;
    if (x < left_margin) {
        x = left_margin;
        point.piece = point.ch = 0;
    }
    y = std::max<Pos>(y, left_margin);
    x = std::min(x, f.w() - left_margin);
    y = std::min<Pos>(y, f.h() + offset - left_margin);
    point.x = x;
    point.y = y;
    return point;
}

struct ClickedItem {
    DisplayItem item;
    EntryBounds bounds;
};

std::optional<ClickedItem> clicked_item(const EntrySpan& entries, const ClickAreas& areas) {
    for (const auto& [box, serial] : areas) {
        if (!Fl::event_inside(box.x, box.y, box.w, box.h)) continue;
        const auto index = entries.index_of_serial(serial);
        if (!index) return std::nullopt;
        const DisplayEntry& entry = entries[*index];
        return ClickedItem{entry_to_item(entry), entry.bounds};
    }
    return std::nullopt;
}

void show_action_menu(const PointerArea& t, ClickedItem clicked) {
    DisplayItem& item = clicked.item;
    const ItemAction& action = *item.action;
    std::vector<std::string> labels;
    for (const ActionItem& entry : action.items) labels.push_back(entry.desc);
    // The picture starts 2 px inside its entry's box.
    const int x = Fl::event_x() - t.area.x() - clicked.bounds.left;
    const auto y = static_cast<std::int32_t>(Fl::event_y() - t.area.y() + t.offset - clicked.bounds.top - 2);
    const auto picked = popup_menu(is_blank(action.title) ? std::string() : break_after_sentences(action.title),
                                   labels, menu_color, menu_title_font);
    if (!picked) return;
    const std::string cmd = action.items[*picked].cmd;
    if (item.is_image) {
        notify_view(t.view, notice::ImageCommand{cmd, item.image_src, item.cache_file, x, y, item.id,
                                                 item.target_w, item.target_h});
        return;
    }
    item.action->chosen_cmd = cmd;
    notify_view(t.view, notice::Item{std::move(item)});
}

void show_hint(const ItemAction& action) {
    const std::string title = action.title.empty() ? "暂无描述" : break_after_sentences(action.title);
    popup_menu(action.items.empty() ? std::string() : "右键列出可选操作", {title}, hint_color, std::nullopt);
}

// The pointer finds what is shown, drawn yet or not.
PointerArea live_area(ViewState& s) {
    const Pos offset = view_scroll_offset(s.entries, s.frame->h());
    lay_out_visible(s, offset);
    return {s, *s.frame, EntrySpan(s.entries, s.entries.end_serial()), s.click_areas, s.selected_pieces,
            s.press_entry, s.press_point, offset};
}

int on_press(ViewState& s) {
    s.has_selection = false;
    PointerArea target = live_area(s);
    press_at(target);
    render_debounce(s, true);
    return 1;
}

int on_drag(ViewState& s) {
    PointerArea target = live_area(s);
    if (drag_to(target)) s.frame->damage(FL_DAMAGE_ALL);
    s.has_selection = !s.selected_pieces.empty();
    if (s.has_selection) render_debounce(s, true);
    return 1;
}

int on_release(ViewState& s) {
    PointerArea target = live_area(s);
    if (release_at(target)) {
        s.has_selection = !s.selected_pieces.empty();
        render_debounce(s, true);
    }
    return 0;
}

void set_cursor(const ViewState& s, Fl_Cursor cursor) {
    if (Fl_Window* window = s.frame->window()) window->cursor(cursor);
}

}  // namespace

void press_at(PointerArea& t) {
    clear_selection(t.selected);
    t.press_entry = 0;
    t.press_point = event_point(t.area, t.offset, t.press_point);
    const auto [index, kind] = hit_test(t.press_point, point_rect(t.press_point), t.area.w(), t.entries, 0,
                                        t.entries.size(), *t.view.measurer);
    if (kind != HitKind::none) t.press_entry = index;
}

bool drag_to(PointerArea& t) {
    const std::size_t n = t.entries.size();
    TextPoint current = event_point(t.area, std::max<Pos>(t.offset, 0), TextPoint{});
    const bool upward = current.y < t.press_point.y;
    const std::size_t first = upward ? 0 : t.press_entry;
    const std::size_t last = upward ? std::min(t.press_entry + 100, n - 1) : n - 1;
    if (n == 0 || first > last) return false;
    const auto [index, kind] = hit_test(current, point_rect(current), t.area.w(), t.entries, first,
                                        last - first + 1, *t.view.measurer);
    if (kind == HitKind::none) return false;
    const std::size_t hit = kind == HitKind::direct ? first + index : index;
    select_between(t.press_point, current, t.entries, std::min(t.press_entry, hit),
                   std::max(t.press_entry, hit), t.selected);
    return true;
}

bool release_at(PointerArea& t) {
    // The popups run their own event loop: take what is needed first.
    std::optional<ClickedItem> clicked = clicked_item(t.entries, t.click_areas);
    const int button = Fl::event_button();
    if (button == FL_RIGHT_MOUSE) {
        if (!clicked) return false;
        if (clicked->item.action)
            show_action_menu(t, std::move(*clicked));
        else
            notify_view(t.view, notice::Item{std::move(clicked->item)});
    } else if (button == FL_LEFT_MOUSE && Fl::event_clicks() > 0) {
        select_line_at(t.press_entry, t.press_point, t.entries, t.selected);
        return true;
    } else if (button == FL_LEFT_MOUSE && clicked && clicked->item.action) {
        show_hint(*clicked->item.action);
    }
    return false;
}

bool over_click_area(const ClickAreas& areas) {
    return std::any_of(areas.begin(), areas.end(), [](const auto& area) {
        return Fl::event_inside(area.first.x, area.first.y, area.first.w, area.first.h);
    });
}

int handle_live_view_event(ViewState& s, int event) {
    switch (event) {
        case FL_PUSH: return on_press(s);
        case FL_DRAG: return on_drag(s);
        case FL_RELEASE: return on_release(s);
        case FL_ENTER: return 1;  // so that moves reach the frame
        case FL_MOVE: set_cursor(s, over_click_area(s.click_areas) ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT); return 0;
        case FL_LEAVE: set_cursor(s, FL_CURSOR_DEFAULT); return 0;
        default: return 0;
    }
}

int handle_view_column_event(ViewState& s, int event, const std::function<int()>& children) {
    if (event == open_reviewer_event) {
        show_reviewer(s, false);
        return 1;
    }
    const int handled = children();
    if (event == FL_MOUSEWHEEL && s.container && Fl::event_inside(s.container)) on_view_wheel(s);
    return handled;
}

void on_view_resize(ViewState& s, int w, int h) {
    if (std::pair{w, h} == s.last_size) return;
    const auto [old_w, old_h] = s.last_size;
    s.last_size = {w, h};
    if (s.frame && s.container) set_live_strip_height(s, s.reviewer ? live_strip_height(h) : h);
    if (w > 0 || h > 0) {
        const GridSize grid = update_grid_size(*s.measurer, s.default_font->load(), s.default_size,
                                               s.measure_char, w, h, s.grid_rows, s.grid_cols);
        resize_panel(s);
        notify_view(s, notice::Resized{old_w, old_h, w, h, grid.cols, grid.rows});
    }
    render_debounce(s, false);
}

}  // namespace vistra
