// A tab in instant mode in the program's main window, under a window manager: the window's
// shortcuts still act on their keys, and only the keys they leave go to the server.
#include "app/menu.hpp"
#include "editors/global_var_editor.hpp"

#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <string>

#include "support/tab_session.hpp"  // last: these bring in X11 macros
#include "support/telnet_peer.hpp"
#include "windows/small_windows.hpp"

#include <X11/keysym.h>

namespace orvane {
namespace {

class InstantShortcuts : public testing::Test {
protected:
    void SetUp() override {
        menu_callback = menu.callback();
        menu_data = menu.user_data();
        install_menu(s.context);
        s.context.main.main_window->show();
    }
    void TearDown() override {
        if (const auto& vars = global_var_editor_registry()) vars->ui().globals_window->hide();
        menu.callback(menu_callback, menu_data);
        s.context.main.main_window->hide();
        testkit::pump_for(std::chrono::milliseconds(50));
    }

    // An instant tab on the peer, beside an offline tab before it, with the keyboard.
    TermTab& instant_tab() {
        dov::db::AccountInfoEntity offline;
        offline.profile = "offline@keys";
        s.open(offline);
        TermTab& tab = s.open(peer.port(), "instant@keys");
        EXPECT_TRUE(s.pump_until([&] { return peer.connections() == 1; }));
        s.context.main.tab_strip->value(tab.ui.tab_group);
        EXPECT_TRUE(s.pump_until([&] { return s.context.main.main_window->visible() && tab.ui.instant_check->visible_r(); }));
        testkit::click(*tab.ui.instant_check);
        EXPECT_TRUE(s.pump_until([&] { return Fl::focus() == tab.ui.tab_group; }));
        return tab;
    }

    // Presses and releases the key, then "z": what the key sent comes before the z.
    std::string sent_by(unsigned keysym, unsigned state = 0) {
        Fl_Window& window = *s.context.main.main_window;
        const std::size_t before = peer.received().size();
        testkit::press_key(window, keysym, state);
        testkit::press_key(window, 'z');
        std::string after;
        s.pump_until([&] {
            after = peer.received().substr(before);
            return after.ends_with('z');
        });
        return after.substr(0, after.size() - 1);
    }

    test::TabSession& s = test::tab_session();
    Fl_Menu_Bar& menu = *s.context.main.menu_bar;
    Fl_Callback_p menu_callback = nullptr;
    void* menu_data = nullptr;
    testkit::KeptPointer pointer;
    test::TelnetPeer peer;
};

TEST_F(InstantShortcuts, TheStopAndTheMenuShortcutsActAndSendNothing) {
    TermTab& tab = instant_tab();
    ASSERT_TRUE(tab.instant->load());

    // A notice of the stop has the keyboard while it shows, and gives it back to the tab.
    const auto tab_has_the_keyboard = [&] {
        return s.pump_until([&] { return !Fl::modal() && Fl::focus() == tab.ui.tab_group; });
    };
    EXPECT_EQ(sent_by(XK_k, ControlMask | Mod1Mask), "");
    EXPECT_EQ(tab.ui.stop_button->value(), 1);
    EXPECT_STREQ(tab.ui.stop_button->label(), "恢复");
    ASSERT_TRUE(tab_has_the_keyboard());
    EXPECT_EQ(sent_by(XK_k, ControlMask | Mod1Mask), "");
    EXPECT_STREQ(tab.ui.stop_button->label(), "停止");

    ASSERT_TRUE(tab_has_the_keyboard());
    testkit::press_key(*s.context.main.main_window, XK_g, ControlMask | Mod1Mask);
    ASSERT_TRUE(s.pump_until([] { return global_var_editor_registry() && global_var_editor_registry()->ui().globals_window->shown(); }));
    global_var_editor_registry()->ui().globals_window->hide();
    ASSERT_TRUE(tab_has_the_keyboard());

    // Keys no shortcut takes are the server's, and nothing else in the window acts on them. The
    // first one shows that the g of the menu's shortcut did not go before it.
    EXPECT_EQ(sent_by(XK_a), "a");
    EXPECT_EQ(sent_by(XK_c, ControlMask), "c");
    EXPECT_EQ(sent_by(XK_Left), "\x1b[A");
    EXPECT_EQ(s.context.main.tab_strip->value(), tab.ui.tab_group) << "the tab strip turned to another tab";
    EXPECT_EQ(sent_by(XK_Escape), "\x1b");
    EXPECT_TRUE(s.context.main.main_window->shown());
    EXPECT_STREQ(tab.ui.command_input->value(), "");
}

}  // namespace
}  // namespace orvane
