#pragma once
// The search field of a terminal tab: Enter searches the tab's display towards older output,
// Tab goes to the command input, Esc clears the field.
#include "windows/hint_input.hpp"

#include "vistra_richdisplay/rich_text.hpp"

namespace orvane {

// The field and the display it searches.
struct TermSearch {
    HandledInput* field = nullptr;
    vistra::RichText display;
};

// Installs the handler and the Enter search on the field. UI thread.
void install_term_search(TermSearch search);

bool on_term_search_event(const TermSearch& search, int event);

// The keyword is the field's text; an empty field clears the display's search marks.
void on_term_search_enter(const TermSearch& search);

}  // namespace orvane
