#include "dov_azu_support/shared_utils.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "editors/timer_action_editor.hpp"  // before the X11 macros
#include "widgets/color_picker.hpp"
#include "widgets/notice.hpp"
#include "widgets/ui_utils.hpp"

// The editor headers bring in X11 macros.
#include "editors/editor_throttle.hpp"
#include "editors/trigger_config_pane.hpp"
#include "editors/trigger_staging.hpp"
#include "editors/trigger_trial_run.hpp"
#include "custom_widgets/editor_highlight.hpp"
#include "custom_widgets/code_editor.hpp"

namespace orvane {

namespace db = dov::db;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTriggerConfigPaneLog = "orvane::trigger_editor";

const HighlightConfiguration& lua_configuration() {
    static HighlightConfiguration* config = [] {
        auto made = HighlightConfiguration::make(tree_sitter_lua(), lua_highlight_queries);
        if (!made) {
            log::get(kTriggerConfigPaneLog)->critical("Lua高亮配置无效：{}", made.error().message);
            std::abort();
        }
        made->configure(lua_highlight_names);
        return new HighlightConfiguration(std::move(*made));
    }();
    return *config;
}

// The selected trigger's record, under the caller's write lock.
db::TriggerInfoEntity* selected_info(const TriggerEditorState& state) {
    auto& sets = state.working_copy->package.trigger_sets;
    const std::uint64_t s = state.current_set_index->load(), t = state.current_trigger_index->load();
    if (s >= sets.size() || t >= sets[s].triggers.size()) return nullptr;
    auto& info = sets[s].triggers[t].info;
    return info ? &*info : nullptr;
}

template <class Write>
void edit_trigger(const TriggerEditorState& state, Write write) {
    std::unique_lock lock(state.working_copy->mutex);
    if (db::TriggerInfoEntity* info = selected_info(state)) write(*info);
}

// The two action editors' look: one style table for both, each editor with its own style buffer.
struct ActionEditorsLook {
    EditorStyleTable table;
    std::vector<std::pair<EditorWidget*, std::shared_ptr<Fl_Text_Buffer>>> editors;
    std::unique_ptr<Fl_Double_Window> font_chooser;  // made on the first press of the font button

