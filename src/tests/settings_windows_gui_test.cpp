#include <gtest/gtest.h>

#include "support/geometry.hpp"
#include "windows/account_list.hpp"
#include "windows/font_settings.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Scrollbar.H>

#include <chrono>
#include <memory>
#include <string>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Children of a pack stand one after the other down (or across) it, as wide (or high) as it.
// The pack then fits its length to them (the toolkit's own rule), so its length is not checked.
std::vector<std::string> misstacked(const Fl_Pack& pack) {
    std::vector<std::string> out;
    const bool across = pack.type() == Fl_Pack::HORIZONTAL;
    int next = across ? pack.x() : pack.y();
    for (int i = 0; i < pack.children(); ++i) {
        const Fl_Widget* c = pack.child(i);
        const bool ok = across ? (c->x() == next && c->y() == pack.y() && c->h() == pack.h())
                               : (c->y() == next && c->x() == pack.x() && c->w() == pack.w());
        if (!ok) out.push_back("child " + std::to_string(i));
        next = (across ? c->x() + c->w() : c->y() + c->h()) + pack.spacing();
    }
    return out;
}

class FontSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        ui = build_font_settings_window();
        window.reset(ui.font_window);
        testkit::pump_for(100ms);
        testkit::draw_now(*window);
    }
    FontSettingsUi ui;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(FontSettingsTest, FourColumnsOfListsAboveTheButtonRow) {
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    EXPECT_EQ(rect_of(ui.font_window), (Rect{(sw - 640) / 2, (sh - 430) / 2, 640, 430}));
    EXPECT_EQ(misplaced({{"main panel column", ui.mp_font_list.group->parent(), {10, 25, 148, 340}},
                         {"command line column", ui.cmd_font_list.group->parent(), {168, 25, 148, 340}},
                         {"clock column", ui.clock_font_list.group->parent(), {326, 25, 147, 340}},
                         {"default font column", ui.app_font_list.group->parent(), {483, 25, 147, 340}},
                         {"mp_font_list", ui.mp_font_list.group, {10, 25, 148, 310}},
                         {"mp_size_slider", ui.mp_size_slider, {10, 335, 148, 30}},
                         {"cmd_font_list", ui.cmd_font_list.group, {168, 25, 148, 260}},
                         {"cmd_color_button", ui.cmd_color_button, {168, 285, 148, 25}},
                         {"cmd_bg_button", ui.cmd_bg_button, {168, 310, 148, 25}},
                         {"cmd_size_slider", ui.cmd_size_slider, {168, 335, 148, 30}},
                         {"clock_font_list", ui.clock_font_list.group, {326, 25, 147, 285}},
                         {"clock_color_button", ui.clock_color_button, {326, 310, 147, 25}},
                         {"clock_size_slider", ui.clock_size_slider, {326, 335, 147, 30}},
                         {"app_font_list", ui.app_font_list.group, {483, 25, 147, 340}},
                         {"app font search", ui.app_font_list.search.input, {483, 25, 147, 22}},
                         {"app font browser", ui.app_font_list.browser, {483, 47, 147, 318}},
                         {"button row", ui.button_pack->parent(), {10, 385, 620, 30}}}),
              std::vector<std::string>{});
    EXPECT_EQ(ui.button_pack->x(), 330);
    EXPECT_EQ(misstacked(*ui.button_pack), std::vector<std::string>{});
    std::vector<int> xs;
    for (const Fl_Widget* b : {static_cast<Fl_Widget*>(ui.save_global_button), static_cast<Fl_Widget*>(ui.cancel_button),
                               static_cast<Fl_Widget*>(ui.confirm_button)})
        xs.push_back(b->x());
    EXPECT_EQ(xs, (std::vector<int>{330, 460, 560}));
}

