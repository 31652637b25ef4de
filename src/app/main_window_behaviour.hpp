#pragma once
// What the main window does once built: the look from the configuration, the size remembered
// per screen, the clock, and the orderly end of the program when it closes.
#include "windows/main_window.hpp"

#include <FL/Fl_Window.H>

#include <memory>
#include <optional>
#include <string>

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

// Posts the local time to the UI once per new second, for the life of the process.
void start_clock_thread();

// The main window's close hides every window, which ends the UI loop.
void install_main_window_close(Fl_Window& window);
void hide_all_windows();

}  // namespace orvane
