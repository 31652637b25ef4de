#include "app/font_settings.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"
#include "platform/label_text.hpp"
#include "platform/work_area.hpp"
#include "widgets/notice.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace orvane {

namespace {

constexpr const char* kFontSettingsLog = "orvane::menu_bar";

std::optional<FontSettingsUi> font_settings_slot;
std::optional<PaletteUi> palette_slot;

// What the actions of one opening work with.
struct Opening {
    MainWindowUi main;
    ActiveFontTab active_tab;
    ApplyTabFonts apply;
    std::optional<std::string> clock_colour;  // as the opening found it
};
std::unique_ptr<Opening> opening;

std::optional<FontTab> active_tab() { return opening->active_tab ? opening->active_tab() : std::nullopt; }

void edit(const std::function<void(dov::FontConfig&)>& change) {
    dov::font_settings_config().write([&](dov::Config& edited) {
        if (edited.font_config) change(*edited.font_config);
    });
}

std::int32_t slider_value(Fl_Widget* slider) {
    const double value = static_cast<Fl_Valuator*>(slider)->value();
    if (!(value == value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// The font of the picked line (line i + 1 is font i) with its name; none without a pick.
std::optional<std::pair<int, std::string>> picked_font(Fl_Widget* browser) {
    const int line = static_cast<Fl_Hold_Browser*>(browser)->value();
    if (line < 1 || line > Fl::set_fonts(nullptr)) return std::nullopt;
    const char* name = Fl::get_font_name(static_cast<Fl_Font>(line - 1));
    if (!name) return std::nullopt;
    return std::pair(line - 1, std::string(name));
}

// Font 0, the face of every widget that names no font of its own, drawn as `font`.
void use_as_default_font(int font) {
    static const std::string original = Fl::get_font(FL_HELVETICA);
    if (font == FL_HELVETICA) Fl::set_font(FL_HELVETICA, original.c_str());
    else Fl::set_font(FL_HELVETICA, static_cast<Fl_Font>(font));
}

void broadcast_tab_font(std::uint64_t tab_id, int font, std::int32_t size) {
    const dov::TabFont tab_font{tab_id, static_cast<std::uint64_t>(font), size};
    if (!dov::send_control_message(dov::control::TabFontChanged{tab_font})) {
        log::get(kFontSettingsLog)->error("发送字体变更通知失败：{}", "没有接收者");
    }
}

void redraw_window_of(Fl_Widget* widget) {
    if (Fl_Window* window = widget->window()) window->redraw();
}

void on_main_panel_font_selected(Fl_Widget* list, void*) {
    const auto font = picked_font(list);
    if (!font) return;
    edit([&](dov::FontConfig& f) { f.mp_font_name = font->second; });
    if (auto tab = active_tab()) {
        tab->display.set_text_font(font->first);
        dov::default_panel_font = font->first;
        broadcast_tab_font(tab->id, font->first, dov::default_panel_size);
    }
}

void on_command_font_selected(Fl_Widget* list, void*) {
    const auto font = picked_font(list);
    if (!font) return;
    edit([&](dov::FontConfig& f) { f.cmd_font_name = font->second; });
    if (auto tab = active_tab(); tab && tab->command_input) {
        tab->command_input->textfont(static_cast<Fl_Font>(font->first));
        redraw_window_of(tab->command_input);
    }
}

void on_clock_font_selected(Fl_Widget* list, void*) {
    const auto font = picked_font(list);
    if (!font) return;
    opening->main.clock_box->labelfont(static_cast<Fl_Font>(font->first));
    redraw_window_of(opening->main.clock_box);
    edit([&](dov::FontConfig& f) { f.clock_font_name = font->second; });
}

void on_default_font_selected(Fl_Widget* list, void*) {
    const auto font = picked_font(list);
    if (!font) return;
    use_as_default_font(font->first);
    opening->main.main_window->redraw();
    edit([&](dov::FontConfig& f) { f.app_font_name = font->second; });
}

void on_main_panel_size_changed(Fl_Widget* slider, void*) {
    const std::int32_t size = slider_value(slider);
    edit([&](dov::FontConfig& f) { f.mp_font_size = size; });
    if (auto tab = active_tab()) {
        tab->display.set_text_size(size);
        broadcast_tab_font(tab->id, dov::default_panel_font, size);
    }
}

void on_command_size_changed(Fl_Widget* slider, void*) {
    const std::int32_t size = slider_value(slider);
    edit([&](dov::FontConfig& f) { f.cmd_font_size = size; });
    if (auto tab = active_tab(); tab && tab->command_input) {
        tab->command_input->textsize(size);
        redraw_window_of(tab->command_input);
    }
}

void on_clock_size_changed(Fl_Widget* slider, void*) {
    const std::int32_t size = slider_value(slider);
    opening->main.clock_box->labelsize(std::max(1, size));
    redraw_window_of(opening->main.clock_box);
    edit([&](dov::FontConfig& f) { f.clock_font_size = size; });
}

PaletteUi& palette_window() {
    if (!palette_slot) palette_slot = build_palette_window();
    return *palette_slot;
}

void on_command_colour_clicked(Fl_Widget*, void*) { show_in_work_area(*palette_window().palette_window); }

void on_clock_colour_clicked(Fl_Widget*, void*) {
    PaletteUi& ui = palette_window();
    const unsigned colour = dov::color_from_hex_or(opening->clock_colour, FL_SELECTION_COLOR);
    unsigned char r = 0, g = 0, b = 0;
    Fl::get_color(static_cast<Fl_Color>(colour), r, g, b);
    ui.palette_row.chooser->rgb(r / 255.0, g / 255.0, b / 255.0);
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    edit([&](dov::FontConfig& f) { f.clock_font_color = text; });
    show_in_work_area(*ui.palette_window);
}

void on_save_as_global(Fl_Widget*, void*) {
    font_settings_slot->font_window->hide();
    if (auto saved = dov::store_fonts_as_global(); !saved) fl_alert("%s", escape_label(saved.error().message).c_str());
}

void on_font_cancel(Fl_Widget*, void*) {
    font_settings_slot->font_window->hide();
    const dov::FontConfig fonts = dov::global_font_config();
    use_as_default_font(dov::font_by_name_or(fonts.app_font_name, 0));
    if (auto tab = active_tab()) {
        const int font = dov::font_by_name_or(fonts.mp_font_name, 4);
        tab->display.set_text_font(font);
        tab->display.set_text_size(fonts.mp_font_size.value_or(16));
        dov::default_panel_font = font;
        broadcast_tab_font(tab->id, font, dov::default_panel_size);
        if (tab->command_input) {
            tab->command_input->textsize(fonts.cmd_font_size.value_or(16));
            tab->command_input->textfont(static_cast<Fl_Font>(dov::font_by_name_or(fonts.cmd_font_name, 8)));
        }
    }
    Fl_Box& clock = *opening->main.clock_box;
    clock.labelfont(static_cast<Fl_Font>(dov::font_by_name_or(fonts.clock_font_name, 8)));
    clock.labelsize(std::max(1, fonts.clock_font_size.value_or(22)));
    clock.labelcolor(static_cast<Fl_Color>(dov::color_from_hex_or(fonts.clock_font_color, FL_SELECTION_COLOR)));
    Fl::redraw();
}

// Closing the dialog by its frame undoes what it showed, as "取消" does.
void on_font_window_close(Fl_Widget* window, void*) { on_font_cancel(window, nullptr); }

void on_font_confirm(Fl_Widget*, void*) {
    font_settings_slot->font_window->hide();
    if (!opening->main.tab_strip->value()) {
        show_notice("当前没有选定的配置文件", fsw::NoticeKind::Warning, font_settings_slot->font_window);
        return;
    }
    const auto tab = active_tab();
    if (!tab || !tab->account_id || !opening->apply) return;
    dov::FontConfig fonts = dov::font_settings_config().read(
        [](const dov::Config& edited) { return edited.font_config.value_or(dov::FontConfig{}); });
    fonts.id = *tab->account_id;
    opening->apply(tab->id, std::move(fonts));
}

void select_configured_lines(const FontSettingsUi& ui, const dov::FontConfig& fonts) {
    const int count = Fl::set_fonts(nullptr);
    const std::pair<const FontList*, const std::optional<std::string>*> lists[] = {
        {&ui.mp_font_list, &fonts.mp_font_name},
        {&ui.cmd_font_list, &fonts.cmd_font_name},
        {&ui.app_font_list, &fonts.app_font_name},
        {&ui.clock_font_list, &fonts.clock_font_name},
    };
    for (int font = 0; font < count; ++font) {
        const char* name = Fl::get_font_name(static_cast<Fl_Font>(font));
        for (const auto& [list, wanted] : lists) {
            if (name && *wanted && **wanted == name) list->browser->select(font + 1);
        }
    }
}

void bind_actions(FontSettingsUi& ui) {
    ui.mp_font_list.browser->callback(on_main_panel_font_selected);
    ui.cmd_font_list.browser->callback(on_command_font_selected);
    ui.clock_font_list.browser->callback(on_clock_font_selected);
    ui.app_font_list.browser->callback(on_default_font_selected);
    ui.mp_size_slider->callback(on_main_panel_size_changed);
    ui.cmd_size_slider->callback(on_command_size_changed);
    ui.clock_size_slider->callback(on_clock_size_changed);
    ui.cmd_color_button->callback(on_command_colour_clicked);
    ui.clock_color_button->callback(on_clock_colour_clicked);
    ui.save_global_button->callback(on_save_as_global);
    ui.cancel_button->callback(on_font_cancel);
    ui.confirm_button->callback(on_font_confirm);
    ui.font_window->callback(on_font_window_close);
}

}  // namespace

void open_font_settings(const MainWindowUi& main, ActiveFontTab active, ApplyTabFonts apply) {
    if (!font_settings_slot) font_settings_slot = build_font_settings_window();
    opening = std::make_unique<Opening>(Opening{main, std::move(active), std::move(apply), std::nullopt});

    dov::FontConfig fonts = dov::global_font_config();
    if (auto tab = active_tab(); tab && tab->fonts) {
        fonts.mp_font_name = tab->fonts->mp_font_name;
        fonts.cmd_font_name = tab->fonts->cmd_font_name;
        fonts.cmd_font_color = tab->fonts->cmd_font_color;
        fonts.cmd_bg_color = tab->fonts->cmd_bg_color;
        fonts.mp_font_size = tab->fonts->mp_font_size;
        fonts.cmd_font_size = tab->fonts->cmd_font_size;
    }
    opening->clock_colour = fonts.clock_font_color;
    select_configured_lines(*font_settings_slot, fonts);
    dov::font_settings_config().write([&](dov::Config& edited) { edited.font_config = fonts; });
    font_settings_slot->mp_size_slider->value(fonts.mp_font_size.value_or(16));
    font_settings_slot->cmd_size_slider->value(fonts.cmd_font_size.value_or(16));
    font_settings_slot->clock_size_slider->value(fonts.clock_font_size.value_or(22));
    bind_actions(*font_settings_slot);
    show_in_work_area(*font_settings_slot->font_window);
}

std::optional<FontSettingsUi> font_settings_window() { return font_settings_slot; }

}  // namespace orvane