TEST_F(FontSettingsTest, ListsSlidersAndButtonsCarryTheirSettings) {
    struct List {
        const FontList* list;
        const char* label;
    };
    for (const List& l : {List{&ui.mp_font_list, "主面板"}, List{&ui.cmd_font_list, "命令行"},
                          List{&ui.clock_font_list, "应用时钟"}, List{&ui.app_font_list, "默认字体"}}) {
        SCOPED_TRACE(l.label);
        EXPECT_STREQ(l.list->group->label(), l.label);
        EXPECT_EQ(l.list->group->type(), 2);
        EXPECT_EQ(l.list->group->align(), FL_ALIGN_TOP);
        EXPECT_EQ(l.list->browser->scrollbar_size(), 10);
        EXPECT_GT(l.list->browser->size(), 0);
    }
    EXPECT_EQ(ui.mp_font_list.group->box(), FL_DOWN_BOX);
    EXPECT_EQ(ui.mp_font_list.group->color(), 55u);
    EXPECT_STREQ(ui.app_font_list.group->tooltip(), "注意！选择某些特殊字体时，会影响到主面板的字体样式-_-!");

    struct Slider {
        const Fl_Value_Slider* slider;
        double max, value;
    };
    for (const Slider& s : {Slider{ui.mp_size_slider, 32, 16}, Slider{ui.cmd_size_slider, 32, 16},
                            Slider{ui.clock_size_slider, 24, 22}}) {
        EXPECT_EQ(s.slider->type(), FL_HOR_SLIDER);
        EXPECT_EQ(s.slider->minimum(), 9);
        EXPECT_EQ(s.slider->maximum(), s.max);
        EXPECT_EQ(s.slider->step(), 1);
        EXPECT_EQ(s.slider->value(), s.value);
        EXPECT_STREQ(s.slider->label(), "字体大小");
    }
    EXPECT_EQ(ui.cmd_bg_button->color(), 215u);
    EXPECT_EQ(ui.clock_color_button->labelcolor(), 15u);
    EXPECT_STREQ(ui.save_global_button->label(), "存为全局");
    EXPECT_STREQ(ui.confirm_button->label(), "确认");
}

TEST_F(FontSettingsTest, Screenshot) {
    ui.mp_font_list.browser->select(3);
    ui.font_window->redraw();
    testkit::pump_for(50ms);
    const auto shot = testkit::screenshot(*ui.font_window, "font_settings");
    EXPECT_EQ(testkit::png_size(shot), std::pair(ui.font_window->w(), ui.font_window->h()));
    EXPECT_EQ(testkit::pixel_at(shot, 2, ui.font_window->h() / 2), testkit::rgb_of(ui.font_window->color()));
    // The font names and the selected row are drawn, and the buttons' labels.
    EXPECT_GT(testkit::ink_on(shot, *ui.mp_font_list.browser), 200);
    EXPECT_GT(testkit::ink_on(shot, *ui.confirm_button), 20);
}

class AccountListTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        ui = build_account_list_window();
        window.reset(ui.account_window);
        testkit::pump_for(100ms);
        testkit::draw_now(*window);
    }
    void TearDown() override { window->hide(); }
    AccountListUi ui;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(AccountListTest, FormAndTemplateColumnSitWhereTheDesignPutsThem) {
    // The toolkit moves a window that would reach past the screen's edge, so only its size.
    EXPECT_EQ(ui.account_window->w(), 1100);
    EXPECT_EQ(ui.account_window->h(), 620);
    EXPECT_EQ(misplaced({
                  {"list_row", ui.list_row, {5, 5, 835, 350}},
                  {"table_column", ui.table_column, {5, 5, 750, 350}},
                  {"account_table", ui.account_table.table, {5, 5, 750, 350}},
                  {"icon_box", ui.icon_box, {5, 431, 128, 128}},
                  {"form_group", ui.form_group, {135, 375, 583, 240}},
                  {"server_address_input", ui.address_input, {240, 375, 180, 30}},
                  {"server_port_input", ui.port_input, {510, 375, 70, 30}},
                  {"copy_mark", ui.copied_mark, {660, 375, 30, 30}},
                  {"username_input", ui.username_input, {240, 410, 180, 30}},
                  {"password_input", ui.password_input, {510, 410, 180, 30}},
                  {"uname_prompt_input", ui.uname_prompt_input, {240, 445, 180, 30}},
                  {"pass_prompt_input", ui.pass_prompt_input, {510, 445, 180, 30}},
                  {"login_suc_prompt_input", ui.login_suc_prompt_input, {240, 480, 180, 30}},
                  {"cache_size_input", ui.cache_size_input, {510, 480, 180, 30}},
                  {"description_input", ui.description_input, {240, 515, 400, 30}},
                  {"config_version_choice", ui.config_version_choice, {240, 550, 180, 30}},
                  {"profile_input", ui.profile_input.input, {510, 550, 180, 30}},
                  {"max_config_versions_input", ui.max_versions_input, {240, 585, 60, 30}},
                  {"timer service row", ui.timers_on_login_radio->parent(), {320, 585, 250, 30}},
                  {"timers_on_login_button", ui.timers_on_login_radio, {405, 585, 80, 30}},
                  {"timers_off_button", ui.timers_off_radio, {490, 585, 80, 30}},
                  {"triggers_check", ui.triggers_check, {600, 585, 90, 30}},
                  {"template column", ui.template_browser->parent(), {845, 5, 250, 610}},
                  {"template_browser", ui.template_browser, {848, 24, 244, 588}},
              }),
              std::vector<std::string>{});
    const Fl_Group& left = *ui.list_row->parent();
    EXPECT_EQ(rect_of(&left), (Rect{5, 5, 835, 610}));
    EXPECT_EQ(rect_of(left.child(1)), (Rect{5, 355, 835, 20}));  // the separator
    EXPECT_EQ(rect_of(left.child(2)), (Rect{5, 375, 835, 240}));  // the form row
    EXPECT_EQ(rect_of(ui.list_buttons).x, 760);
    EXPECT_EQ(rect_of(ui.list_buttons).y, 5);
    EXPECT_EQ(ui.action_pack->x(), 720);
    EXPECT_EQ(ui.action_pack->y(), 375);
    EXPECT_EQ(misstacked(*ui.list_buttons), std::vector<std::string>{});
    EXPECT_EQ(misstacked(*ui.action_pack), std::vector<std::string>{});
    EXPECT_EQ(ui.action_pack->child(1), ui.connect_button);
}

