#pragma once
// Composite widgets the palette and font windows embed: the palette row (a colour chooser with a
// grip to drag its window by) and the font list (a search field over every toolkit font, each
// line drawn in its own font).
#include "platform/flex.hpp"
#include "platform/handled.hpp"
#include "windows/hint_input.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

struct PaletteRow {
    Flex* column = nullptr;
    Fl_Color_Chooser* chooser = nullptr;
    Handled<Fl_Box>* grip = nullptr;
};

PaletteRow palette_row_new(int x, int y, int w, int h, const char* label = nullptr);

// Where picked colours go (0..255 each). Until one is set, picked colours are dropped; the UI
// loop sets it once its message channel exists. Any thread may set it; it is called on the UI
// thread.
using ColorPickedSink = std::function<void(std::uint8_t red, std::uint8_t green, std::uint8_t blue)>;
void set_color_picked_sink(ColorPickedSink sink);

// A chooser component (0..1) as 0..255: scaled, limited, fraction dropped.
std::uint8_t color_byte(double component);

struct FontList {
    Fl_Group* group = nullptr;
    Fl_Hold_Browser* browser = nullptr;
    HintInput search;
};

// Each line's data is the toolkit's full font name (a `const char*`, style character first).
FontList font_list_new(int x, int y, int w, int h, const char* label = nullptr);

// The browser line for a toolkit font name: "@F<index>@." + family, with the style in words.
std::string font_list_line(const std::string& font_name, int index);

// Selects the next line, from the selected one on and then from the top, whose text contains
// the search field's text; nothing changes when no line does.
void font_search_changed(Fl_Input& search, Fl_Hold_Browser& browser);

// The empty window the script editors place a font list in. The caller owns it.
Fl_Double_Window* font_chooser_window_new();

// The font whose toolkit name (style character first, as a font list line carries it) is
// `name`; font 0 when the toolkit knows none. UI thread.
Fl_Font font_of_list_line(std::string_view name);

}  // namespace orvane
