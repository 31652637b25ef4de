#include <gtest/gtest.h>

#include "support/geometry.hpp"
#include "windows/main_window.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <chrono>
#include <memory>
#include <string>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        ui = build_main_window();
        window.reset(ui.main_window);
        testkit::pump_for(100ms);
    }
    MainWindowUi ui;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(MainWindowTest, WidgetsSitWhereTheDesignPutsThemWithTheSideColumnHidden) {
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    EXPECT_EQ(rect_of(ui.main_window), (Rect{(sw - 1200) / 2, (sh - 705) / 2, 1200, 705}));
    EXPECT_FALSE(ui.side_flex->visible());
    EXPECT_EQ(misplaced({{"menu_bar", ui.menu_bar, {0, 0, 1200, 19}},
                         {"body_row", ui.main_flex, {0, 19, 1200, 686}},
                         {"tab_strip", ui.tab_strip, {5, 24, 1190, 676}},
                         {"help_button", ui.progress_label, {1000, 675, 100, 30}},
                         {"clock_box", ui.clock_box, {1100, 675, 100, 30}}}),
              std::vector<std::string>{});
    EXPECT_STREQ(ui.clock_box->label(), "00:00:00");
    EXPECT_EQ(ui.tab_strip->children(), 0);
    EXPECT_EQ(ui.clock_box->parent(), ui.main_window);
    EXPECT_EQ(ui.progress_label->parent(), ui.main_window);

    EXPECT_EQ(ui.main_window->color(), 54u);
    EXPECT_EQ(ui.main_window->resizable(), ui.main_window);
    EXPECT_EQ(ui.menu_bar->color(), 53u);
    EXPECT_EQ(ui.menu_bar->box(), FL_THIN_UP_BOX);
    EXPECT_EQ(ui.main_flex->gap(), 1);
    EXPECT_EQ(ui.tab_strip->align(), FL_ALIGN_CENTER);
    EXPECT_EQ(ui.tab_strip->selection_color(), 7u);
    EXPECT_EQ(ui.tab_strip->labelfont(), FL_SCREEN_BOLD);
    EXPECT_EQ(ui.tab_strip->labelsize(), 28);
    EXPECT_EQ(ui.tab_strip->labelcolor(), 4u);
    EXPECT_EQ(ui.tab_strip->when(), FL_WHEN_CHANGED);
    EXPECT_EQ(ui.side_flex->box(), FL_FLAT_BOX);
    EXPECT_EQ(ui.progress_label->box(), FL_NO_BOX);
    EXPECT_FALSE(ui.progress_label->visible_focus());
    EXPECT_EQ(ui.clock_box->labelfont(), FL_TIMES_BOLD);
    EXPECT_EQ(ui.clock_box->labelsize(), 22);
}

TEST_F(MainWindowTest, ShowingTheSideColumnNarrowsTheTabStrip) {
    ui.side_flex->show();
    ASSERT_TRUE(testkit::pump_until([&] { return ui.tab_strip->w() != 1190; }));
    EXPECT_EQ(rect_of(ui.tab_strip), (Rect{5, 24, 889, 676}));
    EXPECT_EQ(rect_of(ui.side_flex), (Rect{895, 24, 300, 676}));
    ui.main_window->size(900, 600);
    testkit::pump_for(50ms);
    // The window scales the menu bar and the row; the column keeps its width at the row's end.
    EXPECT_EQ(ui.side_flex->w(), 300);
    EXPECT_EQ(ui.side_flex->x() + 300 + 5, ui.main_flex->x() + ui.main_flex->w());
    EXPECT_EQ(ui.tab_strip->w(), 900 - 10 - 1 - 300);
}

