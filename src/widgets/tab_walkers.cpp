#include "widgets/tab_walkers.hpp"

#include <algorithm>
#include <cctype>

namespace orvane {
namespace {

constexpr const char* kNoActivePanel = "当前没有激活的面板!";

Fl_Group* as_group(Fl_Widget* widget) { return widget ? widget->as_group() : nullptr; }

Fl_Widget* child_or_null(Fl_Group& group, int index) {
    return index < group.children() ? group.child(index) : nullptr;
}

}  // namespace

Result<Fl_Group*> active_tab_group_with_display(Fl_Tabs& tab_strip) {
    Fl_Widget* active = tab_strip.value();
    if (!active) return fail(kNoActivePanel);
    Fl_Group* group = active->as_group();
    Fl_Group* column = group ? as_group(child_or_null(*group, 0)) : nullptr;
    if (!column || !child_or_null(*column, 0)) return fail("当前tab没有子元素！");
    return group;
}

Result<Fl_Widget*> active_command_input(Fl_Tabs& tab_strip) {
    Fl_Widget* active = tab_strip.value();
    if (!active) return fail(kNoActivePanel);
    Fl_Group* group = active->as_group();
    Fl_Widget* root = group ? child_or_null(*group, 0) : nullptr;
    if (!root) return fail("当前页签没有子组件!");
    Fl_Group* column = root->as_group();
    if (!column) return fail("当前页签根节点不是Group组件!");
    const bool third = column->children() >= 3;
    Fl_Widget* row = child_or_null(*column, third ? 2 : 1);
    if (!row) {
        return fail(third ? "当前tab下的第2个组件不是命令行分组!" : "当前tab下的第1个组件不是命令行分组!");
    }
    Fl_Group* input_row = row->as_group();
    if (!input_row) return fail("当前命令行分组不是分组!");
    Fl_Widget* input = child_or_null(*input_row, 1);
    if (!input) return fail("当前命令行分组没有子元素!");
    return input;
}

std::string remote_tab_name(const std::optional<std::string>& profile, const std::string& server_key) {
    const bool blank = !profile || std::all_of(profile->begin(), profile->end(),
                                               [](unsigned char c) { return std::isspace(c); });
    return blank ? server_key : *profile;
}

}  // namespace orvane
