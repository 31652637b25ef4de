// The font settings dialog on a main window with one tab: choices take effect at once, the
// buttons keep, hand on or drop them.
#include "app/font_settings.hpp"
#include "support/notice_on_screen.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class FontSettings : public testing::Test {
protected:
    // The configuration is the process's: each test leaves it as it found it.
    void SetUp() override {
        config_before = dov::global_config().read([](const dov::Config& c) { return c; });
        copy_before = dov::font_settings_config().read([](const dov::Config& c) { return c; });
        panel_font_before = dov::default_panel_font;
        dov::set_config_dir(dir.path());
        setup_fonts();
        main = build_main_window();
        window.reset(main.main_window);
        main.tab_strip->begin();
        tab_ui = build_term_tab_widgets(5, 49, 1190, 651, std::string("测试"));
        main.tab_strip->end();
        Fl_Group::current(nullptr);  // end() leaves the main window open for building
        main.tab_strip->value(tab_ui->tab_group);
        serif = Fl::set_fonts(nullptr) > FL_TIMES ? FL_TIMES : 0;
    }
    void TearDown() override {
        dov::global_config().write([&](dov::Config& c) { c = config_before; });
        dov::font_settings_config().write([&](dov::Config& c) { c = copy_before; });
        dov::default_panel_font = panel_font_before;
    }

    void open(bool with_tab) {
        open_font_settings(
            main,
            [this, with_tab]() -> std::optional<FontTab> {
                if (!with_tab) return std::nullopt;
                return FontTab{7, tab_ui->display, tab_ui->command_input, std::nullopt, 42};
            },
            [this](std::uint64_t id, dov::FontConfig fonts) { applied.emplace(id, std::move(fonts)); });
        dialog = *font_settings_window();
    }

    static void pick(Fl_Hold_Browser* list, int font) {
        list->select(font + 1);
        list->do_callback();
    }
    static void slide(Fl_Value_Slider* slider, double value) {
        slider->value(value);
        slider->do_callback();
    }
    dov::FontConfig edited() {
        return dov::font_settings_config().read([](const dov::Config& c) { return c.font_config.value_or(dov::FontConfig{}); });
    }

    testkit::TempDir dir;
    MainWindowUi main;
    std::unique_ptr<Fl_Double_Window> window;
    std::optional<TermTabUi> tab_ui;
    FontSettingsUi dialog;
    std::optional<std::pair<std::uint64_t, dov::FontConfig>> applied;
    int serif = 0;
    dov::Config config_before, copy_before;
    int panel_font_before = 0;
};

TEST_F(FontSettings, ChoicesShowAtOnceAndConfirmHandsThemToTheTab) {
    open(true);
    EXPECT_TRUE(dialog.font_window->shown());
    EXPECT_EQ(dialog.mp_size_slider->value(), 16);
    EXPECT_EQ(dialog.clock_size_slider->value(), 22);

    pick(dialog.mp_font_list.browser, serif);
    slide(dialog.mp_size_slider, 20);
    pick(dialog.cmd_font_list.browser, serif);
    slide(dialog.cmd_size_slider, 18);
    pick(dialog.clock_font_list.browser, serif);
    slide(dialog.clock_size_slider, 12);

    EXPECT_EQ(tab_ui->display.text_font(), serif);
    EXPECT_EQ(tab_ui->display.text_size(), 20);
    EXPECT_EQ(dov::default_panel_font, serif);
    EXPECT_EQ(tab_ui->command_input->textfont(), serif);
    EXPECT_EQ(tab_ui->command_input->textsize(), 18);
    EXPECT_EQ(main.clock_box->labelfont(), serif);
    EXPECT_EQ(main.clock_box->labelsize(), 12);
    const dov::FontConfig copy = edited();
    EXPECT_EQ(copy.mp_font_name, std::string(Fl::get_font_name(static_cast<Fl_Font>(serif))));
    EXPECT_EQ(copy.mp_font_size, 20);
    EXPECT_EQ(copy.cmd_font_size, 18);
    EXPECT_EQ(copy.clock_font_size, 12);

    dialog.confirm_button->do_callback();
    EXPECT_FALSE(dialog.font_window->shown());
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->first, 7u);
    EXPECT_EQ(applied->second.id, 42);
    EXPECT_EQ(applied->second.mp_font_size, 20);
}

TEST_F(FontSettings, CancelPutsTheConfigurationBackAndSaveKeepsTheCopyInTheFile) {
    open(true);
    slide(dialog.mp_size_slider, 30);
    slide(dialog.clock_size_slider, 9);
    dialog.cancel_button->do_callback();
    EXPECT_FALSE(dialog.font_window->shown());
    EXPECT_EQ(tab_ui->display.text_size(), 16);
    EXPECT_EQ(tab_ui->display.text_font(), 4);  // no configured main-panel font
    EXPECT_EQ(tab_ui->command_input->textfont(), 8);
    EXPECT_EQ(main.clock_box->labelsize(), 22);
    EXPECT_FALSE(applied);

    open(false);  // no tab: the panel choices only change the working copy
    slide(dialog.mp_size_slider, 24);
    slide(dialog.clock_size_slider, 14);
    EXPECT_EQ(tab_ui->display.text_size(), 16);
    EXPECT_EQ(main.clock_box->labelsize(), 14);
    dialog.save_global_button->do_callback();
    EXPECT_FALSE(dialog.font_window->shown());
    EXPECT_EQ(dov::global_font_config().mp_font_size, 24);
    std::ifstream file(dir / "config.yml");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("mp_font_size: 24"), std::string::npos) << text.str();
}

TEST_F(FontSettings, ConfirmWithoutASelectedTabWarnsAndHandsNothingOn) {
    main.tab_strip->remove(tab_ui->tab_group);
    main.tab_strip->value(nullptr);
    open(false);
    dialog.confirm_button->do_callback();
    EXPECT_FALSE(applied);
    EXPECT_FALSE(dialog.font_window->shown());
    NoticeWindowWidget* warning = test::notice_on_screen();
    ASSERT_NE(warning, nullptr);
    destroy_notice_window(warning);
    delete tab_ui->tab_group;
}

}  // namespace
}  // namespace orvane
