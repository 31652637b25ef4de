#include "app/menu.hpp"

#include "remote_watch/watch_window.hpp"

#include "app/account_window.hpp"
#include "archives/archive_menu.hpp"
#include "editors/global_var_editor.hpp"
#include "editors/timer_editor.hpp"
#include "app/font_settings.hpp"
#include "app/history_menu.hpp"
#include "app/screenshot.hpp"
#include "app/main_window_behaviour.hpp"
#include "platform/scheme.hpp"
#include "terminal/tab_tasks.hpp"
#include "widgets/tab_walkers.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/svg_image.hpp"

#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include <algorithm>
#include <array>
#include <functional>
#include <shared_mutex>
#include <string>

#include "app/ui_loop.hpp"  // last, with the small windows: they bring in X11 macros
#include "windows/small_windows.hpp"
#include <FL/fl_draw.H>

namespace orvane {

namespace {

constexpr const char* kMenuLog = "orvane::menu_bar";

void ask_and_quit() {
    // Only the middle answer quits; closing the question does nothing.
    if (fl_choice("是否退出?", "点错了", "不玩了", "再想想") == 1) hide_all_windows();
}

// A question mark in a round badge.
constexpr std::string_view kHelpIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 1024 1024">)"
    R"(<path fill="#0B72B6" fill-rule="evenodd" d="M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896z)"
    R"(M512 776a56 56 0 1 1 0-112a56 56 0 1 1 0 112zM568 600h-112v-40c0-72 44-104 84-132)"
    R"(c30-21 52-38 52-70c0-36-32-62-80-62s-78 26-84 70h-112c6-104 88-174 196-174s192 68 192 164)"
    R"(c0 76-48 110-92 140c-28 20-44 34-44 64z"/></svg>)";

Fl_Image* help_icon = nullptr;  // kept for the run
constexpr Fl_Labeltype kHelpLabel = FL_FREE_LABELTYPE;
constexpr int kIconGap = 2;

// The help entry keeps its text (the menu owns it) and draws the icon in front of it.
void measure_help_label(const Fl_Label* label, int& w, int& h) {
    fl_font(label->font, label->size);
    w = h = 0;
    fl_measure(label->value, w, h, 0);
    w += help_icon->w() + kIconGap;
    h = std::max(h, help_icon->h());
}

void draw_help_label(const Fl_Label* label, int x, int y, int w, int h, Fl_Align) {
    int total = 0, text_h = 0;
    measure_help_label(label, total, text_h);
    const int left = x + (w - total) / 2;
    help_icon->draw(left, y + (h - help_icon->h()) / 2);
    fl_color(label->color);
    fl_draw(label->value, left + help_icon->w() + kIconGap, y, w, h, FL_ALIGN_LEFT);
}

void add_help_button(Fl_Menu_Bar& menu_bar) {
    auto* item = const_cast<Fl_Menu_Item*>(menu_bar.find_item("帮助"));
    if (!item) return;
    if (!help_icon) {
        auto icon = SvgImage::from_text(kHelpIcon);
        if (!icon) return;
        (*icon)->resize(menu_bar.textsize(), menu_bar.textsize());
        help_icon = icon->release();
    }
    Fl::set_labeltype(kHelpLabel, draw_help_label, measure_help_label);
    item->labeltype(kHelpLabel);
}

struct Preset {
    int x, y, w, h;
};
constexpr std::array<Preset, 4> kPresets = {{{200, 200, 1200, 705}, {200, 50, 720, 1280},
                                              {200, 50, 540, 960}, {200, 50, 320, 480}}};

// The tab the strip shows; none without one.
TermTab* active_tab(UiContext& context) {
    if (!context.main.tab_strip) return nullptr;
    auto id = active_panel_widgets(*context.main.tab_strip, context.open_tabs,
                                   [](std::uint64_t tab_id, const TermTab&) { return tab_id; });
    return id ? &context.open_tabs.at(*id) : nullptr;
}

void open_active_trigger_editor(UiContext& context) {
    TermTab* tab = active_tab(context);
    if (!tab) return;
    TriggerEditorTab editor_tab{tab->tab_id, tab->account.id.value_or(0), tab->account.profile, tab->trigger_package,
                                [slot = tab->script_runner_status] {
                                    std::shared_lock lock(slot->mutex);
                                    return slot->value;
                                },
                                tab->closing};
    open_trigger_editor(editor_tab, context.trigger_editor_registry);
}

void open_active_timer_editor(UiContext& context) {
    if (!context.main.tab_strip) return;
    auto tab = active_panel_widgets(*context.main.tab_strip, context.open_tabs, timer_editor_tab);
    if (tab) open_timer_editor(*tab, *context.timer_editor_registry);
}

void show_active_chat_window(UiContext& context) {
    if (TermTab* tab = active_tab(context)) show_chat_window(*tab, tab->tab_id, context.chat_windows);
}

// The screenshot is named after the active account; a blank profile counts as none.
std::optional<std::string> active_profile(UiContext& context) {
    TermTab* tab = active_tab(context);
    if (!tab || !tab->account.profile || tab->account.profile->empty()) return std::nullopt;
    return tab->account.profile;
}

std::optional<HistoryTabSource> history_source(UiContext& context) {
    TermTab* tab = active_tab(context);
    if (!tab) return std::nullopt;
    std::optional<std::filesystem::path> file;
    {
        std::shared_lock lock(tab->history_file->mutex);
        if (tab->history_file->value) file = *tab->history_file->value;
    }
    return HistoryTabSource{tab->text_size, tab->ui.display.font_cell(), std::move(file), tab->account.profile};
}

// The dialog looks the tab up each time: the user may switch tabs while it is open.
void open_active_tab_fonts(UiContext& context) {
    auto active = [&context]() -> std::optional<FontTab> {
        TermTab* tab = active_tab(context);
        if (!tab) return std::nullopt;
        return FontTab{tab->tab_id, tab->ui.display, tab->ui.command_input, tab->font_config, tab->account.id};
    };
    auto apply = [&context](std::uint64_t tab_id, dov::FontConfig fonts) {
        auto found = context.open_tabs.find(tab_id);
        if (found == context.open_tabs.end()) return;
        dov::send_ui_message(dov::ui::ApplyTabFont{tab_id, std::move(fonts), found->second.telnet_sender});
    };
    open_font_settings(context.main, active, apply);
}

}  // namespace

