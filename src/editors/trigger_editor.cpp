#include "fltk_simple_widgets/info_win.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "widgets/confirm.hpp"
#include "widgets/ui_utils.hpp"

// The editor headers bring in X11 macros.
#include "editors/trigger_editor.hpp"
#include "editors/editor_icons.hpp"
#include "editors/trigger_config_pane.hpp"
#include "editors/trigger_expression_pane.hpp"
#include "editors/trigger_help_texts.hpp"
#include "editors/trigger_staging.hpp"
#include "editors/trigger_trial_run.hpp"
#include "editors/trigger_tree.hpp"
#include "editors/trigger_tree_edit.hpp"
#include "editors/trigger_versions.hpp"
#include "custom_widgets/editor_shared_callbacks.hpp"
#include "custom_widgets/code_editor.hpp"

#include <FL/Fl_Tree.H>  // last: it brings in X11 macros

namespace orvane {

namespace db = dov::db;
using namespace std::chrono_literals;

namespace {

template <class T>
std::shared_ptr<std::atomic<T>> cell(T value) {
    return std::make_shared<std::atomic<T>>(value);
}

// A debouncer whose runs go to the UI thread with the newest value.
template <class Arg, class F>
std::shared_ptr<Debouncer<Arg>> ui_debouncer(const TriggerEditorState& state, std::chrono::milliseconds delay, F action) {
    auto debouncer = std::make_shared<Debouncer<Arg>>(
        runtime().executor(), delay, DebounceMode::restart,
        [action = std::move(action)](Arg arg) mutable { post_to_ui([action, arg = std::move(arg)]() mutable { action(arg); }); });
    state.keep->push_back(debouncer);
    return debouncer;
}

void place_editor_window(Fl_Window& window) {
    int x = 0, y = 0;
    if (Fl_Window* parent = window.window()) {
        x = parent->x() + (parent->w() - window.w()) / 2;
        y = parent->y() + (parent->h() - window.h()) / 2;
    } else {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        Fl::screen_work_area(sx, sy, sw, sh);
        x = sx + (sw - window.w()) / 2;
        y = sy + (sh - window.h()) / 2;
    }
    place_in_work_area(window, x + random_window_offset(), y + random_window_offset());
}

void show_help(int dx, int dy, int w, int h, std::string_view title, const char* text,
               std::optional<Fl_Font> font, std::optional<Fl_Align> align, std::shared_ptr<Fl_Image> image = nullptr) {
    if (w > 800 || h > 600) w = 800, h = 600;
    fsw::show_info(dx, dy, w, h, title, text, std::move(image), font, align);
}

void wire_help(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    set_icon_side(*ui.tree_title, icon::help, ui.tree_title->labelsize());
    set_icon_scaled(*ui.expr_help_button, icon::help);
    set_icon_side(*ui.config_help_button, icon::help, ui.config_help_button->w() - 2);
    on_callback(*ui.tree_title, state, [] {
        show_help(-30, 105, 800, 400, "触发器功能说明", trigger_help::trigger_text, std::nullopt, std::nullopt,
                  trigger_help::levels_picture());
    });
    on_callback(*ui.config_help_button, state, [] {
        show_help(15, 0, 800, 600, "触发器配置选项说明", trigger_help::config_option_text, std::nullopt, FL_ALIGN_LEFT);
    });
    on_callback(*ui.expr_help_button, state, [] {
        show_help(-30, 105, 800, 2000, "表达式说明", trigger_help::expression_text, Fl_Font(13), FL_ALIGN_LEFT);
    });
}

void wire_icons(const TriggerEditorUi& ui) {
    set_icon_fit(*ui.discard_button, icon::discard);
    set_icon_square(*ui.font_button, icon::font);
    set_icon_square(*ui.font_bigger_button, icon::font_bigger);
    set_icon_square(*ui.font_smaller_button, icon::font_smaller);
    set_icon_square(*ui.run_button, icon::run);
    set_icon_square(*ui.stop_test_button, icon::stop);
    set_icon_scaled(*ui.tips_box, icon::help);
    set_icon_label_square(*ui.service_on_button, icon::service_on);
    set_icon_label_square(*ui.service_off_button, icon::service_off);
    set_icon_fit(*ui.save_apply_button, icon::save_apply);
}

void wire_tree(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    Fl_Tree& tree = *ui.trigger_tree;
    tree.selectmode(FL_TREE_SELECT_MULTI);
    tree.scrollbar_size(10);
    auto refresh = ui_debouncer<std::monostate>(state, 100ms, [state](std::monostate) { refresh_after_tree_selection(state); });
    on_callback(tree, state, [state, refresh] {
        on_trigger_tree_changed(state);
        refresh->call();
    });
}

// The indicator's state callback, polled off the UI thread.
bool service_state_poll(const BoundTab& tab) { return tab->runner().trigger_service_on->load(); }

// The indicator's memory text, asked for off the UI thread; the memory box follows the flag.
std::optional<std::string> memory_text_provider(const BoundTab& tab, const WidgetRef& memory_box) {
    const dov::ScriptRunner runner = tab->runner();
    const bool on = dov::memory_stats_enabled(runner);
    post_to_ui([memory = memory_box, on] {
        if (auto* check = static_cast<Fl_Check_Button*>(memory.get())) {
            check->value(on);
            check->redraw();
        }
    });
    if (!on) return std::nullopt;
    return lua_memory_text(dov::total_lua_memory(runner));
}

void wire_service_indicator(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    const fsw::LoopProgress& progress = *ui.service_progress;
    fsw::loop_progress_update(progress, 1.0, 10000, 63, 255, 47, "未运行", "运行中");
    auto tab = state.tab;
    fsw::loop_progress_set_callback(progress, [tab] { return service_state_poll(tab); });
    Fl_Check_Button* memory = ui.memory_check;
    // The box is named by a reference made here, since the provider runs off the UI thread.
    fsw::install_memory_text_provider(progress,
                                      [tab, box = WidgetRef(memory)] { return memory_text_provider(tab, box); });
    on_callback(*memory, state, [tab, memory, progress] {
        on_memory_check_changed(*memory, tab->runner().memory_stats_on, progress);
    });
    ui.memory_check->set_event_handler([tab, progress](Fl_Check_Button& check, int event) {
        return on_memory_check_event(check, event, tab->runner().memory_stats_on, progress);
    });
    fsw::loop_progress_set_running(progress, tab->runner().trigger_service_on->load());
}

// A typed test text goes into the selected trigger's record once typing pauses; with no trigger
// selected it is dropped.
void store_trigger_test_sample(const TriggerEditorState& state) {
    stage_typed_text(*state.ui->test_sample_editor, state,
                     selected_trigger_field(state, &db::TriggerInfoEntity::integration_sample),
                     {50ms, DebounceMode::restart, nullptr});
}

void wire_panes(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    ui.combine_choice->clear();
    for (const char* item : {"全部成功", "部分成功", "部分失败", "全部失败"}) ui.combine_choice->add(item);
    ui.combine_choice->value(0);
    ui.test_log->scrollbar_width(10);
    on_callback(*ui.clear_log_button, state, [log = ui.test_log] { log->buffer()->text(""); });
    on_callback(*ui.main_tabs, state, [state] { refresh_test_expr_list(state); });
    on_callback(*ui.action_tabs, state, [state] { on_action_page_changed(state); });
    on_callback(*ui.run_button, state, [state] { run_action_test(state); });
    on_callback(*ui.stop_test_button, state, [state] { stop_test_run(state); });
    on_callback(*ui.trigger_test_button, state, [state] { test_trigger_merge(state); });
    ui.action_editor->scrollbar_width(10);
    ui.fail_action_editor->scrollbar_width(10);
    store_trigger_test_sample(state);
}

// The window's last child: deleted after every other widget, it lets go of what their handlers
// kept (handlers that hold the state that holds them).
class KeptUntilDeleted : public Fl_Widget {
public:
    explicit KeptUntilDeleted(std::shared_ptr<std::vector<std::shared_ptr<void>>> keep)
        : Fl_Widget(0, 0, 0, 0), keep_(std::move(keep)) {
        hide();
    }
    ~KeptUntilDeleted() override {
        // Moved out first: what goes may hold the last copy of the list itself.
        auto doomed = std::move(*keep_);
        keep_.reset();
    }
    void draw() override {}

private:
    std::shared_ptr<std::vector<std::shared_ptr<void>>> keep_;
};

TriggerEditorState new_state(const TriggerEditorTab& tab) {
    db::VersionPackage copy;
    {
        std::shared_lock lock(tab.running_package->mutex);
        copy = tab.running_package->package;
    }
    TriggerEditorState state;
    state.ui = std::make_shared<TriggerEditorUi>(build_trigger_editor_window());
    state.current_set_index = cell<std::uint64_t>(0);
    state.current_trigger_index = cell<std::uint64_t>(0);
    state.current_expression_index = cell<std::uint64_t>(0);
    state.working_copy = std::make_shared<dov::PackageTree>();
    state.working_copy->package = std::move(copy);
    state.node_clipboard = std::make_shared<TreeClipboard::element_type>();
    state.selected_set = dov::make_flag(false);
    state.selected_trigger = dov::make_flag(false);
    state.selected_expression = dov::make_flag(false);
    state.test_run_control = cell<std::uint8_t>(0);
    state.test_runs = cell<int>(0);
    state.failure_action_shown = dov::make_flag(false);
    state.editor_id = next_id();
    state.tab = BoundTab(tab);
    state.saved_sets = std::make_shared<std::vector<db::TriggerSetItem>>();
    state.flush_staged = std::make_shared<std::vector<std::function<void()>>>();
    state.keep = std::make_shared<std::vector<std::shared_ptr<void>>>();
    state.ui->window->add(new KeptUntilDeleted(state.keep));
    return state;
}

}  // namespace

void flush_staged_texts(const TriggerEditorState& state) {
    for (const auto& flush : *state.flush_staged) flush();
}

void on_callback(Fl_Widget& widget, const TriggerEditorState& state, std::function<void()> action) {
    auto kept = std::make_shared<std::function<void()>>(std::move(action));
    state.keep->push_back(kept);
    widget.callback([](Fl_Widget*, void* data) { (*static_cast<std::function<void()>*>(data))(); }, kept.get());
}

std::string lua_memory_text(std::size_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 0x100000) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes >> 20) + " MB";
}

