// Keys that reach the main window: the reviewer of the active tab and typed text for its
// command input.
#include "app/main_window_behaviour.hpp"
#include "windows/main_window.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <FL/x.H>
#include <X11/XKBlib.h>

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
        {'A', "A", FL_SHIFT, "loA"},  // Shift only picks the character
        {'@', "@", FL_SHIFT, "lo@"},
        {'c', "c", FL_CTRL, "lo"},    // shortcuts: not forwarded
        {'d', "d", FL_ALT, "lo"},
        {'E', "E", FL_SHIFT | FL_CTRL, "lo"},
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

// Keys from the X server after a click on the tabs' label row, which takes the focus off the
// command input: the first key, even a shifted one, starts the line.
TEST_F(MainWindowKeys, KeysTypedAfterAClickOnTheLabelRowStartTheCommandLine) {
    ui.main_window->show();
    ASSERT_TRUE(testkit::pump_until([&] { return ui.main_window->shown() && ui.main_window->visible(); }));
    // The keyboard's focus is the window's, wherever an earlier test left the pointer.
    XSetInputFocus(fl_display, fl_xid(ui.main_window), RevertToParent, CurrentTime);
    ASSERT_TRUE(testkit::pump_until([&] { return Fl::focus() != nullptr; }));
    const auto type = [&](std::string_view text) {
        for (char c : text) {
            const KeyCode code = XKeysymToKeycode(fl_display, static_cast<KeySym>(c));
            const bool shifted = XkbKeycodeToKeysym(fl_display, code, 0, 0) != static_cast<KeySym>(c);
            testkit::press_key(*ui.main_window, static_cast<unsigned>(c), shifted ? ShiftMask : 0);
        }
    };
    const auto click_label_row = [&] {
        testkit::button_down(*ui.tab_strip, 20, 12);
        testkit::button_up(*ui.tab_strip, 20, 12);
    };
    for (std::string_view line : {"@gg get gold", "Look", "look"}) {
        tab->command_input->value("");
        click_label_row();
        ASSERT_NE(Fl::focus(), tab->command_input) << line;
        type(line);
        EXPECT_STREQ(tab->command_input->value(), std::string(line).c_str());
        EXPECT_EQ(Fl::focus(), tab->command_input) << line;
    }
    click_label_row();
    testkit::press_key(*ui.main_window, 'g', ControlMask);  // a shortcut is not text
    testkit::press_key(*ui.main_window, 'G', ShiftMask | Mod1Mask);
    EXPECT_STREQ(tab->command_input->value(), "look");
    EXPECT_NE(Fl::focus(), tab->command_input);
    ui.main_window->hide();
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
