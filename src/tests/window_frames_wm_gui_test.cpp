// Windows under a window manager: each lies on the screen with its whole frame, wherever its
// design or its opener puts it, before the manager has framed it and after.
#include "platform/work_area.hpp"
#include "testkit/testkit.hpp"
#include "testkit/window_frame.hpp"
#include "testkit/work_area.hpp"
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
#include "windows/timer_editor_text.hpp"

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

// A laptop's 1280 x 720 screen: the timer editor is cut to what the manager's frame leaves, and
// its test log still shows lines of a run, not a bare scroll bar.
TEST(WindowFrames, OnA1280By720ScreenTheTimerEditorsTestLogKeepsItsLines) {
    fl_open_display();
    ASSERT_TRUE(testkit::window_manager_runs(fl_display)) << "run under scripts/with-test-session, which starts openbox";
    const ScreenRect area{0, 0, 1280, 720};
    const testkit::ScopedWorkArea screen(area.x, area.y, area.w, area.h);
    TimerEditorUi ui = build_timer_editor_window();
    std::unique_ptr<Fl_Window> window(ui.window);
    expect_frame_inside(*window, area);
    ASSERT_LT(window->h(), 720) << "the frame takes its share of the height";
    Fl_Text_Display& log = *ui.test_log;
    log.buffer()->text("运行 1\n运行 2\n运行 3\n运行 4");
    testkit::draw_now(*window);
    testkit::screenshot(*window, "timer_editor_1280x720");
    // The third line shows whole above the horizontal scroll bar.
    int x = 0, second = 0, third = 0;
    ASSERT_TRUE(log.position_to_xy(log.buffer()->skip_lines(0, 1), &x, &second));
    ASSERT_TRUE(log.position_to_xy(log.buffer()->skip_lines(0, 2), &x, &third)) << "log " << log.h() << " high";
    EXPECT_LE(third + (third - second), log.y() + log.h() - log.scrollbar_width()) << "log " << log.h() << " high";
    EXPECT_GE(ui.script_editor->h(), 300);
}

}  // namespace
}  // namespace orvane::test
