#include "platform/flex.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Slider.H>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using orvane::Flex;
using namespace std::chrono_literals;

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

Rect rect_of(const Fl_Widget* w) { return {w->x(), w->y(), w->w(), w->h()}; }

// The main window's frame: menu bar, body row with tab strip and side column, help and clock.
struct MainWindow {
    std::unique_ptr<Fl_Double_Window> window;
    Flex* body_row;
    Fl_Tabs* tab_strip;
    Flex* side_column;
};

MainWindow build_main_window() {
    MainWindow ui;
    ui.window = std::make_unique<Fl_Double_Window>(1200, 705, "Orvane");
    ui.window->resizable(ui.window.get());
    new Fl_Menu_Bar(0, 0, 1200, 19);
    ui.body_row = new Flex(0, 19, 1200, 686);
    ui.body_row->type(Flex::ROW);
    ui.body_row->gap(1);
    ui.body_row->margin(5, 5, 5, 5);
    ui.tab_strip = new Fl_Tabs(5, 24, 1190, 676, "Orvane");
    ui.tab_strip->end();
    ui.side_column = new Flex(895, 24, 300, 676);
    ui.side_column->box(FL_FLAT_BOX);
    ui.side_column->end();
    ui.side_column->hide();
    ui.body_row->end();
    new Fl_Button(1000, 675, 100, 30);
    new Fl_Box(1100, 675, 100, 30, "00:00:00");
    ui.body_row->fixed(ui.side_column, 300);
    ui.body_row->resize(ui.body_row->x(), ui.body_row->y(), ui.body_row->w(), ui.body_row->h());
    ui.window->end();
    ui.window->show();
    return ui;
}

TEST(FlexWindow, MainWindowSideColumnNarrowsTheTabStrip) {
    MainWindow ui = build_main_window();
    testkit::pump_for(100ms);
    EXPECT_EQ(rect_of(ui.tab_strip), (Rect{5, 24, 1190, 676}));

    // Showing the column is enough: the row lays out again before it draws.
    ui.side_column->show();
    ASSERT_TRUE(testkit::pump_until([&] { return ui.tab_strip->w() != 1190; }));
    EXPECT_EQ(rect_of(ui.tab_strip), (Rect{5, 24, 889, 676}));
    EXPECT_EQ(rect_of(ui.side_column), (Rect{895, 24, 300, 676}));

    ui.side_column->hide();
    ASSERT_TRUE(testkit::pump_until([&] { return ui.tab_strip->w() == 1190; }));
    EXPECT_EQ(rect_of(ui.tab_strip), (Rect{5, 24, 1190, 676}));
}

TEST(FlexWindow, MainWindowKeepsTheSideColumnWidthWhenResized) {
    MainWindow ui = build_main_window();
    ui.side_column->show();
    ui.window->resize(ui.window->x(), ui.window->y(), 900, 500);
    testkit::pump_for(100ms);
    const Flex& row = *ui.body_row;
    EXPECT_EQ(ui.side_column->w(), 300);
    EXPECT_EQ(ui.tab_strip->w(), row.w() - 10 - 1 - 300);
    EXPECT_EQ(ui.tab_strip->h(), row.h() - 10);
    EXPECT_EQ(ui.side_column->x(), ui.tab_strip->x() + ui.tab_strip->w() + 1);
}

// The font settings window: four columns in a row, a button row under them.
struct FontSettingsWindow {
    std::unique_ptr<Fl_Double_Window> window;
    std::vector<Flex*> columns;
    std::vector<Fl_Widget*> lists, sliders, colour_buttons, buttons;
    Flex* button_row;
    Fl_Pack* button_pack;
};

Fl_Value_Slider* size_slider(int x, int y, int w) {
    auto* s = new Fl_Value_Slider(x, y, w, 30, "字体大小");
    s->type(FL_HOR_SLIDER);
    s->bounds(9, 32);
    s->step(1);
    s->value(16);
    return s;
}

