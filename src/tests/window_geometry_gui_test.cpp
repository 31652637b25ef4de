// The main window's size, remembered per screen in the user's preferences.
#include "app/main_window_behaviour.hpp"
#include "platform/work_area.hpp"

#include "testkit/testkit.hpp"
#include "testkit/work_area.hpp"
#include "windows/account_list.hpp"
#include "windows/font_settings.hpp"
#include "windows/main_window.hpp"
#include "windows/timer_editor_layout.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Preferences.H>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "windows/trigger_editor_layout.hpp"  // last: they bring in X11 macros
#include "windows/small_windows.hpp"

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// Other tests build main windows: they must find no stored size.
struct ForgetsGeometry {
    ~ForgetsGeometry() {
        Fl_Preferences store(Fl_Preferences::USER, "net.orvane", "orvane");
        store.deleteGroup("Options");
        store.flush();
    }
};

TEST(WindowGeometry, ASavedSizeComesBackOnTheSameScreen) {
    ForgetsGeometry forget;
    float dpi_first = 0, dpi_second = 0;
    Fl::screen_dpi(dpi_first, dpi_second, 0);
    SCOPED_TRACE("screen DPI " + std::to_string(dpi_first) + " x " + std::to_string(dpi_second));

    Fl_Double_Window saved(640, 480);
    saved.end();
    saved.show();
    testkit::pump_for(50ms);
    save_window_geometry(saved);

    Fl_Double_Window later(300, 200);
    later.end();
    later.show();
    testkit::pump_for(50ms);
    restore_window_geometry(later);
    EXPECT_EQ(later.w(), 640);
    EXPECT_EQ(later.h(), 480);

    // Another screen: a stored DPI clearly different keeps the size.
    {
        Fl_Preferences store(Fl_Preferences::USER, "net.orvane", "orvane");
        Fl_Preferences group(store, "Options");
        group.set("screen_dpi_h", dpi_second + 1.0f);
    }
    Fl_Double_Window elsewhere(300, 200);
    elsewhere.end();
    restore_window_geometry(elsewhere);
    EXPECT_EQ(elsewhere.w(), 300);
}

TEST(WorkArea, WindowsAreMovedTheLeastAndCutOnlyWhenLargerThanTheArea) {
    const ScreenRect area{0, 40, 1600, 960};
    const struct {
        ScreenRect window, placed;
    } cases[] = {
        {{100, 100, 800, 600}, {100, 100, 800, 600}},    // inside: kept
        {{462, 351, 1000, 720}, {462, 280, 1000, 720}},  // below the bottom edge
        {{900, 10, 800, 600}, {800, 40, 800, 600}},      // past the right edge, under the top panel
        {{-50, 300, 400, 300}, {0, 300, 400, 300}},      // off the left edge
        {{10, 10, 2000, 1200}, {0, 40, 1600, 960}},      // larger than the area
    };
    for (const auto& c : cases) EXPECT_EQ(clamp_to_area(c.window, area), c.placed);
    EXPECT_EQ(clamp_to_area({5, 5, 10, 10}, {}), (ScreenRect{5, 5, 10, 10}));  // no area known
}

// The screen is 1920 x 1080; panels leave 1600 x 960 of it. Every window opens inside that,
// however its design places it.
TEST(WorkArea, BuiltWindowsOpenInsideTheWorkArea) {
    testkit::ScopedWorkArea area(0, 40, 1600, 960);
    const struct {
        const char* name;
        std::function<Fl_Window*()> build;
    } cases[] = {
        {"main", [] { return build_main_window().main_window; }},
        {"accounts", [] { return build_account_list_window().account_window; }},
        {"timer editor", [] { return build_timer_editor_window().window; }},
        {"trigger editor", [] { return build_trigger_editor_window().window; }},
        {"global variables", [] { return build_global_vars_window().globals_window; }},
        {"public messages", [] { return build_public_message_window().message_window; }},
        {"history", [] { return build_history_viewer_window().history_window; }},
        {"fonts", [] { return build_font_settings_window().font_window; }},
        {"palette", [] { return build_palette_window().palette_window; }},
        {"about", [] { return build_about_window().about_window; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Fl_Window> window(c.build());
        ASSERT_TRUE(testkit::pump_until([&] { return window->shown(); }));
        testkit::pump_for(50ms);
        EXPECT_GE(window->x(), 0);
        EXPECT_GE(window->y(), 40);
        EXPECT_LE(window->x() + window->w(), 1600);
        EXPECT_LE(window->y() + window->h(), 1000);
    }
}

}  // namespace
}  // namespace orvane::test
