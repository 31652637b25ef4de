#include "editors/timer_action_editor.hpp"

#include "dov_azu_support/shared_utils.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"
#include "widgets/color_picker.hpp"
#include "widgets/ui_utils.hpp"
#include "custom_widgets/editor_shared_callbacks.hpp"

#include <FL/Fl.H>

#include <chrono>
#include <string_view>

#include <FL/fl_draw.H>
#include "custom_widgets/code_editor.hpp"  // last: they bring in X11 macros
#include "custom_widgets/editor_highlight.hpp"
#include "windows/timer_editor_text.hpp"

namespace orvane {

namespace {

constexpr std::string_view kTimerActionEditorLog = "orvane::timer_editor";

// Keys the editor's own bindings must not act on: the shared key handling serves them on
// key-down, the editor's test and word keys on key-up.
int consume_key(int, Fl_Text_Editor*) { return 1; }

void bind_consumed_keys(Fl_Text_Editor& editor) {
    const std::pair<int, int> keys[] = {
        {FL_Tab, 0},       {FL_Tab, FL_SHIFT}, {FL_Enter, FL_CTRL}, {FL_Enter, FL_SHIFT}, {FL_Enter, 0},
        {'/', FL_ALT},     {'b', FL_CTRL},     {'w', FL_CTRL},      {'e', FL_CTRL},
    };
    for (const auto& [key, state] : keys) editor.add_key_binding(key, state, consume_key);
}

bool is_enter(int key) { return key == FL_Enter || key == FL_KP_Enter; }

bool on_key_down(TimerEditor& editor, Fl_Text_Editor& widget) {
    // Ctrl+Enter starts a test run on key-up; it must not break the line first.
    if (Fl::event_state(FL_CTRL) && is_enter(Fl::event_key())) return true;
    return code_editor_key_handler(widget, *editor.completion_debouncer, timer_editor_ui(editor).completion_list);
}

bool on_key_up(TimerEditor& editor, Fl_Text_Editor& widget) {
    if (!Fl::event_state(FL_CTRL)) return false;
    const int key = Fl::event_key();
    if (key == 'e') {
        on_timer_test_stop(editor);
    } else if (key == 'w') {
        select_word_at_cursor(widget);
    } else if (is_enter(key)) {
        start_timer_test_run(editor);
    } else {
        return false;
    }
    return true;
}

bool on_action_editor_event(TimerEditor& editor, Fl_Text_Editor& widget, int event) {
    if (event == FL_ENTER) {
        timer_editor_ui(editor).completion_list->hide();
        focus_widget_later(widget);
        return false;
    }
    if (Fl::focus() != &widget) return false;
    if (event == FL_KEYDOWN) return on_key_down(editor, widget);
    if (event == FL_KEYUP) return on_key_up(editor, widget);
    return false;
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
    show_in_work_area(*editor.font_window);
}

void install_toolbar(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.font_bigger_button->callback([](Fl_Widget*, void* data) { enlarge_editor_font(*static_cast<TimerEditor*>(data)); },
                                    &editor);
    ui.font_smaller_button->callback([](Fl_Widget*, void* data) { shrink_editor_font(*static_cast<TimerEditor*>(data)); },
                                     &editor);
    ui.font_button->callback([](Fl_Widget*, void* data) { open_font_window(*static_cast<TimerEditor*>(data)); }, &editor);
}

// The restyling runs on the UI thread with the text of the last change.
void make_restyle_debouncer(TimerEditor& editor) {
    editor.action_restyle_debouncer = std::make_unique<Debouncer<std::string>>(
        runtime().executor(), std::chrono::milliseconds(30), DebounceMode::interval,
        [&editor, alive = WidgetRef(timer_editor_ui(editor).script_editor)](std::string text) {
            post_to_ui([&editor, alive, text = std::move(text)] {
                if (alive.get()) restyle_action_editor(editor, text);
            });
        });
    timer_editor_ui(editor).script_editor->callback(
        [](Fl_Widget* widget, void* data) {
            auto& owner = *static_cast<TimerEditor*>(data);
            feed_highlight_debouncer(*static_cast<Fl_Text_Display*>(widget), *owner.action_restyle_debouncer);
        },
        &editor);
}

// The action editor's own copy of the style table; none without highlighting.
EditorStyleTable* action_style_table(TimerEditor& editor) {
    return editor.action_highlight_state ? &editor.action_highlight_state->table : nullptr;
}

void reattach_styles(TimerEditor& editor) {
    if (editor.action_highlight_state) {
        reattach_style_table(*timer_editor_ui(editor).script_editor, *editor.action_highlight_state);
    }
}

}  // namespace

void prepare_action_editor(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ScriptEditor& widget = *ui.script_editor;
    editor.completion_debouncer = make_completion_debouncer(widget, ui.completion_list);
    if (widget.buffer()) widget.buffer()->tab_distance(2);
    bind_consumed_keys(widget);
    widget.set_event_handler([&editor](Fl_Text_Editor& w, int event) { return on_action_editor_event(editor, w, event); });
    install_toolbar(editor);
    editor.action_highlight_state = attach_lua_highlighting(widget, kTimerActionEditorLog);
    make_restyle_debouncer(editor);
}

void restyle_action_editor(TimerEditor& editor, const std::string& text) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (editor.action_highlight_state) {
        LuaHighlighting& h = *editor.action_highlight_state;
        restyle_editor(*ui.script_editor, h.style, h.highlighter, h.config, text, kTimerActionEditorLog);
    }
    ui.script_editor->redraw();
    if (popup_shown(ui.completion_list)) {
        post_to_ui([popup = WidgetRef(ui.completion_list)] {
            if (Fl_Widget* alive = popup.get()) alive->redraw();
        });
    }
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
    if (EditorStyleTable* table = action_style_table(editor)) {
        for (auto& entry : *table) entry.size = size;
    }
    reattach_styles(editor);
    widget.redraw();
}

void apply_editor_font_choice(TimerEditor& editor, const std::string& font_name) {
    ScriptEditor& widget = *timer_editor_ui(editor).script_editor;
    const Fl_Font font = font_of_list_line(font_name);
    widget.textfont(font);
    if (EditorStyleTable* table = action_style_table(editor)) {
        for (auto& entry : *table) entry.font = dov::is_bold_font(entry.font) ? dov::bold_font_of(font) : font;
    }
    reattach_styles(editor);
    widget.redraw();
}

void select_word_at_cursor(Fl_Text_Editor& editor) {
    Fl_Text_Buffer* buffer = editor.buffer();
    if (!buffer) return;
    const int at = editor.insert_position();
    buffer->select(buffer->word_start(at), buffer->word_end(at));
}

}  // namespace orvane