FontSettingsWindow build_font_settings_window() {
    FontSettingsWindow ui;
    ui.window = std::make_unique<Fl_Double_Window>(640, 430, "orvane 字体设置");
    ui.window->resizable(ui.window.get());
    auto* outer = new Flex(10, 25, 620, 390);
    outer->gap(20);
    auto* lists_row = new Flex(10, 25, 620, 340);
    lists_row->type(Flex::ROW);
    lists_row->gap(10);

    auto column = [&](int x, int w) {
        ui.columns.push_back(new Flex(x, 25, w, 340));
        return ui.columns.back();
    };
    auto list = [&](int x, int w, int h, const char* label) {
        auto* b = new Fl_Hold_Browser(x, 25, w, h, label);
        b->align(FL_ALIGN_TOP);
        ui.lists.push_back(b);
        return b;
    };

    Flex* c = column(10, 148);
    list(10, 148, 310, "主面板");
    ui.sliders.push_back(size_slider(10, 335, 148));
    c->end();
    c->fixed(ui.sliders.back(), 30);
    c->layout();

    c = column(168, 148);
    list(168, 148, 260, "命令行");
    ui.colour_buttons.push_back(new Fl_Button(168, 285, 148, 25, "字体颜色"));
    ui.colour_buttons.push_back(new Fl_Button(168, 310, 148, 25, "背景颜色"));
    ui.sliders.push_back(size_slider(168, 335, 148));
    c->end();
    c->fixed(ui.colour_buttons[0], 25);
    c->fixed(ui.colour_buttons[1], 25);
    c->fixed(ui.sliders.back(), 30);
    c->layout();

    c = column(326, 147);
    list(326, 147, 285, "应用时钟");
    ui.colour_buttons.push_back(new Fl_Button(326, 310, 147, 25, "字体颜色"));
    ui.sliders.push_back(size_slider(326, 335, 147));
    c->end();
    c->fixed(ui.colour_buttons.back(), 25);
    c->fixed(ui.sliders.back(), 30);
    c->layout();

    c = column(483, 147);
    list(483, 147, 340, "默认字体");
    c->end();
    lists_row->end();

    ui.button_row = new Flex(10, 385, 620, 30);
    ui.button_row->type(Flex::ROW);
    new Fl_Box(10, 385, 320, 30);
    ui.button_pack = new Fl_Pack(330, 385, 300, 30);
    ui.button_pack->type(Fl_Pack::HORIZONTAL);
    ui.button_pack->spacing(40);
    ui.buttons.push_back(new Fl_Return_Button(170, 385, 90, 30, "存为全局"));
    ui.buttons.push_back(new Fl_Button(300, 385, 60, 30, "取消"));
    ui.buttons.push_back(new Fl_Return_Button(400, 385, 60, 30, "确认"));
    ui.button_pack->end();
    ui.button_row->end();
    ui.button_row->fixed(ui.button_pack, 300);
    outer->end();
    outer->fixed(ui.button_row, 30);
    outer->layout();
    ui.window->end();
    ui.window->show();
    return ui;
}

