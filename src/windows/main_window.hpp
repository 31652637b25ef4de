#pragma once
// The main window: menu bar, the tab strip of the terminal tabs, a side column, help button and
// clock.
#include "platform/flex.hpp"
#include "platform/handled.hpp"
#include "platform/tabs.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

namespace orvane {

struct MainWindowUi {
    Handled<Fl_Double_Window>* main_window = nullptr;  // start-up installs its key handling
    Fl_Menu_Bar* menu_bar = nullptr;
    Flex* main_flex = nullptr;
    Tabs* tab_strip = nullptr;
    Flex* side_flex = nullptr;  // hidden at start
    Fl_Button* progress_label = nullptr;
    Fl_Box* clock_box = nullptr;
};

// Builds and shows the window, centred on the screen. The caller owns the window.
MainWindowUi build_main_window();

}  // namespace orvane
