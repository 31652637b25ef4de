#pragma once
// The font settings window (main panel, command line, clock and default font) and the
// borderless palette window.
#include "widgets/color_picker.hpp"

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Value_Slider.H>

namespace orvane {

struct FontSettingsUi {
    Fl_Double_Window* font_window = nullptr;
    FontList mp_font_list;
    Fl_Value_Slider* mp_size_slider = nullptr;
    FontList cmd_font_list;
    Fl_Button* cmd_color_button = nullptr;
    Fl_Button* cmd_bg_button = nullptr;
    Fl_Value_Slider* cmd_size_slider = nullptr;
    FontList clock_font_list;
    Fl_Button* clock_color_button = nullptr;
    Fl_Value_Slider* clock_size_slider = nullptr;
    FontList app_font_list;
    Fl_Pack* button_pack = nullptr;
    Fl_Return_Button* save_global_button = nullptr;
    Fl_Button* cancel_button = nullptr;
    Fl_Return_Button* confirm_button = nullptr;
};

// Builds and shows the window, centred on the screen. The caller owns the window.
FontSettingsUi build_font_settings_window();

struct PaletteUi {
    Fl_Double_Window* palette_window = nullptr;
    PaletteRow palette_row;
};

// Builds and shows the modal borderless palette. The caller owns the window.
PaletteUi build_palette_window();

}  // namespace orvane
