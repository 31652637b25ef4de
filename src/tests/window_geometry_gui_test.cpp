// The main window's size, remembered per screen in the user's preferences.
#include "app/main_window_behaviour.hpp"

#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Preferences.H>
#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace orvane::test
