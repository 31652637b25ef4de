#include "editors/timer_lists.hpp"

#include "editors/editor_icons.hpp"
#include "widgets/confirm.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/script_runner/timer_service.hpp"
#include "fltk_simple_widgets/float_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>

#include <algorithm>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace orvane {

namespace {

using dov::db::TimerGroupItem;
using dov::db::TimerInfoEntity;

std::uint8_t at_least_one(std::uint8_t line) { return line == 0 ? 1 : line; }

std::uint8_t line_number(int line) { return static_cast<std::uint8_t>(std::clamp(line, 0, kTimerListLimit)); }

TimerGroupItem* group_at(dov::db::VersionPackage& package, std::uint8_t line) {
    if (line == 0 || line > package.timer_groups.size()) return nullptr;
    return &package.timer_groups[line - 1];
}

std::string name_or_empty(const std::optional<std::string>& name) { return name.value_or(""); }

std::vector<int> selected_lines(const Fl_Browser& list) {
    std::vector<int> lines;
    for (int line = 1; line <= list.size(); ++line) {
        if (const_cast<Fl_Browser&>(list).selected(line)) lines.push_back(line);
    }
    return lines;
}

void select_only(Fl_Browser& list, int line) {
    list.deselect();
    if (line >= 1 && line <= list.size()) list.select(line);
}

void add_line(Fl_Browser& list, const std::string& text, LineIcon icon) {
    list.add(text.c_str());
    set_timer_line_icon(list, list.size(), icon);
}

// Lines of the group's named timers; the caller holds a read lock.
void list_timers(Fl_Browser& list, const TimerGroupItem& group) {
    list.clear();
    for (const TimerInfoEntity& timer : group.timers) {
        if (timer.name) add_line(list, *timer.name, line_icon_of(timer.enable));
    }
}

std::string group_key(const TimerGroupItem& group) {
    return dov::timer_key(group.group ? name_or_empty(group.group->group_name) : "", "");
}

bool send_timer_control(std::uint64_t tab_id, std::string key, dov::RunControl control) {
    return dov::send_control_message(dov::control::ControlRunningTimer{tab_id, std::move(key), control});
}

void ask_name(TimerEditor& editor, Fl_Widget& list, const char* title, std::optional<std::string> initial,
              std::function<void(TimerEditor&, const std::string&)> on_name) {
    fsw::show_float_input(-30, 35, std::nullopt, std::nullopt, title, std::move(initial),
                          [&editor, on_name = std::move(on_name)](std::string text) {
                              const auto first = text.find_first_not_of(" \t\r\n\f\v");
                              if (first == std::string::npos) return;
                              on_name(editor, text);
                          },
                          &list);
}

struct ListCommand {
    const char* label;
    int shortcut;  // the key with Ctrl, or Delete
    void (*run)(TimerEditor&);
};

const ListCommand kGroupCommands[] = {
    {"新建组(Ctrl+N)\t", 'n', prompt_new_timer_group},
    {"删除组(Delete)\t", FL_Delete, confirm_delete_timer_groups},
    {"修改组名(Ctrl+R)\t", 'r', prompt_rename_timer_group},
    {"启用组(Ctrl+E)\t", 'e', [](TimerEditor& e) { set_timer_groups_enabled(e, 1); }},
    {"禁用组(Ctrl+D)\t", 'd', [](TimerEditor& e) { set_timer_groups_enabled(e, 0); }},
};

const ListCommand kTimerCommands[] = {
    {"新建项(Ctrl+N)\t", 'n', prompt_new_timer},
    {"删除项(Delete)\t", FL_Delete, confirm_delete_timers},
    {"修改项名(Ctrl+R)\t", 'r', prompt_rename_timer},
    {"启用项(Ctrl+E)\t", 'e', [](TimerEditor& e) { control_selected_timers(e, dov::RunControl::Continue); }},
    {"禁用项(Ctrl+D)\t", 'd', [](TimerEditor& e) { control_selected_timers(e, dov::RunControl::Terminate); }},
    {"暂停项(Ctrl+P)\t", 'p', [](TimerEditor& e) { control_selected_timers(e, dov::RunControl::Pause); }},
};

template <std::size_t N>
bool run_key_command(TimerEditor& editor, const ListCommand (&commands)[N]) {
    const int key = Fl::event_key();
    for (const ListCommand& command : commands) {
        const bool delete_key = command.shortcut == FL_Delete && key == FL_Delete;
        const bool ctrl_key = command.shortcut != FL_Delete && Fl::event_state(FL_CTRL) && key == command.shortcut;
        if (delete_key || ctrl_key) {
            command.run(editor);
            return true;
        }
    }
    return false;
}

// Fl_Menu_Item::popup takes its look from a menu widget; this one is never shown.
const Fl_Menu_* popup_look() {
    static Fl_Menu_Button* look = [] {
        Fl_Group* building = Fl_Group::current();
        Fl_Group::current(nullptr);
        auto* button = new Fl_Menu_Button(0, 0, 1, 1);
        button->color(215);
        Fl_Group::current(building);
        return button;
    }();
    return look;
}

template <std::size_t N>
void popup_commands(TimerEditor& editor, Fl_Browser& list, const ListCommand (&commands)[N]) {
    const bool has_selection = list.value() != 0;
    std::vector<Fl_Menu_Item> items;
    for (std::size_t i = 0; i < N; ++i) {
        const int letter = commands[i].shortcut == FL_Delete ? 0 : commands[i].shortcut;
        const int flags = (i > 0 && !has_selection) ? FL_MENU_INACTIVE : 0;
        items.push_back({commands[i].label, letter, nullptr, nullptr, flags, 0, 0, 14, 0});
    }
    items.push_back({nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
    const Fl_Menu_Item* chosen = items.front().popup(Fl::event_x(), Fl::event_y(), nullptr, nullptr, popup_look());
    if (chosen) commands[chosen - items.data()].run(editor);
}

template <std::size_t N>
bool on_list_event(TimerEditor& editor, Fl_Browser& list, int event, const ListCommand (&commands)[N]) {
    if (Fl::focus() != &list) return false;
    if (event == FL_KEYDOWN) return run_key_command(editor, commands);
    if (event == FL_RELEASE && Fl::event_button() == FL_RIGHT_MOUSE) {
        popup_commands(editor, list, commands);
        return true;
    }
    return false;
}

bool on_timer_group_list_event(TimerEditor& editor, Fl_Browser& list, int event) {
    return on_list_event(editor, list, event, kGroupCommands);
}

bool on_timer_list_event(TimerEditor& editor, Fl_Browser& list, int event) {
    return on_list_event(editor, list, event, kTimerCommands);
}

}  // namespace

LineIcon line_icon_of(const std::optional<std::uint8_t>& enable) {
    return enable == 1 ? LineIcon::enabled : LineIcon::disabled;
}

void set_timer_line_icon(Fl_Browser& list, int line, LineIcon icon) {
    const std::string_view svg = icon == LineIcon::enabled    ? icon::enabled_dot
                                 : icon == LineIcon::disabled ? icon::disabled_dot
                                                              : icon::paused_ring;
    if (Fl_Image* image = svg_icon_image(svg, list.textsize(), list.textsize())) list.icon(line, image);
}

void fill_timer_lists(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    TimerEditorState& state = editor.state;
    ui.group_list->clear();
    std::shared_lock lock(state.working_copy->mutex);
    auto& package = state.working_copy->package;
    for (const TimerGroupItem& group : package.timer_groups) {
        if (group.group && group.group->group_name) {
            add_line(*ui.group_list, *group.group->group_name, line_icon_of(group.group->enable));
        }
    }
    if (*state.selected_group == 0) {
        if (ui.group_list->size() == 0) {
            ui.item_list->clear();
            return;
        }
        *state.selected_group = 1;
    }
    select_only(*ui.group_list, *state.selected_group);
    const TimerGroupItem* group = group_at(package, *state.selected_group);
    if (!group) return;
    list_timers(*ui.item_list, *group);
    if (!group->timers.empty() && *state.selected_timer == 0) *state.selected_timer = 1;
    if (*state.selected_timer == 0) return;
    select_only(*ui.item_list, *state.selected_timer);
    if (const TimerInfoEntity* timer = timer_at(package, *state.selected_group, *state.selected_timer)) {
        show_timer_form(ui, *timer);
    }
}

void fill_timer_item_list(TimerEditor& editor, std::uint8_t old_group, std::uint8_t old_timer, std::uint8_t new_group,
                          std::uint8_t new_timer) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.item_list->clear();
    {
        std::shared_lock lock(editor.state.working_copy->mutex);
        if (const TimerGroupItem* group = group_at(editor.state.working_copy->package, new_group)) {
            list_timers(*ui.item_list, *group);
        }
    }
    select_only(*ui.item_list, new_timer);
    switch_timer_selection(editor, old_group, old_timer, new_group, new_timer);
}

void switch_timer_selection(TimerEditor& editor, std::uint8_t old_group, std::uint8_t old_timer, std::uint8_t new_group,
                            std::uint8_t new_timer) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (ui.item_list->value() == 0) return;
    auto& cell = *editor.state.working_copy;
    std::optional<std::string> refused;
    {
        std::unique_lock lock(cell.mutex);
        if (TimerInfoEntity* timer = timer_at(cell.package, old_group, old_timer)) refused = commit_timer_form(ui, *timer);
    }
    {
        std::shared_lock lock(cell.mutex);
        if (const TimerInfoEntity* timer = timer_at(cell.package, new_group, new_timer)) show_timer_form(ui, *timer);
    }
    if (refused) show_notice(*refused, NoticeKind::Warning, ui.window);
}

