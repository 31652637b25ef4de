#pragma once
// The About, global variables, history viewer and public message windows.
#include "platform/flex.hpp"
#include "platform/handled.hpp"
#include "windows/hint_input.hpp"
#include "windows/own_buffer.hpp"

#include "vistra_richdisplay/rich_text.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Tile.H>

#include "custom_widgets/completion.hpp"  // last: it brings in X11 macros

namespace orvane {

// The product's home page, shown in the About window.
inline constexpr const char* home_page_address = "https://orvane.example.org/";

struct AboutUi {
    Fl_Double_Window* about_window = nullptr;
    Fl_Box* name_box = nullptr;
    Fl_Output* home_page_output = nullptr;
};

// A text editor that makes its own buffer and deletes it with itself.
class ValueEditor : public OwnBuffer<Handled<Fl_Text_Editor>> {
public:
    using OwnBuffer::OwnBuffer;
    // The highlight letters attached to it, if any.
    Fl_Text_Buffer* style_buffer() const { return mStyleBuffer; }
};

struct GlobalVarsUi {
    Fl_Double_Window* globals_window = nullptr;
    Fl_Tile* globals_tile = nullptr;
    Fl_Button* add_var_button = nullptr;
    Fl_Button* refresh_button = nullptr;
    Handled<Fl_Multi_Browser>* var_list = nullptr;
    Fl_Box* list_status_box = nullptr;
    Fl_Box* var_title_box = nullptr;
    Flex* type_row = nullptr;
    Fl_Round_Button* type_radio_string = nullptr;
    Fl_Round_Button* type_radio_integer = nullptr;
    Fl_Round_Button* type_radio_number = nullptr;
    Fl_Round_Button* type_radio_boolean = nullptr;
    Fl_Round_Button* type_radio_table = nullptr;
    Fl_Round_Button* type_radio_function = nullptr;
    Fl_Round_Button* type_radio_nil = nullptr;
    ValueEditor* value_editor = nullptr;
    Fl_Button* save_var_button = nullptr;
    CompletionPopup* completion_list = nullptr;  // hidden until the editor shows it
};

using HandledWindow = Handled<Fl_Double_Window>;

struct HistoryViewerUi {
    HandledWindow* history_window = nullptr;
    vistra::RichText display;
    HandledInput* search_input = nullptr;
};

struct PublicMessageUi {
    Fl_Double_Window* message_window = nullptr;
    vistra::RichText display;
};

// Each builds and shows its window; the caller owns it.
AboutUi build_about_window();
GlobalVarsUi build_global_vars_window();
HistoryViewerUi build_history_viewer_window();
PublicMessageUi build_public_message_window();

}  // namespace orvane
