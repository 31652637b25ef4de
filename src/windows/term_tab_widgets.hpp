#pragma once
// The body of one terminal tab: the output display over a row of the command input, the search
// input and four switches.
#include "platform/flex.hpp"
#include "platform/handled.hpp"
#include "windows/hint_input.hpp"

#include "vistra_richdisplay/rich_text.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Light_Button.H>

#include <optional>
#include <string>

namespace orvane {

using HandledGroup = Handled<Fl_Group>;

struct TermTabUi {
    HandledGroup* tab_group = nullptr;  // its label is the tab's title
    Flex* tab_column = nullptr;
    vistra::RichText display;
    Flex* input_row = nullptr;
    HandledInput* command_input = nullptr;
    HandledInput* search_input = nullptr;
    Fl_Light_Button* stop_button = nullptr;
    Fl_Check_Button* chat_check = nullptr;
    Fl_Check_Button* instant_check = nullptr;
    Fl_Check_Button* echo_check = nullptr;
};

// Builds the body at x, y, w, h; nothing is shown. The caller puts `tab_group` into the tab strip.
TermTabUi build_term_tab_widgets(int x, int y, int w, int h, const std::optional<std::string>& label);

}  // namespace orvane