void update_timer_totals(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    std::string text;
    {
        std::shared_lock lock(editor.state.working_copy->mutex);
        const auto& groups = editor.state.working_copy->package.timer_groups;
        std::size_t timers = 0;
        for (const TimerGroupItem& group : groups) timers += group.timers.size();
        text = "总计:" + std::to_string(groups.size()) + "个定时器组," + std::to_string(timers) + "个定时器";
        const int selected = ui.group_list->value();
        if (selected > 0 && static_cast<std::size_t>(selected) <= groups.size()) {
            text += "\n当前组内定时器:" + std::to_string(groups[selected - 1].timers.size()) + "个";
        }
    }
    ui.totals_box->copy_label(text.c_str());
}

void on_timer_group_selected(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    TimerEditorState& state = editor.state;
    const std::uint8_t line = line_number(ui.group_list->value());
    if (line != 0 && line != at_least_one(*state.selected_group)) {
        const std::uint8_t old_group = at_least_one(*state.selected_group);
        const std::uint8_t old_timer = at_least_one(*state.selected_timer);
        *state.selected_group = line;
        *state.selected_timer = 1;
        fill_timer_item_list(editor, old_group, old_timer, line, 1);
    }
    update_timer_totals(editor);
}

void on_timer_selected(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    TimerEditorState& state = editor.state;
    const std::uint8_t line = line_number(ui.item_list->value());
    if (line == 0 || line == at_least_one(*state.selected_timer)) return;
    const std::uint8_t old_timer = at_least_one(*state.selected_timer);
    *state.selected_timer = line;
    const std::uint8_t group = at_least_one(*state.selected_group);
    switch_timer_selection(editor, group, old_timer, group, line);
}

