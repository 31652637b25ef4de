// Windows under a window manager: each lies on the screen with its whole frame, wherever its
// design or its opener puts it, before the manager has framed it and after.
#include "platform/work_area.hpp"
#include "testkit/testkit.hpp"
#include "testkit/window_frame.hpp"
#include "windows/account_list.hpp"
#include "windows/font_settings.hpp"
#include "windows/timer_editor_layout.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "windows/trigger_editor_layout.hpp"  // last: they bring in X11 macros
#include "windows/small_windows.hpp"

namespace orvane::test {
namespace {

bool inside(const ScreenRect& frame, const ScreenRect& area) {
    return frame.x >= area.x && frame.y >= area.y && frame.x + frame.w <= area.x + area.w &&
           frame.y + frame.h <= area.y + area.h;
}

std::string text_of(const ScreenRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

// The manager has framed the window and put it where the toolkit last asked, and the frame lies
// inside the area. Every place the toolkit asks for lies inside it once the window is fitted, so
// this holds as soon as the manager has done what was asked, and never while a place asked for
// leaves the frame outside.
bool framed_inside(Fl_Window& window, const ScreenRect& area) {
    const auto frame = testkit::frame_on_screen(fl_display, fl_xid(&window));
    const ScreenRect asked{window.x(), window.y(), window.w(), window.h()};
    return frame && inside(*frame, area) && testkit::client_on_screen(fl_display, fl_xid(&window)) == asked;
}

void expect_frame_inside(Fl_Window& window, const ScreenRect& area) {
    EXPECT_TRUE(testkit::pump_until([&] { return framed_inside(window, area); }, std::chrono::seconds(5)))
        << "frame " << text_of(testkit::frame_on_screen(fl_display, fl_xid(&window)).value_or(ScreenRect{}))
        << " in the work area " << text_of(area);
}

TEST(WindowFrames, EveryFrameLiesInTheWorkAreaWhereverItsWindowIsPut) {
    fl_open_display();
    ASSERT_TRUE(testkit::window_manager_runs(fl_display)) << "run under scripts/with-test-session, which starts openbox";
    ScreenRect area;
    Fl::screen_work_area(area.x, area.y, area.w, area.h, 0);
    const struct {
        const char* name;
        std::function<Fl_Window*()> build;
    } windows[] = {
        {"accounts", [] { return build_account_list_window().account_window; }},
        {"timer editor", [] { return build_timer_editor_window().window; }},
        {"trigger editor", [] { return build_trigger_editor_window().window; }},
        {"global variables", [] { return build_global_vars_window().globals_window; }},
        {"public messages", [] { return build_public_message_window().message_window; }},
        {"history", [] { return build_history_viewer_window().history_window; }},
        {"fonts", [] { return build_font_settings_window().font_window; }},
    };
    // Far past each corner: the window goes to the corner.
    const struct {
        const char* name;
        int x, y;
    } places[] = {{"bottom right", 100000, 100000}, {"top left", -100000, -100000}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<Fl_Window> window(w.build());
        // Moved at once, as the editors move theirs, while the manager has not framed it yet.
        place_in_work_area(*window, places[0].x, places[0].y);
        expect_frame_inside(*window, area);
        for (const auto& place : places) {
            SCOPED_TRACE(place.name);
            place_in_work_area(*window, place.x, place.y);
            expect_frame_inside(*window, area);
        }
        // Shown again where it was put while hidden.
        window->hide();
        place_in_work_area(*window, places[0].x, places[0].y);
        show_in_work_area(*window);
        expect_frame_inside(*window, area);
    }
}

}  // namespace
}  // namespace orvane::test
