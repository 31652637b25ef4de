#pragma once
// The trigger editor window: the tree of sets, triggers and expressions, the header with the
// selected path and the version choice, the three pages, the test-run log, the service
// controls and the save buttons. Only widgets: the editor fills them and gives them behaviour.
// Its text widgets bring in X11 macros: include it after the other headers.
#include "platform/flex.hpp"
#include "platform/handled.hpp"
#include "platform/tabs.hpp"
#include "windows/own_buffer.hpp"

#include "fltk_simple_widgets/loop_progress.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Tile.H>

#include <optional>

class Fl_Tree;  // its header brings in X11 macros

namespace orvane {

using EditorWidget = OwnBuffer<Handled<Fl_Text_Editor>>;
using DisplayWidget = OwnBuffer<Fl_Text_Display>;

struct TriggerEditorUi {
    Fl_Double_Window* window = nullptr;
    Fl_Tile* tile = nullptr;
    Fl_Button* tree_title = nullptr;
    Handled<Fl_Tree>* trigger_tree = nullptr;
    Fl_Box* tree_status = nullptr;
    Fl_Box* status_line = nullptr;
    Handled<Fl_Choice>* version_choice = nullptr;
    Tabs* main_tabs = nullptr;
    Flex* config_tab = nullptr;
    Fl_Choice* combine_choice = nullptr;
    Fl_Check_Button* after_decoded_check = nullptr;
    Fl_Button* config_help_button = nullptr;
    Flex* action_toolbar = nullptr;
    Fl_Button* font_button = nullptr;
    Fl_Button* font_bigger_button = nullptr;
    Fl_Button* font_smaller_button = nullptr;
    Fl_Button* run_button = nullptr;
    Fl_Button* stop_test_button = nullptr;
    Fl_Box* tips_box = nullptr;
    Tabs* action_tabs = nullptr;
    Flex* success_tab = nullptr;
    EditorWidget* action_editor = nullptr;
    Flex* fail_tab = nullptr;
    EditorWidget* fail_action_editor = nullptr;
    Flex* expression_tab = nullptr;
    EditorWidget* expr_editor = nullptr;
    Fl_Button* expr_help_button = nullptr;
    Fl_Check_Button* enhanced_check = nullptr;
    Fl_Check_Button* captures_check = nullptr;
    Fl_Button* line_start_button = nullptr;
    EditorWidget* expr_sample_editor = nullptr;
    Fl_Button* expr_test_button = nullptr;
    DisplayWidget* expr_result_display = nullptr;
    Fl_Button* clear_result_button = nullptr;
    Fl_Check_Button* effect_fg_check = nullptr;
    Fl_Check_Button* effect_bg_check = nullptr;
    Fl_Check_Button* effect_size_check = nullptr;
    Fl_Check_Button* effect_strong_check = nullptr;
    Fl_Check_Button* effect_blink_check = nullptr;
    Fl_Check_Button* effect_underline_check = nullptr;
    Fl_Choice* fg_choice = nullptr;
    Fl_Choice* bg_choice = nullptr;
    Fl_Choice* size_choice = nullptr;
    Fl_Check_Button* strong_check = nullptr;
    Fl_Check_Button* blink_check = nullptr;
    Fl_Check_Button* underline_check = nullptr;
    Flex* test_tab = nullptr;
    Fl_Browser* test_expr_browser = nullptr;
    EditorWidget* test_sample_editor = nullptr;
    Fl_Button* trigger_test_button = nullptr;
    DisplayWidget* merge_result_display = nullptr;
    Fl_Text_Display* test_log = nullptr;  // owns its buffer
    Fl_Button* clear_log_button = nullptr;
    Fl_Button* service_on_button = nullptr;
    Fl_Button* service_off_button = nullptr;
    std::optional<fsw::LoopProgress> service_progress;
    Handled<Fl_Check_Button>* memory_check = nullptr;  // follows the window's showing
    Fl_Button* discard_button = nullptr;
    Fl_Button* save_button = nullptr;
    Fl_Button* save_apply_button = nullptr;
    // The word-completion lists of the two action editors, hidden until they show words.
    Handled<Fl_Hold_Browser>* completion_list_1 = nullptr;
    Handled<Fl_Hold_Browser>* completion_list_2 = nullptr;
};

// Builds and shows the window at its designed place. The caller owns the window. UI thread.
TriggerEditorUi build_trigger_editor_window();

}  // namespace orvane
