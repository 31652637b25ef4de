#pragma once
// The one window in which stored history text is read again: built on first use and kept for
// the rest of the run. Whoever fills it shows its window; hiding it empties it.
#include "dov_azu_support/regex.hpp"

#include "windows/small_windows.hpp"  // after the others: it brings in X11 macros

#include <string>

namespace orvane {

// UI thread. The first call builds the viewer (its window is shown then).
HistoryViewerUi history_viewer_instance();

// The window's event handler: PageUp opens the scroll-back reviewer, PageDown at its end closes
// it, a click on the search field wakes it, hiding drops the text.
bool on_history_viewer_event(HistoryViewerUi& viewer, int event);

// The search field's handler: the field sleeps while the reviewer is open, so the reviewer gets
// the keys.
bool on_history_search_event(HistoryViewerUi& viewer, int event);

// The server's prompt for the next page of a long text, from the start of its line.
const dov::Regex& page_break_regex();

// The text without its first page prompt; later ones stay.
std::string remove_page_break(std::string text);

}  // namespace orvane
