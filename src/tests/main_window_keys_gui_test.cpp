// Keys that reach the main window: the reviewer of the active tab and typed text for its
// command input.
#include "app/main_window_behaviour.hpp"
#include "windows/main_window.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <memory>
#include <string>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class MainWindowKeys : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        ui = build_main_window();
        window.reset(ui.main_window);
        ui.tab_strip->begin();
        tab = build_term_tab_widgets(5, 49, 1190, 651, std::string("测试"));
        ui.tab_strip->end();
        Fl_Group::current(nullptr);  // end() leaves the main window open for building
        ui.tab_strip->value(tab->tab_group);
        for (int i = 0; i < 80; ++i) tab->display.append_item(vistra::new_text_item("第" + std::to_string(i) + "行\n"));
        install_main_window_events(ui, [this]() -> std::optional<vistra::RichText> {
            if (!tab_open) return std::nullopt;
            return tab->display;
        });
        testkit::pump_for(100ms);
    }

    // A key-down as the toolkit delivers it, through the window's own handling.
    bool press(int key, const char* text, int state = 0) {
        Fl::e_keysym = key;
        Fl::e_text = const_cast<char*>(text);
        Fl::e_length = static_cast<int>(std::char_traits<char>::length(text));
        Fl::e_state = state;
        return ui.main_window->handle(FL_KEYDOWN) != 0;
    }

    MainWindowUi ui;
    std::unique_ptr<Fl_Double_Window> window;
    std::optional<TermTabUi> tab;
    bool tab_open = true;
};

TEST_F(MainWindowKeys, PlainTypedTextGoesToTheEndOfTheCommandInput) {
    struct Case {
        int key;
        const char* text;
        int state;
        const char* value;
    };
    const Case cases[] = {
        {'a', "a", 0, "loa"},
        {'b', " b ", 0, "lob"},       // blanks around the text are dropped
        {' ', " ", 0, "lo"},          // nothing left
        {'A', "A", FL_SHIFT, "lo"},   // modifiers held: not forwarded
        {'c', "c", FL_CTRL, "lo"},
        {'d', "d", FL_ALT, "lo"},
        {FL_Up, "", 0, "lo"},
        {FL_Down, "", 0, "lo"},
        {'x', "说", 0, "lo说"},
    };
    for (const Case& c : cases) {
        tab->command_input->value("lo");
        Fl::focus(nullptr);
        EXPECT_FALSE(press(c.key, c.text, c.state)) << c.text;
        EXPECT_STREQ(tab->command_input->value(), c.value) << c.text;
        if (std::string(c.value) != "lo") {
            EXPECT_EQ(Fl::focus(), tab->command_input);
        }
    }
}

TEST_F(MainWindowKeys, PageUpOpensTheReviewerAndPageDownClosesItAtItsEnd) {
    EXPECT_TRUE(press(FL_Page_Up, ""));
    testkit::pump_for(100ms);
    EXPECT_TRUE(tab->display.reviewer().has_value());
    EXPECT_FALSE(press(FL_Page_Up, ""));  // already open
    EXPECT_TRUE(press(FL_Page_Down, ""));
    testkit::pump_for(100ms);
    EXPECT_FALSE(tab->display.reviewer().has_value());
    EXPECT_FALSE(press(FL_Page_Down, ""));

    // A closed reviewer hands the focus back to the command input.
    Fl::focus(nullptr);
    ui.main_window->handle(102);
    EXPECT_TRUE(testkit::pump_until([&] { return Fl::focus() == tab->command_input; }));
}

TEST_F(MainWindowKeys, WithoutAnOpenTabNothingHappens) {
    tab_open = false;
    EXPECT_FALSE(press(FL_Page_Up, ""));
    EXPECT_FALSE(tab->display.reviewer().has_value());
    EXPECT_FALSE(review_active_tab(nullptr, true));
    ui.tab_strip->remove(tab->tab_group);
    tab->command_input->value("");
    EXPECT_FALSE(press('a', "a"));
    EXPECT_STREQ(tab->command_input->value(), "");
    delete tab->tab_group;
}

}  // namespace
}  // namespace orvane
