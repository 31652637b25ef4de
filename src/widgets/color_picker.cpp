#include "widgets/color_picker.hpp"

#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace orvane {

namespace {

struct SinkSlot {
    std::mutex mutex;
    ColorPickedSink sink;
};

SinkSlot& sink_slot() {
    static SinkSlot slot;
    return slot;
}

void on_color_chosen(Fl_Widget* widget, void*) {
    auto* chooser = static_cast<Fl_Color_Chooser*>(widget);
    ColorPickedSink sink;
    {
        std::lock_guard lock(sink_slot().mutex);
        sink = sink_slot().sink;
    }
    if (sink) sink(color_byte(chooser->r()), color_byte(chooser->g()), color_byte(chooser->b()));
}

struct GripDrag {
    Fl_Window* window = nullptr;
    int press_x = 0;
    int press_y = 0;
};

bool palette_grip_handler(GripDrag& drag, Fl_Box& grip, int event) {
    switch (event) {
        case FL_PUSH:
            drag.press_x = Fl::event_x();
            drag.press_y = Fl::event_y();
            return true;
        case FL_ENTER:
        case FL_LEAVE:
            if (Fl_Window* window = grip.window())
                window->cursor(event == FL_ENTER ? FL_CURSOR_MOVE : FL_CURSOR_DEFAULT);
            return true;
        case FL_DRAG:
            if (!drag.window) drag.window = grip.window();
            if (!drag.window) {
                log::get("orvane::custom_widgets::color_picker")->error("no window for color picker");
                return true;
            }
            drag.window->position(Fl::event_x_root() - drag.press_x, Fl::event_y_root() - drag.press_y);
            return true;
        default:
            return false;
    }
}

// Style character of a toolkit font name and the words the list shows for it.
const char* style_words(char style) {
    switch (style) {
        case ' ': return "";
        case 'B': return " 粗体";
        case 'I': return " 斜体";
        case 'P': return " 粗斜体";
        default: return nullptr;
    }
}

// Every font the toolkit knows: the system fonts are loaded once and the count kept.
int known_font_count() { return Fl::set_fonts(nullptr); }

}  // namespace

std::uint8_t color_byte(double component) {
    return static_cast<std::uint8_t>(std::clamp(component * 255.0, 0.0, 255.0));
}

void set_color_picked_sink(ColorPickedSink sink) {
    std::lock_guard lock(sink_slot().mutex);
    sink_slot().sink = std::move(sink);
}

PaletteRow palette_row_new(int x, int y, int w, int h, const char* label) {
    PaletteRow row;
    row.column = new Flex(x, y, w, h, label);
    row.column->type(Flex::COLUMN);
    row.chooser = new Fl_Color_Chooser(0, 0, w, h, label);
    row.chooser->align(FL_ALIGN_TOP);
    row.chooser->callback(on_color_chosen);
    row.grip = new Handled<Fl_Box>(0, 0, w, 30, "调色板");
    auto drag = std::make_shared<GripDrag>();
    row.grip->set_event_handler(
        [drag](Fl_Box& grip, int event) { return palette_grip_handler(*drag, grip, event); });
    row.column->fixed(row.grip, 30);
    row.column->end();
    return row;
}

std::string font_list_line(const std::string& font_name, int index) {
    const char* words = font_name.empty() ? nullptr : style_words(font_name[0]);
    if (!words) return font_name;
    return "@F" + std::to_string(index) + "@." + font_name.substr(1) + words;
}

FontList font_list_new(int x, int y, int w, int h, const char* label) {
    FontList list;
    list.group = new Fl_Group(x, y, w, h);
    list.browser = new Fl_Hold_Browser(x, y + 22, w, h - 22, label);
    list.browser->when(FL_WHEN_CHANGED);
    list.browser->scrollbar_size(10);
    list.group->resizable(list.browser);
    list.search = new_hint_input(x, y, w, 22, std::string("|搜索字体..."));
    list.search.input->when(FL_WHEN_CHANGED);
    list.search.input->callback(
        [](Fl_Widget* search, void* browser) {
            font_search_changed(*static_cast<Fl_Input*>(search), *static_cast<Fl_Hold_Browser*>(browser));
        },
        list.browser);
    list.group->end();

    // A name that appears twice in the table lists the first index it has.
    const int count = known_font_count();
    std::map<std::string, int> first_index;
    for (int i = 0; i < count; ++i) first_index.emplace(Fl::get_font(i), i);
    for (int i = 0; i < count; ++i) {
        const char* name = Fl::get_font(i);
        list.browser->add(font_list_line(name, first_index[name]).c_str(),
                          const_cast<char*>(name));
    }
    return list;
}

void font_search_changed(Fl_Input& search, Fl_Hold_Browser& browser) {
    const char* wanted = search.value();
    const int lines = browser.size();
    auto matches = [&](int line) {
        const char* text = browser.text(line);
        return text && std::strstr(text, wanted) != nullptr;
    };
    int found = 0;
    for (int line = std::max(browser.value(), 1); line <= lines && !found; ++line)
        if (matches(line)) found = line;
    for (int line = 1; line <= lines && !found; ++line)
        if (matches(line)) found = line;
    if (!found) return;
    browser.select(found);
    browser.redraw();
}

Fl_Double_Window* font_chooser_window_new() {
    auto* window = new Fl_Double_Window(0, 0, 300, 600, "Orvane脚本编辑器-字体选择器");
    window->end();
    return window;
}

Fl_Font font_of_list_line(std::string_view name) {
    const int count = Fl::set_fonts(nullptr);
    for (int font = 0; font < count; ++font) {
        const char* known = Fl::get_font(static_cast<Fl_Font>(font));
        if (known && name == known) return static_cast<Fl_Font>(font);
    }
    return 0;
}

}  // namespace orvane
