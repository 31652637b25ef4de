#include "app/main_window_slot.hpp"

#include "dov_azu_support/config.hpp"

#include <mutex>

namespace orvane {

namespace {

std::mutex slot_mutex;
std::optional<MainWindowUi> slot;

}  // namespace

void publish_main_window(const MainWindowUi& ui) {
    {
        std::lock_guard lock(slot_mutex);
        slot = ui;
    }
    const dov::FontConfig fonts = dov::global_font_config();
    if (fonts.mp_font_name) dov::default_panel_font = dov::font_by_name_or(fonts.mp_font_name, 0);
    if (fonts.mp_font_size) dov::default_panel_size = *fonts.mp_font_size;
}

std::optional<MainWindowUi> main_window_slot() {
    std::lock_guard lock(slot_mutex);
    return slot;
}

}  // namespace orvane
