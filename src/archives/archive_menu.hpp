#pragma once
// The dialogue in front of the archive jobs: explanation, confirmation, the guard against open
// tabs, the status window and the choice of the archive file. UI thread.
#include "platform/result.hpp"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class Fl_Tabs;
class Fl_Window;

namespace orvane {

struct FileChoice {
    std::string title;
    bool save = false;                       // a save-file chooser; else an open-file one
    std::optional<std::string> preset_name;  // save choosers only
};

// The picked path, nothing when the choice was cancelled, or the chooser's failure.
using FileChooser = std::function<Result<std::optional<std::string>>(const FileChoice&)>;

// Empty restores the toolkit's native chooser (filter "*.zip", starting in Documents); tests
// answer for the user here.
void set_file_chooser(FileChooser chooser);

// "orvane_backup_" and the like, followed by local time and ".zip".
std::string default_archive_name(std::string_view prefix, std::time_t at);

void show_archive_explanation();
void confirm_backup(Fl_Window* main_window);
void confirm_restore(Fl_Window* main_window, Fl_Tabs* tab_strip);
void confirm_export(Fl_Window* main_window);
void confirm_import(Fl_Window* main_window, Fl_Tabs* tab_strip);
void on_import_confirmed(Fl_Tabs* tab_strip);

void choose_backup_target();
void choose_restore_source();
void choose_export_target();
void choose_import_source();

}  // namespace orvane
