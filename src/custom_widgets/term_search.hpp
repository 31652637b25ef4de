#pragma once
// The search field of a terminal tab: Enter searches the tab's display towards older output,
// Tab goes to the command input, Esc clears the field.
#include "windows/hint_input.hpp"

#include "vistra_richdisplay/rich_text.hpp"

namespace orvane {

// Installs the handler and the Enter search on `field`. UI thread.
void install_term_search(HandledInput& field, vistra::RichText display);

bool on_term_search_event(HandledInput& field, const vistra::RichText& display, int event);

// The keyword is the field's text; an empty field clears the display's search marks.
void on_term_search_enter(HandledInput& field, vistra::RichText display);

}  // namespace orvane
