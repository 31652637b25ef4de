// The menu's actions on a real main window.
#include "app/menu.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace orvane {
namespace {

using namespace std::chrono_literals;

std::vector<Fl_Window*> windows_titled(const std::string& title) {
    std::vector<Fl_Window*> found;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->label() && title == w->label()) found.push_back(w);
    }
    return found;
}

class Menu : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        context = std::make_unique<UiContext>(UiContext{build_main_window(), {}, {}});
        window.reset(context->main.main_window);
        install_menu(*context);
        testkit::pump_for(50ms);
    }
    std::unique_ptr<UiContext> context;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(Menu, PresetsPlaceTheMainWindow) {
    struct Case {
        const char* label;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"手机屏幕(720p)", 200, 50, 720, 1280},
        {"手机屏幕(960x540)", 200, 50, 540, 960},
        {"手机屏幕(480x320)", 200, 50, 320, 480},
        {"电脑桌面", 200, 200, 1200, 705},
    };
    for (const Case& c : cases) {
        on_menu_item(*context, c.label);
        const Fl_Window& w = *context->main.main_window;
        EXPECT_EQ((std::vector{w.x(), w.y(), w.w(), w.h()}), (std::vector{c.x, c.y, c.w, c.h})) << c.label;
    }
}

TEST_F(Menu, LooksChangeAtOnce) {
    const std::string before = Fl::scheme() ? Fl::scheme() : "base";
    const int scrollbar = Fl::scrollbar_size();  // some schemes set their own
    for (const auto& [label, scheme] : {std::pair{"Plastic", "plastic"}, {"Gleam", "gleam"}, {"Base", "base"}, {"Gtk", "gtk+"}}) {
        on_menu_item(*context, label);
        EXPECT_EQ(std::string(Fl::scheme() ? Fl::scheme() : "base"), scheme) << label;  // base is no scheme
    }
    Fl::scheme(before.c_str());
    Fl::scrollbar_size(scrollbar);
}

TEST_F(Menu, EachAboutIsANewWindowAndHelpDoesNothing) {
    on_menu_item(*context, "关于");
    on_menu_item(*context, "关于");
    const auto abouts = windows_titled("关于Orvane");
    ASSERT_EQ(abouts.size(), 2u);
    on_menu_item(*context, "简要说明");
    EXPECT_EQ(windows_titled("关于Orvane").size(), 2u);
    for (Fl_Window* about : abouts) about->do_callback();  // closing deletes them
    testkit::pump_for(50ms);
    EXPECT_TRUE(windows_titled("关于Orvane").empty());
}

int shown_windows() {
    int n = 0;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) ++n;
    return n;
}

TEST_F(Menu, EditorsNeedATabAndTheFontAndVariableWindowsOpen) {
    const int before = shown_windows();
    on_menu_item(*context, "触发器");  // without a tab there is no account to edit
    on_menu_item(*context, "定时器");
    EXPECT_EQ(shown_windows(), before);
    on_menu_item(*context, "字体");
    EXPECT_EQ(windows_titled("orvane 字体设置").size(), 1u);
    on_menu_item(*context, "全局变量");
    on_menu_item(*context, "全局变量");  // the same editor again
    EXPECT_EQ(windows_titled("全局变量").size(), 1u);
    // Closed as a player closes them: left open, they would take the keys of later tests.
    for (const char* title : {"orvane 字体设置", "全局变量"})
        for (Fl_Window* shown : windows_titled(title)) shown->do_callback();
    EXPECT_TRUE(testkit::pump_until([] { return windows_titled("orvane 字体设置").empty() && windows_titled("全局变量").empty(); }));
}

}  // namespace
}  // namespace orvane
