#pragma once
// "工具/截图": a PNG of the tab strip (tab headers and the active tab's text, without most of its
// command row) in the user's pictures folder.
#include "platform/result.hpp"
#include "windows/main_window.hpp"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane {

// "%Y%m_<profile made file-safe>_%H%M%S<milliseconds>.png"; no profile leaves its part empty.
std::string screenshot_file_name(const std::tm& local, int milliseconds, const std::optional<std::string>& profile);

// Draws the tab strip into a new PNG at `path` (sRGB); fails rather than replace a file there.
// UI thread.
Status save_tab_strip_png(Fl_Tabs& tab_strip, const std::filesystem::path& path);

// The pictures folder when the desktop names one other than the home folder; else a
// "screenshots" folder beside the data folder.
std::filesystem::path screenshot_folder(const std::filesystem::path& pictures, const std::filesystem::path& home,
                                        const std::filesystem::path& data);

// `name` in `folder`, or with "_1", "_2", ... before its extension while that file exists.
std::filesystem::path unused_screenshot_path(const std::filesystem::path& folder, const std::string& name);

// The menu's action: saves the shot named after the active tab's profile and shows it in a file
// chooser; only a folder that cannot be made is reported (a notice). UI thread.
void take_screenshot(const MainWindowUi& main, const std::optional<std::string>& profile);

}  // namespace orvane