BoundTab::BoundTab(TriggerEditorTab tab) { cell_->tab = std::make_shared<const TriggerEditorTab>(std::move(tab)); }

std::shared_ptr<const TriggerEditorTab> BoundTab::get() const {
    std::lock_guard lock(cell_->mutex);
    return cell_->tab;
}

void BoundTab::rebind(TriggerEditorTab tab) const {
    auto fresh = std::make_shared<const TriggerEditorTab>(std::move(tab));
    std::lock_guard lock(cell_->mutex);
    cell_->tab.swap(fresh);
}

bool BoundTab::live() const {
    const auto tab = get();
    return tab && !(tab->closing && tab->closing->load());
}

void show_trigger_tab_state(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    const bool live = state.tab.live();
    for (Fl_Widget* control : {static_cast<Fl_Widget*>(ui.service_on_button), static_cast<Fl_Widget*>(ui.service_off_button)}) {
        if (live) control->activate();
        else control->deactivate();
    }
}

void on_trigger_editor_tab_closed(const TriggerEditorRegistry& registry, std::uint64_t tab_id) {
    for (const auto& [account, state] : registry) {
        if (state.tab->tab_id == tab_id) show_trigger_tab_state(state);
    }
}

namespace {

bool same_set_content(const db::TriggerSetItem& a, const db::TriggerSetItem& b) {
    return a.a_id == b.a_id && a.set == b.set && a.set_name == b.set_name && a.set_order == b.set_order &&
           std::equal(a.triggers.begin(), a.triggers.end(), b.triggers.begin(), b.triggers.end(),
                      db::trigger_item_same_content);
}

}  // namespace

