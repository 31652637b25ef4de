#pragma once
// The font settings dialog: main panel, command line, clock and default font, each applied at
// once and kept in a working copy that "存为全局" saves, "确认" gives the active tab's account and
// "取消" drops.
#include "windows/font_settings.hpp"
#include "windows/main_window.hpp"

#include "dov_azu_support/config.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include <FL/Fl_Input.H>

#include <cstdint>
#include <functional>
#include <optional>

namespace orvane {

// The active terminal tab as the dialog sees it.
struct FontTab {
    std::uint64_t id = 0;
    vistra::RichText display;
    Fl_Input* command_input = nullptr;
    std::optional<dov::FontConfig> fonts;  // the settings last applied to the tab
    std::optional<std::int64_t> account_id;
};
using ActiveFontTab = std::function<std::optional<FontTab>()>;
// Hands confirmed settings (their id the account's) to the tab.
using ApplyTabFonts = std::function<void(std::uint64_t tab_id, dov::FontConfig fonts)>;

// Shows the dialog, built on first use, with the configuration's settings (the active tab's for
// the main panel and the command line). UI thread.
void open_font_settings(const MainWindowUi& main, ActiveFontTab active_tab, ApplyTabFonts apply);

// The dialog once opened; none before.
std::optional<FontSettingsUi> font_settings_window();

}  // namespace orvane