TEST_F(MainWindowTest, MenuHasEveryItemWithItsShortcutAndFlags) {
    struct Item {
        const char* path;
        int shortcut;
        int flags;
    };
    const Item items[] = {
        {"文件/向导", 0x4006E, 0},          {"文件/退出", 0x40071, FL_MENU_DIVIDER},
        {"工具/全局变量", 0xC0067, 0},      {"工具/定时器", 0x80074, 0},
        {"工具/触发器", 0x80067, 0},        {"工具/截图", 0x80064, 0},
        {"工具/连接码", 0x80071, 0},        {"操作/连接当前页签", 0, 0},
        {"操作/查看当前记录", 0x80068, 0},  {"操作/查看历史记录", 0, 0},
        {"操作/聊天消息窗口", 0x4006C, 0},  {"选项/字体", 0x80066, 0},
        {"选项/手机屏幕(720p)", 0, 0},      {"选项/手机屏幕(960x540)", 0, 0},
        {"选项/手机屏幕(480x320)", 0, 0},   {"选项/电脑桌面", 0, 0},
        {"选项/基础外观/Gtk", 0, FL_MENU_RADIO},   {"选项/基础外观/Plastic", 0, FL_MENU_RADIO},
        {"选项/基础外观/Gleam", 0, FL_MENU_RADIO}, {"选项/基础外观/Oxy", 0, FL_MENU_RADIO},
        {"选项/基础外观/Base", 0, FL_MENU_RADIO},  {"备份/备份说明", 0, FL_MENU_DIVIDER},
        {"备份/备份重要数据", 0, 0},        {"备份/恢复重要数据", 0, FL_MENU_DIVIDER},
        {"备份/导出配置", 0, 0},            {"备份/导入配置", 0, 0},
        {"帮助/简要说明", 0xFFBE, 0},       {"帮助/关于", 0, 0},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.path);
        const Fl_Menu_Item* found = ui.menu_bar->find_item(item.path);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->shortcut(), item.shortcut);
        EXPECT_EQ(found->flags & (FL_MENU_DIVIDER | FL_MENU_RADIO | FL_MENU_VALUE), item.flags);
        EXPECT_EQ(found->callback(), nullptr);
    }
    std::vector<std::string> top;
    for (const Fl_Menu_Item* m = ui.menu_bar->menu(); m && m->label(); m = m->next()) top.push_back(m->label());
    EXPECT_EQ(top, (std::vector<std::string>{"文件", "工具", "操作", "选项", "备份", "帮助"}));
}

TEST_F(MainWindowTest, RadioLooksClearEachOther) {
    auto pick = [&](const char* path) {
        ui.menu_bar->picked(ui.menu_bar->find_item(path));
    };
    pick("选项/基础外观/Gtk");
    pick("选项/基础外观/Oxy");
    EXPECT_FALSE(ui.menu_bar->find_item("选项/基础外观/Gtk")->value());
    EXPECT_TRUE(ui.menu_bar->find_item("选项/基础外观/Oxy")->value());
}

struct TabBodyPlace {
    Rect place;
};

TEST(TermTabBody, EndsAtItsPlaceWithTheInputRowFixed) {
    setup_fonts();
    const Rect places[] = {{0, 0, 1190, 650}, {5, 49, 1190, 651}, {12, 40, 600, 300}};
    for (const Rect& place : places) {
        SCOPED_TRACE(testing::PrintToString(place));
        Fl_Double_Window window(place.x + place.w, place.y + place.h);
        TermTabUi ui = build_term_tab_widgets(place.x, place.y, place.w, place.h, std::string("服务器"));
        window.end();
        window.show();
        testkit::pump_for(30ms);

        const int row_y = place.y + place.h - 40;
        const int right = place.x + place.w;
        const int command_w = place.w - 5 - 60 - 4 * 50 - 6;
        EXPECT_EQ(misplaced({{"tab_group", ui.tab_group, place},
                             {"tab_column", ui.tab_column, place},
                             {"display", ui.display.container(), {place.x, place.y, place.w, place.h - 40}},
                             {"input_row", ui.input_row, {place.x, row_y, place.w, 40}},
                             {"command_input", ui.command_input, {place.x + 6, row_y, command_w, 40}},
                             {"search_input", ui.search_input, {right - 264, row_y, 60, 40}},
                             {"stop_button", ui.stop_button, {right - 203, row_y, 50, 40}},
                             {"chat_check", ui.chat_check, {right - 152, row_y, 50, 40}},
                             {"instant_check", ui.instant_check, {right - 101, row_y, 50, 40}},
                             {"echo_check", ui.echo_check, {right - 50, row_y, 50, 40}}}),
                  std::vector<std::string>{});
        EXPECT_EQ(rect_of(ui.input_row->child(0)), (Rect{place.x, row_y, 5, 40}));
        window.remove(ui.tab_group);
        delete ui.tab_group;
    }
}

