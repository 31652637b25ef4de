#pragma once
// The main window's record for the parts that are not handed it (the terminal tab, the archive
// status window). Start-up publishes it once the window is built.
#include "windows/main_window.hpp"

#include <optional>

namespace orvane {

// Keeps a copy of the record and takes the main panel's font and size for new tabs from the
// configuration. UI thread.
void publish_main_window(const MainWindowUi& ui);

// The published record; none before start-up published it. Any thread.
std::optional<MainWindowUi> main_window_slot();

}  // namespace orvane
