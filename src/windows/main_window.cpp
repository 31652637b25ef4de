#include "windows/main_window.hpp"
#include "platform/work_area.hpp"

#include "windows/build_steps.hpp"

namespace orvane {

namespace {

struct MenuEntry {
    const char* path;
    int shortcut;
    int flags;
};

// A leading "_" on the last path component adds a divider after the item.
constexpr MenuEntry kMenu[] = {
    {"文件/向导", FL_CTRL + 'n', 0},
    {"文件/_退出", FL_CTRL + 'q', 0},
    {"工具/全局变量", FL_CTRL + FL_ALT + 'g', 0},
    {"工具/定时器", FL_ALT + 't', 0},
    {"工具/触发器", FL_ALT + 'g', 0},
    {"工具/截图", FL_ALT + 'd', 0},
    {"工具/连接码", FL_ALT + 'q', 0},
    {"操作/连接当前页签", 0, 0},
    {"操作/查看当前记录", FL_ALT + 'h', 0},
    {"操作/查看历史记录", 0, 0},
    {"操作/聊天消息窗口", FL_CTRL + 'l', 0},
    {"选项/字体", FL_ALT + 'f', 0},
    {"选项/手机屏幕(720p)", 0, 0},
    {"选项/手机屏幕(960x540)", 0, 0},
    {"选项/手机屏幕(480x320)", 0, 0},
    {"选项/电脑桌面", 0, 0},
    {"选项/基础外观/Gtk", 0, FL_MENU_RADIO},
    {"选项/基础外观/Plastic", 0, FL_MENU_RADIO},
    {"选项/基础外观/Gleam", 0, FL_MENU_RADIO},
    {"选项/基础外观/Oxy", 0, FL_MENU_RADIO},
    {"选项/基础外观/Base", 0, FL_MENU_RADIO},
    {"备份/备份说明", 0, FL_MENU_DIVIDER},
    {"备份/备份重要数据", 0, 0},
    {"备份/恢复重要数据", 0, FL_MENU_DIVIDER},
    {"备份/导出配置", 0, 0},
    {"备份/导入配置", 0, 0},
    {"帮助/简要说明", FL_F + 1, 0},
    {"帮助/关于", 0, 0},
};

}  // namespace

MainWindowUi build_main_window() {
    MainWindowUi ui;
    ui.main_window = build::window<Handled<Fl_Double_Window>>(322, 165, 1200, 705, "Orvane",
                                                              {.resizable = true, .color = 54, .centred = true});

    ui.menu_bar = new Fl_Menu_Bar(0, 0, 1200, 19);
    ui.menu_bar->color(53);
    ui.menu_bar->box(FL_THIN_UP_BOX);
    ui.menu_bar->labeltype(FL_NO_LABEL);
    for (const MenuEntry& entry : kMenu) ui.menu_bar->add(entry.path, entry.shortcut, nullptr, nullptr, entry.flags);

    auto* body_row = build::flex(Flex::ROW, 0, 19, 1200, 686, {.gap = 1, .margins = {{5, 5, 5, 5}}, .no_label = true});
    ui.tab_strip = new Tabs(5, 24, 1190, 676, "Orvane");
    ui.tab_strip->align(FL_ALIGN_CENTER);
    ui.tab_strip->color(54);
    ui.tab_strip->selection_color(7);
    ui.tab_strip->labelfont(14);
    ui.tab_strip->labelsize(28);
    ui.tab_strip->labelcolor(4);
    ui.tab_strip->when(FL_WHEN_CHANGED);
    ui.tab_strip->end();
    auto* side_column = build::flex(Flex::COLUMN, 895, 24, 300, 676,
                                    {.color = 54, .box = FL_FLAT_BOX, .no_label = true});
    side_column->end();
    side_column->hide();
    body_row->end();

    auto* help_button = new Fl_Button(1000, 675, 100, 30);
    help_button->align(FL_ALIGN_CLIP);
    help_button->box(FL_NO_BOX);
    help_button->clear_visible_focus();
    ui.clock_box = new Fl_Box(1100, 675, 100, 30, "00:00:00");
    ui.clock_box->labelfont(9);
    ui.clock_box->labelsize(22);
    ui.clock_box->labelcolor(15);

    build::fix(*body_row, {{1, 300}});
    ui.main_window->end();
    show_in_work_area(*ui.main_window);
    ui.main_flex = body_row;
    ui.side_flex = side_column;
    ui.progress_label = help_button;
    return ui;
}

}  // namespace orvane