void prompt_new_timer_group(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (ui.group_list->size() >= kTimerListLimit) {
        show_notice("最多允许 " + std::to_string(kTimerListLimit) + " 个组！", NoticeKind::Warning, ui.window);
        return;
    }
    ask_name(editor, *ui.group_list, "输入组名称", std::nullopt, on_new_timer_group_name);
}

void on_new_timer_group_name(TimerEditor& editor, const std::string& name) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    commit_selected_timer(editor);
    add_line(*ui.group_list, name, LineIcon::disabled);
    const int line = ui.group_list->size();
    ui.group_list->tooltip("组列表");
    select_only(*ui.group_list, line);
    auto record = dov::db::new_timer_group(editor.account_id, name, 0);
    record.ord = static_cast<std::uint8_t>(line - 1);
    {
        std::unique_lock lock(editor.state.working_copy->mutex);
        editor.state.working_copy->package.timer_groups.push_back(
            TimerGroupItem{editor.account_id, std::nullopt, std::move(record), {}});
    }
    *editor.state.selected_group = line_number(line);
    reset_timer_form(ui);
    ui.item_list->clear();
    update_timer_totals(editor);
}

void prompt_rename_timer_group(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    const int line = ui.group_list->value();
    if (line == 0 || !ui.group_list->text(line)) return;
    ask_name(editor, *ui.group_list, "输入组名称", ui.group_list->text(line),
             [line](TimerEditor& e, const std::string& name) { on_rename_timer_group(e, line, name); });
}