TEST(TermTabBody, WidgetsCarryTheirAttributes) {
    setup_fonts();
    Fl_Double_Window window(1190, 650);
    TermTabUi ui = build_term_tab_widgets(0, 0, 1190, 650, std::string("tab"));
    window.end();

    EXPECT_STREQ(ui.tab_group->label(), "tab");
    EXPECT_EQ(ui.tab_group->labelfont(), 13);
    EXPECT_EQ(ui.tab_group->labelsize(), 9);
    // The walkers reach the display and the command input by child position.
    EXPECT_EQ(ui.tab_group->child(0), ui.tab_column);
    EXPECT_EQ(ui.tab_column->child(0), ui.display.container());
    EXPECT_EQ(ui.tab_column->child(1), ui.input_row);
    EXPECT_EQ(ui.input_row->child(1), ui.command_input);

    EXPECT_STREQ(ui.command_input->value(), "输入指令或使用 /? 获取内部命令帮助");
    EXPECT_EQ(ui.command_input->when(), 10);
    EXPECT_EQ(ui.command_input->textfont(), 8);
    EXPECT_EQ(ui.command_input->textsize(), 16);
    EXPECT_EQ(ui.command_input->textcolor(), 0xC0C0C000u);
    EXPECT_EQ(ui.command_input->labeltype(), FL_NO_LABEL);
    EXPECT_STREQ(ui.search_input->value(), "查找...");
    EXPECT_EQ(ui.search_input->when(), 0);
    EXPECT_EQ(ui.search_input->color(), 215u);
    EXPECT_EQ(ui.search_input->textfont(), 10);
    EXPECT_STREQ(ui.search_input->tooltip(), "输入关键字按回车进行倒序查找，按ESC清除关键字。");
    EXPECT_EQ(ui.stop_button->shortcut(), 0xC006B);
    EXPECT_EQ(ui.stop_button->selection_color(), 88u);
    EXPECT_FALSE(ui.stop_button->visible_focus());
    for (Fl_Check_Button* check : {ui.chat_check, ui.instant_check, ui.echo_check}) {
        EXPECT_EQ(check->value(), 0);
        EXPECT_EQ(check->down_box(), FL_DOWN_BOX);
        EXPECT_EQ(check->color(), 215u);
    }
    EXPECT_STREQ(ui.echo_check->label(), "回显");
    EXPECT_EQ(std::string(ui.stop_button->tooltip()).substr(std::string(ui.stop_button->tooltip()).rfind('\n') + 1),
              "Ctrl+Alt+K");
}

TEST_F(MainWindowTest, ScreenshotWithATerminalTab) {
    ui.tab_strip->begin();
    TermTabUi tab = build_term_tab_widgets(5, 49, 1190, 651, std::string("北大侠客行"));
    ui.tab_strip->end();
    Fl_Group::current(nullptr);  // end() leaves the main window open for building
    tab.tab_group->when(16);
    ui.tab_strip->value(tab.tab_group);
    tab.display.append_item(vistra::new_text_item("欢迎来到北大侠客行！\n请输入您的英文名字："));
    ui.main_window->redraw();
    testkit::pump_for(100ms);
    const auto shot = testkit::screenshot(*ui.main_window, "main_window_with_tab");
    EXPECT_EQ(testkit::png_size(shot), std::pair(ui.main_window->w(), ui.main_window->h()));
    // Below the two lines the display shows its background.
    const Fl_Widget& frame = *tab.display.frame();
    EXPECT_EQ(testkit::pixel_at(shot, frame.x() + frame.w() / 2, frame.y() + frame.h() - 20),
              testkit::rgb_of(tab.display.background_color()));
    // The two lines are drawn at the top, and the tab's controls below the display.
    const unsigned background = testkit::rgb_of(tab.display.background_color());
    EXPECT_GT(testkit::ink_in(shot, frame.x(), frame.y(), frame.w(), 60, {background}), 200);
    EXPECT_GT(testkit::ink_on(shot, *tab.command_input), 0);
}

}  // namespace
}  // namespace orvane::test