void reconnect_active_tab(UiContext& context) {
    TermTab* tab = active_tab(context);
    if (!tab) return;
    std::optional<ConnectSignalQueue::Sender> sender;
    {
        std::shared_lock lock(tab->connect_signal_slot->mutex);
        sender = tab->connect_signal_slot->value;
    }
    if (sender) runtime().spawn(send_connect_signal_task(std::move(*sender), true));
}

void show_about() {
    AboutUi about = build_about_window();
    about.name_box->copy_label("Orvane 2.0.0");
    about.about_window->callback([](Fl_Widget* window, void*) { Fl::delete_widget(window); });
}

void apply_window_preset(Fl_Window& window, int preset) {
    const Preset& p = kPresets.at(static_cast<std::size_t>(preset));
    window.resize(p.x, p.y, p.w, p.h);
    Fl::redraw();
}

void on_menu_item(UiContext& context, std::string_view label) {
    const MainWindowUi& ui = context.main;
    using Action = std::function<void()>;
    const std::pair<std::string_view, Action> actions[] = {
        {"向导", [] { open_account_window(); }},
        {"退出", [] { ask_and_quit(); }},
        {"手机屏幕(720p)", [&] { apply_window_preset(*ui.main_window, 1); }},
        {"手机屏幕(960x540)", [&] { apply_window_preset(*ui.main_window, 2); }},
        {"手机屏幕(480x320)", [&] { apply_window_preset(*ui.main_window, 3); }},
        {"电脑桌面", [&] { apply_window_preset(*ui.main_window, 0); }},
        {"Gtk", [] { set_scheme(scheme_for("Gtk")); }},
        {"Plastic", [] { set_scheme(scheme_for("Plastic")); }},
        {"Gleam", [] { set_scheme(scheme_for("Gleam")); }},
        {"Oxy", [] { set_scheme(scheme_for("Oxy")); }},
        {"Base", [] { set_scheme(scheme_for("Base")); }},
        {"简要说明", [] {}},
        {"关于", [] { show_about(); }},
        {"截图", [&] { take_screenshot(ui, active_profile(context)); }},
        {"字体", [&] { open_active_tab_fonts(context); }},
        {"查看当前记录", [&] { open_history_viewer(history_source(context), true); }},
        {"查看历史记录", [&] { open_history_viewer(history_source(context), false); }},
        {"连接当前页签", [&] { reconnect_active_tab(context); }},
        {"聊天消息窗口", [&] { show_active_chat_window(context); }},
        {"触发器", [&] { open_active_trigger_editor(context); }},
        {"定时器", [&] { open_active_timer_editor(context); }},
        {"备份说明", [] { show_archive_explanation(); }},
        {"备份重要数据", [&] { confirm_backup(ui.main_window); }},
        {"恢复重要数据", [&] { confirm_restore(ui.main_window, ui.tab_strip); }},
        {"导出配置", [&] { confirm_export(ui.main_window); }},
        {"导入配置", [&] { confirm_import(ui.main_window, ui.tab_strip); }},
        {"全局变量", [] { open_global_var_editor(global_var_editor_registry()); }},
        {"连接码", [] { init_connection_code_window(); }},
    };
    for (const auto& [name, action] : actions) {
        if (name == label) {
            action();
            return;
        }
    }
    log::get(kMenuLog)->info("选择了尚未支持的菜单项：{}", label);
}

void install_menu(UiContext& context) {
    add_help_button(*context.main.menu_bar);
    context.main.menu_bar->callback(
        [](Fl_Widget* widget, void* data) {
            const Fl_Menu_Item* item = static_cast<Fl_Menu_Bar*>(widget)->mvalue();
            if (item && item->label()) on_menu_item(*static_cast<UiContext*>(data), item->label());
            Fl::redraw();
        },
        &context);
}

}  // namespace orvane