TEST(FlexWindow, FontSettingsWindowMatchesItsDesign) {
    FontSettingsWindow ui = build_font_settings_window();
    testkit::draw_now(*ui.window);

    const std::vector<Rect> columns{{10, 25, 148, 340}, {168, 25, 148, 340},
                                    {326, 25, 147, 340}, {483, 25, 147, 340}};
    const std::vector<Rect> lists{{10, 25, 148, 310}, {168, 25, 148, 260},
                                  {326, 25, 147, 285}, {483, 25, 147, 340}};
    const std::vector<Rect> sliders{{10, 335, 148, 30}, {168, 335, 148, 30},
                                    {326, 335, 147, 30}};
    const std::vector<Rect> colour_buttons{{168, 285, 148, 25}, {168, 310, 148, 25},
                                           {326, 310, 147, 25}};
    auto rects = [](const auto& widgets) {
        std::vector<Rect> out;
        for (const Fl_Widget* w : widgets) out.push_back(rect_of(w));
        return out;
    };
    EXPECT_EQ(rects(ui.columns), columns);
    EXPECT_EQ(rects(ui.lists), lists);
    EXPECT_EQ(rects(ui.sliders), sliders);
    EXPECT_EQ(rects(ui.colour_buttons), colour_buttons);
    EXPECT_EQ(rect_of(ui.button_row), (Rect{10, 385, 620, 30}));
    // The pack places its buttons itself, when it draws, and fits its width to them.
    EXPECT_EQ(ui.button_pack->x(), 330);
    std::vector<int> xs;
    for (const Fl_Widget* b : ui.buttons) xs.push_back(b->x());
    EXPECT_EQ(xs, (std::vector<int>{330, 460, 560}));
}

// The body of a terminal tab: display above a bottom row of fixed-width controls.
struct TabBody {
    std::unique_ptr<Fl_Group> group;
    Fl_Widget* display;
    Flex* input_row;
    std::vector<Fl_Widget*> row_children;
};

TabBody build_tab_body(int x, int y, int w, int h) {
    TabBody ui;
    ui.group = std::make_unique<Fl_Group>(0, 0, 1190, 650, "tab");
    auto* column = new Flex(0, 0, 1190, 650);
    ui.display = new Fl_Box(FL_FLAT_BOX, 0, 0, 1190, 610, nullptr);
    ui.input_row = new Flex(0, 610, 1190, 40);
    ui.input_row->type(Flex::ROW);
    ui.input_row->gap(1);
    ui.row_children = {new Fl_Box(FL_FLAT_BOX, 0, 610, 5, 40, nullptr),
                       new Fl_Input(6, 610, 919, 40),
                       new Fl_Input(926, 610, 60, 40),
                       new Fl_Light_Button(987, 610, 50, 40, "停止"),
                       new Fl_Check_Button(1038, 610, 50, 40, "聊天"),
                       new Fl_Check_Button(1089, 610, 50, 40, "即时"),
                       new Fl_Check_Button(1140, 610, 50, 40, "回显")};
    ui.input_row->end();
    const int fixed[] = {5, 0, 60, 50, 50, 50, 50};
    for (size_t i = 0; i < ui.row_children.size(); ++i)
        ui.input_row->fixed(ui.row_children[i], fixed[i]);
    ui.input_row->layout();
    column->end();
    column->fixed(ui.input_row, 40);
    column->layout();
    ui.group->end();
    ui.group->resize(x, y, w, h);
    return ui;
}

TEST(FlexWindow, TabBodyKeepsItsBottomRowAtAnySize) {
    const Rect places[] = {{5, 24, 1190, 676}, {0, 0, 1190, 650}, {12, 40, 600, 300}};
    for (const Rect& place : places) {
        SCOPED_TRACE(testing::PrintToString(place));
        Fl_Double_Window window(place.x + place.w, place.y + place.h);
        TabBody ui = build_tab_body(place.x, place.y, place.w, place.h);
        window.add(ui.group.get());
        window.end();
        window.show();
        testkit::pump_for(50ms);

        EXPECT_EQ(rect_of(ui.group.get()), place);
        const int row_y = place.y + place.h - 40;
        EXPECT_EQ(rect_of(ui.display), (Rect{place.x, place.y, place.w, place.h - 40}));
        EXPECT_EQ(rect_of(ui.input_row), (Rect{place.x, row_y, place.w, 40}));
        const int command_w = place.w - 5 - 60 - 4 * 50 - 6;
        EXPECT_EQ(ui.row_children[1]->w(), command_w);
        const int right = place.x + place.w;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(rect_of(ui.row_children[6 - i]), (Rect{right - 50 - i * 51, row_y, 50, 40}));
        window.remove(ui.group.get());
    }
}

}  // namespace
