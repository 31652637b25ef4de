// New variables and the type buttons: both shape variables in memory; saving stores them.
#include "editors/global_var_editor.hpp"

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "fltk_simple_widgets/float_input.hpp"
#include "widgets/notice.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "windows/small_windows.hpp"  // last: it brings in X11 macros

namespace orvane {

namespace {

constexpr const char* kNameRule = "变量命名规则：^[a-zA-Z][a-zA-Z0-9_]*\n例如：foo ，foo_bar ，room1";

// Only the first character is held to the rule: it must be an ASCII letter.
bool var_name_rule(std::string_view name) {
    if (name.empty()) return false;
    const char first = name.front();
    return (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
}

}  // namespace

void GlobalVarEditorState::open_new_var_dialog() {
    fsw::show_float_input(15, 0, std::nullopt, std::nullopt, "请输入新的全局变量名", std::string(),
                          [editor = weak_from_this()](std::string name) {
                              if (auto alive = editor.lock()) alive->on_new_global_var_name(name);
                          },
                          ui_->globals_window);
}

void GlobalVarEditorState::on_new_global_var_name(const std::string& entered) {
    // Every reader of the list takes a name from its line, which holds no blanks, so the name
    // loses them too.
    std::string name = entered;
    std::erase(name, ' ');
    Fl_Browser& list = *ui_->var_list;
    if (!var_name_rule(name)) {
        show_notice(kNameRule, NoticeKind::Warning, &list);
        return;
    }
    for (int line = 1; line <= list.size(); ++line) {
        const char* text = list.text(line);
        if (text && line_var_name(text) == name) {
            show_notice("变量名重复: " + name, NoticeKind::Warning, &list);
            return;
        }
    }
    new_vars_.insert_or_assign(name, dov::db::new_global_var(dov::db::VarType::String, name));
    list.insert(1, (dov::db::new_var_marker() + name).c_str());
    list.select(1, 1);
    list.topline(1);
    list.do_callback();
}

void GlobalVarEditorState::set_selected_var_type(dov::db::VarType type) {
    if (!selected_) return;
    if (auto found = new_vars_.find(*selected_); found != new_vars_.end()) {
        found->second.var_type = type;
        return;
    }
    auto& table = dov::global_var_table();
    std::unique_lock lock(table.mutex);
    if (auto saved = table.vars.find(*selected_); saved != table.vars.end()) saved->second.var_type = type;
}

}  // namespace orvane