TEST_F(AccountListTest, ResizingKeepsTheFixedPartsAndGrowsTheTable) {
    ui.account_window->size(1300, 800);
    testkit::pump_for(50ms);
    const Fl_Group& left = *ui.list_row->parent();
    EXPECT_EQ(ui.template_browser->parent()->w(), 250);
    EXPECT_EQ(left.child(1)->h(), 20);
    EXPECT_EQ(left.child(2)->h(), 240);
    EXPECT_EQ(ui.list_buttons->w(), 80);
    EXPECT_EQ(rect_of(ui.account_table.table), (Rect{5, 5, 1300 - 10 - 5 - 250 - 5 - 80, 800 - 10 - 20 - 240}));
}

TEST_F(AccountListTest, StartValuesAndTable) {
    EXPECT_TRUE(ui.account_window->modal());
    EXPECT_EQ(Fl::modal(), ui.account_window);
    // Nothing to pick until the stored accounts are read.
    EXPECT_TRUE(ui.account_table.account_list_store->empty());
    AccountTableWidget& table = *ui.account_table.table;
    EXPECT_EQ(table.rows(), 0);
    EXPECT_EQ(table.cols(), 6);
    std::vector<int> widths;
    for (int c = 0; c < 6; ++c) widths.push_back(table.col_width(c));
    EXPECT_EQ(widths, (std::vector<int>{200, 60, 150, 210, 150, 150}));
    EXPECT_TRUE(table.row_header());
    EXPECT_EQ(table.row_header_width(), 20);
    EXPECT_TRUE(table.col_header());
    EXPECT_EQ(table.when(), FL_WHEN_RELEASE);
    EXPECT_EQ(table.scrollbar_size(), 10);

    EXPECT_EQ(ui.port_input->value(), 23);
    EXPECT_EQ(ui.port_input->minimum(), 23);
    EXPECT_EQ(ui.port_input->maximum(), 65535);
    EXPECT_EQ(ui.max_versions_input->value(), 100);
    EXPECT_EQ(ui.max_versions_input->minimum(), 3);
    EXPECT_EQ(ui.max_versions_input->maximum(), 1000);
    EXPECT_EQ(ui.max_versions_input->step(), 10);
    EXPECT_EQ(ui.cache_size_input->value(), 1000);
    EXPECT_EQ(ui.timers_off_radio->value(), 1);
    EXPECT_EQ(ui.timers_on_login_radio->value(), 0);
    EXPECT_EQ(ui.close_on_login_check->value(), 1);
    EXPECT_EQ(ui.triggers_check->value(), 0);
    EXPECT_FALSE(ui.copied_mark->visible());
    EXPECT_EQ(ui.password_input->type(), FL_SECRET_INPUT);
    EXPECT_EQ(ui.description_input->type(), FL_MULTILINE_INPUT);
    EXPECT_EQ(ui.connect_button->shortcut(), 0x4FF0D);
    EXPECT_EQ(ui.save_button->shortcut(), 0x40073);
    EXPECT_STREQ(ui.connect_button->label(), "@+9->|");
    EXPECT_STREQ(ui.profile_input.input->label(), "别名：");
    EXPECT_STREQ(ui.profile_input.input->value(), "自动生成或手动输入");
    EXPECT_EQ(locked_text_trimmed(ui.profile_input), std::nullopt);
    EXPECT_EQ(ui.template_browser->type(), FL_HOLD_BROWSER);
    EXPECT_EQ(ui.template_browser->textsize(), 18);
    EXPECT_STREQ(ui.uname_prompt_input->tooltip(),
                 "登录账号提示模式，若已保存账号且匹配该提示模式时将自动输入账号。\n"
                 "例如，“^ 请输入账号名：$”。\n"
                 "在每次连线中，自动输入账号的行为只会触发一次。");

    // The two radio buttons clear each other.
    ui.timers_on_login_radio->setonly();
    EXPECT_EQ(ui.timers_off_radio->value(), 0);
}