void on_rename_timer_group(TimerEditor& editor, int line, const std::string& name) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (line > ui.group_list->size()) return;
    ui.group_list->text(line, name.c_str());
    select_only(*ui.group_list, line);
    *editor.state.selected_group = line_number(line);
    std::unique_lock lock(editor.state.working_copy->mutex);
    TimerGroupItem* group = group_at(editor.state.working_copy->package, line_number(line));
    if (group && group->group) group->group->group_name = name;
}

void prompt_new_timer(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (ui.item_list->size() >= kTimerListLimit) {
        show_notice("每组最多允许 " + std::to_string(kTimerListLimit) + " 个定时器！", NoticeKind::Warning, ui.window);
        return;
    }
    if (*editor.state.selected_group == 0) {
        if (ui.group_list->size() == 0) {
            show_notice("请先选择一个已有组，或创建一个新组！", NoticeKind::Warning, ui.item_list->window());
            return;
        }
        select_only(*ui.group_list, 1);
        *editor.state.selected_group = 1;
    }
    ask_name(editor, *ui.item_list, "输入项目名称", std::nullopt, on_new_timer_name);
}

void on_new_timer_name(TimerEditor& editor, const std::string& name) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    TimerEditorState& state = editor.state;
    add_line(*ui.item_list, name, LineIcon::disabled);
    const int line = ui.item_list->size();
    ui.item_list->tooltip("项目列表");
    select_only(*ui.item_list, line);
    std::optional<std::string> refused;
    {
        std::unique_lock lock(state.working_copy->mutex);
        auto& package = state.working_copy->package;
        if (TimerGroupItem* group = group_at(package, *state.selected_group)) {
            if (TimerInfoEntity* shown = timer_at(package, *state.selected_group, *state.selected_timer)) {
                refused = commit_timer_form(ui, *shown);
            }
            auto timer = dov::db::new_timer_info(editor.account_id, std::nullopt, name, "", std::nullopt, std::nullopt, 0);
            timer.action.reset();
            timer.ord = static_cast<std::uint8_t>(line - 1);
            group->timers.push_back(std::move(timer));
        }
    }
    *state.selected_timer = line_number(line);
    reset_timer_form(ui);
    update_timer_totals(editor);
    if (refused) show_notice(*refused, NoticeKind::Warning, ui.window);
}

void prompt_rename_timer(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    const int line = ui.item_list->value();
    if (line == 0 || !ui.item_list->text(line)) return;
    ask_name(editor, *ui.item_list, "输入项目名称", ui.item_list->text(line),
             [line](TimerEditor& e, const std::string& name) { on_rename_timer(e, line, name); });
}

void on_rename_timer(TimerEditor& editor, int line, const std::string& name) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    if (line > ui.item_list->size()) return;
    ui.item_list->text(line, name.c_str());
    select_only(*ui.item_list, line);
    std::unique_lock lock(editor.state.working_copy->mutex);
    if (TimerInfoEntity* timer = timer_at(editor.state.working_copy->package, *editor.state.selected_group,
                                          line_number(line))) {
        timer->name = name;
    }
}

std::string quoted_name_list(const std::vector<std::string>& names) {
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        for (char c : names[i]) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "]";
}

void confirm_delete_timer_groups(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    std::vector<int> lines = selected_lines(*ui.group_list);
    std::vector<std::string> names;
    for (int line : lines) names.emplace_back(ui.group_list->text(line) ? ui.group_list->text(line) : "");
    confirm("确定要删除组 " + quoted_name_list(names) + " ？", ui.window,
            [&editor, lines](bool confirmed) {
                if (confirmed) delete_timer_group(editor, lines);
            });
}

void delete_timer_group(TimerEditor& editor, const std::vector<int>& lines) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (*line > ui.group_list->size()) continue;
        ui.group_list->remove(*line);
        std::unique_lock lock(editor.state.working_copy->mutex);
        auto& groups = editor.state.working_copy->package.timer_groups;
        if (static_cast<std::size_t>(*line) <= groups.size()) groups.erase(groups.begin() + (*line - 1));
    }
    *editor.state.selected_group = line_number(ui.group_list->size());
    fill_timer_lists(editor);
    update_timer_totals(editor);
}

