#pragma once
// The timer editor window: group and timer lists, the version choice, the timer's properties,
// the action editor with its toolbar, the test log, the service controls and the save buttons.
#include "platform/flex.hpp"
#include "platform/handled.hpp"
#include "windows/hint_input.hpp"

#include "fltk_simple_widgets/loop_progress.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tile.H>

#include <optional>

// The text widgets' headers bring in X11 macros: they are included last, from
// "windows/timer_editor_text.hpp", where the widgets are used.
class Fl_Text_Display;

namespace orvane {

class ScriptEditor;

// The widgets the editor gives event handlers of their own.
using TimerEditorWindow = Handled<Fl_Double_Window>;
using TimerBrowser = Handled<Fl_Hold_Browser>;
using VersionChoice = Handled<Fl_Choice>;

struct TimerEditorUi {
    TimerEditorWindow* window = nullptr;
    Fl_Tile* tile = nullptr;
    TimerBrowser* group_list = nullptr;
    TimerBrowser* item_list = nullptr;
    Fl_Box* totals_box = nullptr;
    Flex* right_column = nullptr;
    Fl_Box* header_box = nullptr;
    VersionChoice* version_choice = nullptr;
    Flex* type_row = nullptr;
    Fl_Round_Button* once_radio = nullptr;
    Fl_Round_Button* repeat_radio = nullptr;
    Flex* delay_row = nullptr;
    HintInput delay_input;
    HintInput cron_input;
    Flex* repeat_row = nullptr;
    HintInput interval_input;
    HintInput duration_input;
    HintInput max_count_input;
    Flex* editor_toolbar = nullptr;
    Fl_Button* font_button = nullptr;
    Fl_Button* font_bigger_button = nullptr;
    Fl_Button* font_smaller_button = nullptr;
    Fl_Button* test_button = nullptr;
    Fl_Button* stop_test_button = nullptr;
    Fl_Box* hint_box = nullptr;
    ScriptEditor* script_editor = nullptr;
    Fl_Text_Display* test_log = nullptr;
    Fl_Button* clear_log_button = nullptr;
    Fl_Button* service_on_button = nullptr;
    Fl_Button* service_off_button = nullptr;
    std::optional<fsw::LoopProgress> service_indicator;
    Handled<Fl_Check_Button>* memory_check = nullptr;  // follows the window's showing
    Fl_Button* discard_button = nullptr;
    Fl_Button* save_button = nullptr;
    Fl_Button* save_restart_button = nullptr;
    TimerBrowser* completion_list = nullptr;
};

// Builds and shows the window; the caller owns it. UI thread.
TimerEditorUi build_timer_editor_window();

}  // namespace orvane
