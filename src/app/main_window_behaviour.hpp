#pragma once
// What the main window does once built: the look from the configuration, the size remembered
// per screen, the clock, and the orderly end of the program when it closes.
#include "windows/main_window.hpp"

#include "vistra_richdisplay/rich_text.hpp"

#include <FL/Fl_Window.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvane {

// Default font and scheme of "config.yml". UI thread.
void apply_look_from_config();
// The toolkit's scheme name for "Base", "Plastic", "Gtk", "Gleam" or "Oxy"; "gtk+" otherwise.
const char* scheme_for(const std::optional<std::string>& name);

// The size stored for this very screen (work area, resolution), if any. UI thread.
void restore_window_geometry(Fl_Window& window);
void save_window_geometry(Fl_Window& window);

// Saves the main window's geometry at most once a second while its size keeps changing. The UI
// loop reports the size it sees on every pass.
class GeometrySaver {
public:
    explicit GeometrySaver(Fl_Window& window);
    ~GeometrySaver();
    void observe();  // UI thread

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Font, size and colour of the clock from the configuration. UI thread.
void apply_clock_font(const MainWindowUi& ui);

// Posts the local time to the UI at once and then once per new second, until the thread is
// stopped (destroying it stops and joins it). The second form reads its time from `clock_text`.
std::jthread clock_thread();
std::jthread clock_thread(std::function<std::string()> clock_text);

// The display of the active terminal tab; none without an open tab.
using ActiveDisplay = std::function<std::optional<vistra::RichText>()>;

// Opens (true) or closes when at its end (false) the reviewer of the active tab's display; true
// when it did. A failure to open is logged.
bool review_active_tab(const ActiveDisplay& active_display, bool open);

// The keys that reach the main window: PageUp and PageDown open and close the active tab's
// reviewer, plain typed text goes to the end of its command input; a closed reviewer gives the
// input the focus back. True when the event was used. UI thread.
bool on_main_window_event(const MainWindowUi& ui, const ActiveDisplay& active_display, int event);
void install_main_window_events(const MainWindowUi& ui, ActiveDisplay active_display);

// The main window's close first hides the secondary windows (chat windows), which gives the
// delay in seconds before every window is hidden, which ends the UI loop.
using HideSecondaryWindows = std::function<double()>;
void install_main_window_close(Fl_Window& window, HideSecondaryWindows hide_secondary);
void hide_all_windows();

}  // namespace orvane