bool has_unsaved_trigger_edits(const TriggerEditorState& state) {
    flush_staged_texts(state);
    const auto& saved = *state.saved_sets;
    std::shared_lock lock(state.working_copy->mutex);
    const auto& sets = state.working_copy->package.trigger_sets;
    return !std::equal(sets.begin(), sets.end(), saved.begin(), saved.end(), same_set_content);
}

void note_saved_trigger_sets(const TriggerEditorState& state, std::vector<db::TriggerSetItem> sets) {
    *state.saved_sets = std::move(sets);
}

void open_trigger_editor(const TriggerEditorTab& tab, TriggerEditorRegistry& registry) {
    if (auto found = registry.find(tab.account_id); found != registry.end()) {
        const TriggerEditorState& state = found->second;
        // Another tab may hold what was saved or imported since: a copy without edits of its
        // own shows that; one with edits stays as the user left it.
        const bool other_tab = state.tab->tab_id != tab.tab_id;
        state.tab.rebind(tab);
        if (other_tab && !has_unsaved_trigger_edits(state)) {
            reset_trigger_working_copy(state);
            rebuild_trigger_tree(state);
        }
        show_trigger_tab_state(state);
        fsw::loop_progress_set_running(*state.ui->service_progress, tab.runner().trigger_service_on->load());
        show_in_work_area(*state.ui->window);
        return;
    }
    TriggerEditorState state = new_state(tab);
    registry.insert_or_assign(tab.account_id, state);
    const TriggerEditorUi& ui = *state.ui;
    place_editor_window(*ui.window);
    reset_trigger_working_copy(state);
    const std::string title = std::string(ui.window->label()) + " - " + tab.profile.value_or("哪里出错了?");
    ui.window->copy_label(title.c_str());
    wire_help(state);
    wire_tree(state);
    wire_panes(state);
    wire_icons(ui);
    wire_service_indicator(state);
    wire_trigger_editing(state);
    wire_trigger_versions(state);
    setup_expression_pane(state);
    setup_trigger_config_pane(state);
    show_in_work_area(*ui.window);
    rebuild_trigger_tree(state);
}

