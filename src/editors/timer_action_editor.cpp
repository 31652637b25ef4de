#include "editors/timer_action_editor.hpp"

#include "widgets/color_picker.hpp"
#include "widgets/ui_utils.hpp"

#include <FL/Fl.H>

#include <FL/fl_draw.H>
#include "windows/timer_editor_text.hpp"  // last: they bring in X11 macros

namespace orvane {

namespace {

// Keys the editor's own bindings must not act on.
int consume_key(int, Fl_Text_Editor*) { return 1; }

void bind_consumed_keys(Fl_Text_Editor& editor) {
    const std::pair<int, int> keys[] = {
        {FL_Tab, FL_SHIFT}, {FL_Enter, FL_CTRL}, {FL_Enter, FL_SHIFT}, {'/', FL_ALT},
        {'b', FL_CTRL},     {'w', FL_CTRL},      {'e', FL_CTRL},
    };
    for (const auto& [key, state] : keys) editor.add_key_binding(key, state, consume_key);
}

bool is_enter(int key) { return key == FL_Enter || key == FL_KP_Enter; }

bool on_action_editor_event(TimerEditor& editor, Fl_Text_Editor& widget, int event) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (event == FL_ENTER) {
        ui.completion_list->hide();
        focus_widget_later(widget);
        return false;
    }
    if (event != FL_KEYUP || Fl::focus() != &widget || !Fl::event_state(FL_CTRL)) return false;
    const int key = Fl::event_key();
    if (key == 'e') {
        stop_timer_test_runs(editor);
    } else if (key == 'w') {
        select_word_at_cursor(widget);
    } else if (is_enter(key)) {
        start_timer_test_run(editor);
    } else {
        return false;
    }
    return true;
}

void on_font_list_pick(Fl_Widget* widget, void* data) {
    auto* browser = static_cast<Fl_Hold_Browser*>(widget);
    const int line = browser->value();
    if (line == 0) return;
    const auto* name = static_cast<const char*>(browser->data(line));
    if (!name || !*name) return;
    apply_editor_font_choice(*static_cast<TimerEditor*>(data), name);
}

void open_font_window(TimerEditor& editor) {
    if (!editor.font_window) {
        editor.font_window = font_chooser_window_new();
        editor.font_window->begin();
        FontList list = font_list_new(0, 0, 300, 600);
        editor.font_window->end();
        list.browser->callback(on_font_list_pick, &editor);
    }
    editor.font_window->show();
}

void install_toolbar(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.font_bigger_button->callback([](Fl_Widget*, void* data) { enlarge_editor_font(*static_cast<TimerEditor*>(data)); },
                                    &editor);
    ui.font_smaller_button->callback([](Fl_Widget*, void* data) { shrink_editor_font(*static_cast<TimerEditor*>(data)); },
                                     &editor);
    ui.font_button->callback([](Fl_Widget*, void* data) { open_font_window(*static_cast<TimerEditor*>(data)); }, &editor);
}

int toolkit_font_named(const std::string& name) {
    const int count = Fl::set_fonts(nullptr);
    for (int font = 0; font < count; ++font) {
        const char* known = Fl::get_font(static_cast<Fl_Font>(font));
        if (known && name == known) return font;
    }
    return 0;
}

}  // namespace

void prepare_action_editor(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ScriptEditor& widget = *ui.script_editor;
    if (widget.buffer()) widget.buffer()->tab_distance(2);
    bind_consumed_keys(widget);
    widget.set_event_handler([&editor](Fl_Text_Editor& w, int event) { return on_action_editor_event(editor, w, event); });
    install_toolbar(editor);
    ui.completion_list->set_event_handler([&ui](Fl_Hold_Browser& list, int event) {
        if (event != FL_KEYDOWN || Fl::event_key() != FL_Escape) return false;
        list.hide();
        focus_widget_later(*ui.script_editor);
        return true;
    });
}

void enlarge_editor_font(TimerEditor& editor) { change_editor_font_size(editor, 1); }
void shrink_editor_font(TimerEditor& editor) { change_editor_font_size(editor, -1); }

void change_editor_font_size(TimerEditor& editor, int steps) {
    ScriptEditor& widget = *timer_editor_ui(editor).script_editor;
    const int size = widget.textsize() + steps;
    widget.textsize(size);
    widget.linenumber_size(size);
    fl_font(widget.linenumber_font(), size);
    widget.linenumber_width(static_cast<int>(fl_width("9999")));
    widget.redraw();
}

void apply_editor_font_choice(TimerEditor& editor, const std::string& font_name) {
    ScriptEditor& widget = *timer_editor_ui(editor).script_editor;
    widget.textfont(static_cast<Fl_Font>(toolkit_font_named(font_name)));
    widget.redraw();
}

void select_word_at_cursor(Fl_Text_Editor& editor) {
    Fl_Text_Buffer* buffer = editor.buffer();
    if (!buffer) return;
    const int at = editor.insert_position();
    buffer->select(buffer->word_start(at), buffer->word_end(at));
}

}  // namespace orvane
