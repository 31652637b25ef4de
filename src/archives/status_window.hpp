#pragma once
// The archive jobs' status window: a rounded panel inside the main window with one large text.
#include <FL/Enumerations.H>

#include <optional>
#include <string>

class Fl_Box;
class Fl_Double_Window;

namespace orvane {

struct MigrateStatusWindow {
    Fl_Double_Window* window = nullptr;  // none when no main window was there at first use
    Fl_Box* label = nullptr;
};

// Builds and shows the panel, centred in the published main window. UI thread.
MigrateStatusWindow build_migrate_status_window();

// The panel of the run, built on first use. UI thread.
const MigrateStatusWindow& migrate_status_window();

// Sets the colour when one is given (it stays for later texts), the text, and shows the panel.
void show_migrate_status(const std::string& text, std::optional<Fl_Color> colour);
void hide_migrate_status();

}  // namespace orvane
