#pragma once
// Steps every window builder shares: the window with its heading settings, flexes with their
// settings, fixing children by position; and the tips box and bottom bar of the timer and
// trigger editors.
#include "platform/flex.hpp"
#include "platform/handled.hpp"

#include "fltk_simple_widgets/loop_progress.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

class Fl_Text_Display;  // its header brings in X11 macros

namespace orvane::build {

// The editors' pane and button colours.
inline constexpr Fl_Color kPaneColor = 54;
inline constexpr Fl_Color kButtonColor = 53;

struct WindowSettings {
    bool resizable = false;
    std::optional<bool> modal = std::nullopt;  // true: modal; false: non-modal
    bool borderless = false;
    std::optional<int> when = std::nullopt;
    std::optional<Fl_Color> color = std::nullopt;
    std::optional<std::pair<int, int>> min_size = std::nullopt;  // no maximum
    bool centred = false;
};

// Applied in this order: resizable, modality, border, when, colour, size range, centring.
void apply_window_settings(Fl_Double_Window& window, const WindowSettings& settings);

// `Window` is the toolkit's double-buffered window or a class derived from it.
template <class Window = Fl_Double_Window>
Window* window(int x, int y, int w, int h, const char* title, const WindowSettings& settings) {
    auto* made = new Window(x, y, w, h, title);
    apply_window_settings(*made, settings);
    return made;
}

struct FlexSettings {
    std::optional<int> gap = std::nullopt;
    std::optional<std::array<int, 4>> margins = std::nullopt;  // left, top, right, bottom
    std::optional<Fl_Color> color = std::nullopt;
    std::optional<Fl_Boxtype> box = std::nullopt;
    bool no_label = false;
};

Flex* flex(unsigned char type, int x, int y, int w, int h, const FlexSettings& settings = {},
           const char* label = nullptr);

// Fixes children by position, as (index, size) pairs, and lays the flex out again.
void fix(Flex& flex, std::initializer_list<std::pair<int, int>> sizes);

// An empty box that only takes its share of a flex.
Fl_Box* spacer(int x, int y, int w, int h);

// Re-applies the flex's own place so its children are placed again.
void relayout(Flex& flex);

// The editors' 32-pixel tips box, whose tooltip holds the tips.
Fl_Box* tips_box(int x, int y);

// The memory check of the bar, which follows its window's showing and hiding.
using MemoryCheck = Handled<Fl_Check_Button>;

// The bottom bar of the timer and trigger editors: the test log with its clear button, the
// service switches over their status bar and memory check, then discard, save (Ctrl+S) and
// save-and-apply.
struct EditorBottomBar {
    Fl_Text_Display* test_log = nullptr;  // owns its buffer
    Fl_Button* clear_log_button = nullptr;
    Fl_Button* service_on_button = nullptr;
    Fl_Button* service_off_button = nullptr;
    MemoryCheck* memory_check = nullptr;
    Fl_Button* discard_button = nullptr;
    Fl_Button* save_button = nullptr;
    Fl_Button* save_apply_button = nullptr;
};

// Where the two editors' bars differ.
struct EditorBottomBarLook {
    int x = 0, y = 0, w = 0, h = 0;
    std::array<int, 4> margins{};  // of the bar: left, top, right, bottom
    int log_gap = 0;               // between the log and its clear button
    int log_text_size = 0;         // 0: the toolkit's
    int clear_button_height = 0;
    int service_width = 0;
    // Tooltips; none where null.
    const char* service_on_tip = nullptr;
    const char* service_off_tip = nullptr;
    const char* progress_tip = nullptr;
    const char* save_apply_tip = nullptr;
    std::optional<Fl_Align> log_row_align = std::nullopt;
    std::optional<Fl_Color> log_row_color = std::nullopt;
    // The command row sits in a column of the pane colour, between two spacers, rather than
    // taking that colour itself.
    bool command_column = false;
};

// Built into the group being filled; `progress` receives the service status bar.
EditorBottomBar editor_bottom_bar(const EditorBottomBarLook& look, std::optional<fsw::LoopProgress>& progress);

// Builds the bar into an editor's record, whose fields carry the bar's names; the last button
// is the record's `save_apply`, the status bar its `indicator`.
template <class Ui>
void build_editor_bottom_bar(Ui& ui, Fl_Button* Ui::*save_apply, std::optional<fsw::LoopProgress> Ui::*indicator,
                             const EditorBottomBarLook& look) {
    const EditorBottomBar bar = editor_bottom_bar(look, ui.*indicator);
    ui.test_log = bar.test_log;
    ui.clear_log_button = bar.clear_log_button;
    ui.service_on_button = bar.service_on_button;
    ui.service_off_button = bar.service_off_button;
    ui.memory_check = bar.memory_check;
    ui.discard_button = bar.discard_button;
    ui.save_button = bar.save_button;
    ui.*save_apply = bar.save_apply_button;
}

}  // namespace orvane::build
