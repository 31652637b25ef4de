#pragma once
// Word completion of the Lua code editors: a hidden list next to the editor opens under the
// cursor with the known words (dov::completion_words) that match the word being typed, best
// first; Tab, Enter or a click takes the selected word in, with "()" after functions.
//
// Brings in the toolkit's X11 headers: include it last.
#include "platform/debouncer.hpp"
#include "platform/handled.hpp"

#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Text_Editor.H>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace orvane {

// The editor window's list; the layout makes it hidden.
using CompletionPopup = Handled<Fl_Hold_Browser>;
using CompletionDebouncer = Debouncer<>;

// Which stretch of text an accepted word replaces, per editor: a popup accepted in one editor
// never takes another editor's offsets.
struct CompletionState {
    std::int32_t replace_start = 0;
    std::int32_t cursor = 0;
    bool is_function = false;
};
struct SharedCompletionState {
    std::mutex mutex;
    std::unordered_map<const Fl_Text_Editor*, CompletionState> states;
};
SharedCompletionState& completion_state();

// Updates the popup 500 ms after the last call (on the UI thread). With a popup, also installs
// the popup's key handler: Escape hides it and gives the editor the focus back, Tab and Enter
// accept the selected word. UI thread; the editor and popup must outlive the debouncer.
std::unique_ptr<CompletionDebouncer> make_completion_debouncer(Fl_Text_Editor& editor,
                                                               CompletionPopup* popup);

// Places the popup under the cursor (above it near the editor's bottom) and fills it with the
// words that hold the typed word's characters in order, best first; hidden when none matches.
// Nothing without a popup. UI thread.
void update_completion_popup(Fl_Text_Editor& editor, CompletionPopup* popup);

// Replaces the typed word with the popup's selected word ("()" after a function, the cursor
// between them) over the next two UI passes. UI thread.
void accept_completion(Fl_Text_Editor& editor, CompletionPopup& popup);

// The sort key of a popup line for the typed word; lower is better.
std::uint32_t completion_score(std::string_view typed, std::string_view line);

// A change made to the editor's text by code, told as the toolkit tells a typed one: the
// editor's callback runs when it wants changes, else it is marked changed.
void report_editor_change(Fl_Text_Editor& editor);

// Whether the popup is there and shown.
bool popup_shown(const CompletionPopup* popup);

// Gives the popup the keyboard focus and, at the next pass, selects its second line when it
// has more than one. Queued by the editor's Up and Down keys while the popup shows.
void focus_completion_popup_later(CompletionPopup& popup);

}  // namespace orvane