    // Hands the table to the editors again: the line height follows the table's largest entry.
    void apply() const {
        for (const auto& [editor, style] : editors) {
            editor->highlight_data(style.get(), table.data(), static_cast<int>(table.size()), 'A', nullptr, nullptr);
            editor->resize(editor->x(), editor->y(), editor->w(), editor->h());
            editor->redraw();
        }
    }
};

// `is_success`: the editor of the action run on success; else the one run on failure.
void setup_lua_highlighter(const TriggerEditorState& state, EditorWidget& editor, bool is_success,
                           ActionEditorsLook& look) {
    const auto field = is_success ? &db::TriggerInfoEntity::action : &db::TriggerInfoEntity::fail_action;
    auto style = std::make_shared<Fl_Text_Buffer>();
    auto highlighter = std::make_shared<Highlighter>();
    state.keep->push_back(highlighter);
    look.editors.emplace_back(&editor, style);
    look.apply();
    auto restyle = [&editor, style, highlighter](const std::string& text) {
        restyle_editor(editor, *style, *highlighter, lua_configuration(), text, kTriggerConfigPaneLog);
    };
    // Loads restyle at once, so the style buffer keeps the text's length.
    auto on_load = std::make_shared<std::function<void()>>([&editor, restyle] {
        char* text = editor.buffer()->text();
        restyle(text);
        free(text);
    });
    state.keep->push_back(on_load);
    editor.buffer()->add_modify_callback(
        [](int, int inserted, int deleted, int, const char*, void* data) {
            if (inserted || deleted) (*static_cast<std::function<void()>*>(data))();
        },
        on_load.get());
    stage_typed_text(editor, state, selected_trigger_field(state, field),
                     {50ms, DebounceMode::interval, "3请先从列表中选中触发器！"});
}

// Keys only the shared key handler acts on: the editor's own bindings of them do nothing (and,
// bound, Tab never moves the focus out of the editor).
int pane_consumes_key(int, Fl_Text_Editor*) { return 1; }

void bind_handler_keys(Fl_Text_Editor& editor) {
    const std::pair<int, int> keys[] = {
        {FL_Tab, 0},          {FL_Tab, FL_SHIFT},      {FL_Enter, 0}, {FL_Enter, FL_SHIFT}, {FL_Enter, FL_CTRL},
        // The keypad's Enter too, or the editor and the handler would each break the line.
        {FL_KP_Enter, 0},     {FL_KP_Enter, FL_SHIFT}, {'b', FL_CTRL}, {'w', FL_CTRL},     {'e', FL_CTRL},
    };
    for (const auto& [key, modifiers] : keys) editor.add_key_binding(key, modifiers, pane_consumes_key);
}

// Ctrl+E, Ctrl+W and Ctrl+Enter act on release.
bool on_ctrl_key_release(const TriggerEditorState& state, Fl_Text_Editor& editor, int key) {
    if (key == 'e') {
        stop_test_run(state);
    } else if (key == 'w') {
        select_word_at_cursor(editor);
    } else if (key == FL_Enter) {
        run_action_test(state);
    } else {
        return false;
    }
    return true;
}

bool on_script_editor_event(const TriggerEditorState& state, Fl_Text_Editor& editor,
                            CompletionDebouncer& completion, CompletionPopup& popup, int event) {
    // The list lies over the whole window, not inside the editor's page: it goes with its editor
    // when another page or pane takes the editor's place.
    if (event == FL_HIDE) {
        popup.clear();
        popup.hide();
        return false;
    }
    if (Fl::focus() != &editor) return false;
    if (event == FL_KEYDOWN) return code_editor_key_handler(editor, completion, &popup);
    if (event == FL_KEYUP && Fl::event_state(FL_CTRL)) return on_ctrl_key_release(state, editor, Fl::event_key());
    if (event == FL_ENTER) {
        // The pointer is back from the list: after this event the list goes and the editor keeps the keys.
        post_to_ui([list = WidgetRef(&popup), target = WidgetRef(&editor)] {
            if (Fl_Widget* shown = list.get()) shown->hide();
            if (Fl_Widget* alive = target.get()) alive->take_focus();
        });
    }
    return false;
}

void setup_script_editor(const TriggerEditorState& state, EditorWidget& editor, CompletionPopup& popup) {
    editor.buffer()->tab_distance(2);
    bind_handler_keys(editor);
    std::shared_ptr<CompletionDebouncer> completion = make_completion_debouncer(editor, &popup);
    state.keep->push_back(completion);
    editor.set_event_handler([state, &popup, completion = completion.get()](Fl_Text_Editor& target, int event) {
        return on_script_editor_event(state, target, *completion, popup, event);
    });
}

void change_font_size(const TriggerEditorState& state, ActionEditorsLook& look, int step) {
    const TriggerEditorUi& ui = *state.ui;
    const int size = std::max(1, ui.action_editor->textsize() + step);
    for (EditorWidget* editor : {ui.action_editor, ui.fail_action_editor}) {
        editor->textsize(size);
        editor->linenumber_size(size);
    }
    fl_font(ui.action_editor->linenumber_font(), size);
    const int width = static_cast<int>(fl_width("9999"));
    for (auto& entry : look.table) entry.size = size;
    for (EditorWidget* editor : {ui.action_editor, ui.fail_action_editor}) editor->linenumber_width(width);
    look.apply();
}

// Bold entries stay bold in the chosen family.
void change_editor_font(const TriggerEditorState& state, ActionEditorsLook& look, Fl_Font font) {
    const TriggerEditorUi& ui = *state.ui;
    for (EditorWidget* editor : {ui.action_editor, ui.fail_action_editor}) editor->textfont(font);
    for (auto& entry : look.table) entry.font = dov::is_bold_font(entry.font) ? dov::bold_font_of(font) : font;
    look.apply();
}

void show_font_chooser(const TriggerEditorState& state, ActionEditorsLook& look) {
    if (!look.font_chooser) {
        look.font_chooser.reset(font_chooser_window_new());
        look.font_chooser->begin();
        const FontList list = font_list_new(0, 0, 300, 600);
        look.font_chooser->end();
        Fl_Hold_Browser* browser = list.browser;
        on_callback(*browser, state, [state, look = &look, browser] {
            const int line = browser->value();
            if (line == 0) return;
            const auto* name = static_cast<const char*>(browser->data(line));
            change_editor_font(state, *look, static_cast<Fl_Font>(font_of_list_line(name ? name : "")));
        });
    }
    show_in_work_area(*look.font_chooser);
}

}  // namespace

void setup_trigger_config_pane(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    auto look = std::make_shared<ActionEditorsLook>();
    look->table = editor_style_table();
    for (auto& entry : look->table) entry.size = ui.action_editor->textsize();
    state.keep->push_back(look);
    setup_lua_highlighter(state, *ui.action_editor, true, *look);
    setup_lua_highlighter(state, *ui.fail_action_editor, false, *look);
    setup_script_editor(state, *ui.action_editor, *ui.completion_list_1);
    setup_script_editor(state, *ui.fail_action_editor, *ui.completion_list_2);
    on_callback(*ui.font_bigger_button, state, [state, look = look.get()] { change_font_size(state, *look, 1); });
    on_callback(*ui.font_smaller_button, state, [state, look = look.get()] { change_font_size(state, *look, -1); });
    on_callback(*ui.font_button, state, [state, look] { show_font_chooser(state, *look); });
    auto needs_trigger = [state](Fl_Widget& widget) {
        if (state.selected_trigger->load() || state.selected_expression->load()) return true;
        show_notice("请从列表中选择触发器！", NoticeKind::Warning, widget.window());
        return false;
    };
    on_callback(*ui.combine_choice, state, [state, needs_trigger, choice = ui.combine_choice] {
        if (!needs_trigger(*choice)) return;
        edit_trigger(state, [&](db::TriggerInfoEntity& info) {
            info.result_combine_type = static_cast<std::uint8_t>(std::max(0, choice->value()));
        });
    });
    on_callback(*ui.after_decoded_check, state, [state, needs_trigger, check = ui.after_decoded_check] {
        if (!needs_trigger(*check)) return;
        edit_trigger(state, [&](db::TriggerInfoEntity& info) { info.after_decoded = check->value() ? 1 : 0; });
    });
}

}  // namespace orvane
