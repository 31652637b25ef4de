#pragma once
// What the UI thread does with a tab's output. The batches of its received text go to the
// display (and the chat window) in the order the receive tasks made them. A script's output
// waits until the tab has shown the batch whose text fired the script, and then for the end of
// the server's line in progress (or goes on from the prompt that fired it), so a trigger's echo
// stands after the line it matched and never inside one, however far the display is behind the
// trigger workers. The first batch of a connection attempt starts on a row of its own. UI
// thread only.
#include "terminal/term_tab.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include "terminal/chat_window.hpp"  // after the others: it brings in X11 macros

namespace orvane {

// One message's output for its tab; a closed tab's chat window still gets the marked part.
void show_tab_output(dov::ui::DisplayItems items, TabMap& tabs, ChatWindowMap& windows);

// Text that no line end closes yet stands on the view's last row (a screen's rows excepted:
// its cursor places what comes).
bool last_row_unfinished(const vistra::RichText& display);

}  // namespace orvane