dov::SharedVersionPackage reset_trigger_working_copy(const TriggerEditorState& state) {
    db::VersionPackage copy;
    {
        const dov::SharedVersionPackage running = state.tab->running_package;
        std::shared_lock lock(running->mutex);
        copy = running->package;
    }
    note_saved_trigger_sets(state, copy.trigger_sets);
    return replace_working_copy(state, std::move(copy));
}

dov::SharedVersionPackage replace_working_copy(const TriggerEditorState& state, db::VersionPackage lists) {
    {
        std::unique_lock lock(state.working_copy->mutex);
        state.working_copy->package = std::move(lists);
    }
    return state.working_copy;
}

void confirm_reset_working_copy(const TriggerEditorState& state) {
    Fl_Window* window = state.ui->trigger_tree->window();
    if (!window) return;
    confirm_with_enter("确定要恢复原版拷贝吗？", window, [state](bool confirmed) {
        if (!confirmed) return;
        reset_trigger_working_copy(state);
        rebuild_trigger_tree(state);
    });
}

TriggerEditorRegistry::~TriggerEditorRegistry() {
    for (auto& [key, editor] : *this) {
        fsw::loop_progress_set_running(*editor.ui->service_progress, false);
        delete editor.ui->window;
        editor.ui->window = nullptr;
    }
}

void show_trigger_service_state(std::int64_t key, const TriggerEditorRegistry& registry, bool running) {
    auto found = registry.find(key);
    if (found == registry.end()) return;
    fsw::loop_progress_set_running(*found->second.ui->service_progress, running);
}

}  // namespace orvane
