#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "widgets/notice.hpp"

// The editor headers bring in X11 macros.
#include "editors/editor_throttle.hpp"
#include "editors/trigger_config_pane.hpp"
#include "editors/trigger_test_run.hpp"
#include "custom_widgets/editor_highlight.hpp"

namespace orvane {

namespace db = dov::db;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTarget = "orvane::trigger_editor";

const HighlightConfiguration& lua_configuration() {
    static HighlightConfiguration* config = [] {
        auto made = HighlightConfiguration::make(tree_sitter_lua(), lua_highlight_queries);
        if (!made) {
            log::get(kTarget)->critical("Lua高亮配置无效：{}", made.error().message);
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

void setup_lua_editor(const TriggerEditorState& state, EditorWidget& editor,
                      std::optional<std::string> db::TriggerInfoEntity::*field,
                      std::shared_ptr<EditorStyleTable> table) {
    auto style = std::make_shared<Fl_Text_Buffer>();
    auto highlighter = std::make_shared<Highlighter>();
    state.keep->insert(state.keep->end(), {style, highlighter});
    editor.highlight_data(style.get(), table->data(), static_cast<int>(table->size()), 'A', nullptr, nullptr);
    auto restyle = [&editor, style, highlighter](const std::string& text) {
        restyle_editor(editor, *style, *highlighter, lua_configuration(), text, kTarget);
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
    auto staging = std::make_shared<Debouncer<std::string>>(
        runtime().executor(), 50ms, DebounceMode::interval, [state, field](std::string text) {
            post_to_ui([state, field, text = std::move(text)] {
                if (!state.selected_trigger->load()) {
                    show_notice("3请先从列表中选中触发器！", NoticeKind::Warning, state.ui->window);
                    return;
                }
                edit_trigger(state, [&](db::TriggerInfoEntity& info) { info.*field = text; });
            });
        });
    state.keep->push_back(staging);
    feed_text_changes(editor, state, staging);
    editor.set_event_filter([state](Fl_Text_Editor& target, int event) {
        if (Fl::focus() != &target || event != FL_KEYUP || !Fl::event_state(FL_CTRL)) return false;
        const int key = Fl::event_key();
        if (key == 'e') {
            stop_test_run(state);
            return true;
        }
        if (key == 'w') {
            if (Fl_Text_Buffer* buffer = target.buffer()) {
                const int at = target.insert_position();
                buffer->select(buffer->word_start(at), buffer->word_end(at));
            }
            return true;
        }
        if (key == FL_Enter) {
            run_action_test(state);
            return true;
        }
        return false;
    });
}

void change_font_size(const TriggerEditorState& state, const std::shared_ptr<EditorStyleTable>& table, int step) {
    const TriggerEditorUi& ui = *state.ui;
    const int size = std::max(1, ui.success_editor->textsize() + step);
    for (EditorWidget* editor : {ui.success_editor, ui.failure_editor}) {
        editor->textsize(size);
        editor->linenumber_size(size);
    }
    fl_font(ui.success_editor->linenumber_font(), size);
    const int width = static_cast<int>(fl_width("9999"));
    for (auto& entry : *table) entry.size = size;
    for (EditorWidget* editor : {ui.success_editor, ui.failure_editor}) {
        editor->linenumber_width(width);
        editor->redisplay_range(0, editor->buffer()->length());
        editor->redraw();
    }
}

}  // namespace

void setup_trigger_config_pane(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    auto table = std::make_shared<EditorStyleTable>(editor_style_table());
    for (auto& entry : *table) entry.size = ui.success_editor->textsize();
    state.keep->push_back(table);
    setup_lua_editor(state, *ui.success_editor, &db::TriggerInfoEntity::action, table);
    setup_lua_editor(state, *ui.failure_editor, &db::TriggerInfoEntity::fail_action, table);
    on_callback(*ui.font_bigger_button, state, [state, table] { change_font_size(state, table, 1); });
    on_callback(*ui.font_smaller_button, state, [state, table] { change_font_size(state, table, -1); });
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