TEST_F(AccountListTest, TableScrollbarsAreTenPixelsAndTabMovesAlongTheRow) {
    AccountTableWidget& table = *ui.account_table.table;
    table.rows(60);
    table.redraw();
    testkit::pump_for(50ms);
    const Fl_Widget* vertical = nullptr;
    // The table lists its cells as its children; its scrollbars are the group's own.
    for (int i = 0; i < table.Fl_Group::children(); ++i)
        if (auto* bar = dynamic_cast<const Fl_Scrollbar*>(table.Fl_Group::child(i)); bar && bar->type() == FL_VERTICAL)
            vertical = bar;
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->w(), 10);
    EXPECT_EQ(Fl::scrollbar_size(), 16);

    table.set_selection(0, 0, 0, 0);
    table.take_focus();
    Fl::e_keysym = FL_Tab;
    Fl::e_state = 0;
    EXPECT_EQ(table.handle(FL_KEYBOARD), 1);
    int top, left, bottom, right;
    table.get_selection(top, left, bottom, right);
    EXPECT_EQ(left, 1);
}

TEST_F(AccountListTest, Screenshot) {
    ui.template_browser->add("北大侠客行");
    ui.template_browser->add("书剑");
    set_hint_input_value(ui.profile_input, "我的账号");
    ui.address_input->value("mud.example.net");
    ui.account_window->redraw();
    testkit::pump_for(50ms);
    const auto shot = testkit::screenshot(*ui.account_window, "account_list");
    EXPECT_EQ(testkit::png_size(shot), std::pair(ui.account_window->w(), ui.account_window->h()));
    EXPECT_EQ(testkit::pixel_at(shot, 2, ui.account_window->h() - 2), testkit::rgb_of(ui.account_window->color()));
    // The templates, the profile and the address are drawn where they stand.
    EXPECT_GT(testkit::ink_on(shot, *ui.template_browser), 100);
    EXPECT_GT(testkit::ink_on(shot, *ui.profile_input.input), 50);
    EXPECT_GT(testkit::ink_on(shot, *ui.address_input), 50);
}

TEST(PaletteWindow, BorderlessModalWindowFilledByTheRow) {
    setup_fonts();
    PaletteUi ui = build_palette_window();
    std::unique_ptr<Fl_Double_Window> window(ui.palette_window);
    testkit::pump_for(50ms);
    EXPECT_EQ(rect_of(ui.palette_window), (Rect{1100, 30, 400, 340}));
    EXPECT_FALSE(ui.palette_window->border());
    EXPECT_TRUE(ui.palette_window->modal());
    EXPECT_EQ(ui.palette_window->when(), 10);
    EXPECT_EQ(ui.palette_window->resizable(), ui.palette_window);
    EXPECT_EQ(rect_of(ui.palette_row.column), (Rect{0, 0, 400, 340}));
    EXPECT_EQ(rect_of(ui.palette_row.grip), (Rect{0, 310, 400, 30}));
    ui.palette_window->hide();
}

}  // namespace
}  // namespace orvane::test