void confirm_delete_timers(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    std::vector<int> lines = selected_lines(*ui.item_list);
    std::vector<std::string> names;
    {
        std::shared_lock lock(editor.state.working_copy->mutex);
        auto& package = editor.state.working_copy->package;
        for (int line : lines) {
            const TimerInfoEntity* timer = timer_at(package, *editor.state.selected_group, line_number(line));
            names.push_back(timer ? name_or_empty(timer->name) : "");
        }
    }
    confirm("确定要删除项目 " + quoted_name_list(names) + " ？", ui.window,
            [&editor, lines](bool confirmed) {
                if (confirmed) delete_timer_item(editor, lines);
            });
}

void delete_timer_item(TimerEditor& editor, const std::vector<int>& lines) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    {
        std::unique_lock lock(editor.state.working_copy->mutex);
        if (TimerGroupItem* group = group_at(editor.state.working_copy->package, *editor.state.selected_group)) {
            for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
                if (*line > ui.item_list->size()) continue;
                ui.item_list->remove(*line);
                if (static_cast<std::size_t>(*line) <= group->timers.size()) {
                    group->timers.erase(group->timers.begin() + (*line - 1));
                }
            }
        }
    }
    *editor.state.selected_timer = line_number(ui.item_list->size());
    fill_timer_lists(editor);
    update_timer_totals(editor);
}

void set_timer_groups_enabled(TimerEditor& editor, std::uint8_t enable) {
    if (!dov::control_channel()) return;
    TimerEditorUi& ui = timer_editor_ui(editor);
    for (int line : selected_lines(*ui.group_list)) {
        set_timer_line_icon(*ui.group_list, line, enable == 1 ? LineIcon::enabled : LineIcon::disabled);
        std::optional<std::string> key;
        {
            std::unique_lock lock(editor.state.working_copy->mutex);
            TimerGroupItem* group = group_at(editor.state.working_copy->package, line_number(line));
            if (group && group->group) {
                group->group->enable = enable;
                key = group_key(*group);
            }
        }
        // A tab that has gone hears nothing; the working copy keeps the change.
        if (key) send_timer_control(editor.tab.tab_id, *key, enable == 1 ? dov::RunControl::Continue : dov::RunControl::Terminate);
    }
    ui.group_list->redraw();
}

void control_selected_timers(TimerEditor& editor, dov::RunControl control) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    const LineIcon icon = control == dov::RunControl::Continue    ? LineIcon::enabled
                          : control == dov::RunControl::Terminate ? LineIcon::disabled
                                                                  : LineIcon::paused;
    std::vector<std::string> keys;
    {
        std::unique_lock lock(editor.state.working_copy->mutex);
        auto& package = editor.state.working_copy->package;
        TimerGroupItem* group = group_at(package, *editor.state.selected_group);
        if (!group) return;
        const std::string group_name = group->group ? name_or_empty(group->group->group_name) : "";
        for (int line : selected_lines(*ui.item_list)) {
            set_timer_line_icon(*ui.item_list, line, icon);
            if (TimerInfoEntity* timer = timer_at(package, *editor.state.selected_group, line_number(line))) {
                timer->enable = control == dov::RunControl::Continue ? 1 : 0;
                keys.push_back(dov::timer_key(group_name, name_or_empty(timer->name)));
            }
        }
    }
    for (std::string& key : keys) send_timer_control(editor.tab.tab_id, std::move(key), control);
    ui.item_list->redraw();
}

void install_timer_list_handlers(TimerEditor& editor) {
    TimerEditorUi& ui = timer_editor_ui(editor);
    ui.group_list->callback([](Fl_Widget*, void* data) { on_timer_group_selected(*static_cast<TimerEditor*>(data)); },
                            &editor);
    ui.item_list->callback([](Fl_Widget*, void* data) { on_timer_selected(*static_cast<TimerEditor*>(data)); }, &editor);
    ui.group_list->set_event_handler(
        [&editor](Fl_Hold_Browser& list, int event) { return on_timer_group_list_event(editor, list, event); });
    ui.item_list->set_event_handler(
        [&editor](Fl_Hold_Browser& list, int event) { return on_timer_list_event(editor, list, event); });
}

}  // namespace orvane
