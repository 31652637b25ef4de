#include "app/start.hpp"

#include "app/account_window.hpp"
#include "app/clean_version.hpp"
#include "app/main_window_behaviour.hpp"
#include "app/main_window_slot.hpp"
#include "app/menu.hpp"
#include "app/window_icon.hpp"
#include "remote_watch/watch_settings.hpp"
#include "remote_watch/watch_window.hpp"

#include "dov_azu_support/config.hpp"
#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "widgets/color_picker.hpp"
#include "platform/channels.hpp"
#include "platform/fonts.hpp"
#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Shared_Image.H>

#include <chrono>
#include <cstdio>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace orvane {

namespace {

// Every pass of the loop looks at the window's size.
void observe_geometry(void* saver) { static_cast<GeometrySaver*>(saver)->observe(); }

// Shown over the main window once the loop runs; it stays until closed, as nothing is saved.
void notice_read_only_database() {
    const auto* db = dov::db::db_pool();
    if (!db || !db->read_only()) return;
    dov::send_ui_message(dov::ui::ShowServiceNotice{dov::db::read_only_notice(*db), fsw::NoticeKind::Error});
}

}  // namespace

std::size_t close_tabs_and_drain(UiContext& context, dov::UiChannel& channel) {
    disconnect_watch_for_quit();
    close_all_terminal_tabs(context.open_tabs);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // An attempt to reach the watch server holds a worker until the quit has cut it off.
    while ((parked_coroutines() > 0 || watch_registering().load()) && std::chrono::steady_clock::now() < until) {
        while (channel.try_take()) {
        }
        Fl::wait(0.02);
    }
    const auto left = parked_coroutines();
    if (left > 0) log::get("orvane")->warn("退出时仍有 {} 个任务在等待", left);
    return left;
}

int run_main(Arguments arguments) {
    set_command_line(arguments);
    if (auto started = log::init_logger(log_dir(arguments)); !started) {
        std::fprintf(stderr, "无法启动日志：%s\n", started.error().message.c_str());
        return 1;
    }
    if (auto db = dov::db::init_database(data_dir(arguments)); !db) {
        SPDLOG_LOGGER_ERROR(log::get("orvane"), "初始化数据库连接时异常： {}", db.error().message);
        log::flush();
        return 1;
    }
    dov::UiChannel channel;
    dov::install_ui_channel(&channel);
    notice_read_only_database();

    Fl::lock();
    fl_register_images();
    setup_fonts();
    dov::set_config_dir(config_dir(arguments));
    apply_look_from_config();
    apply_watch_settings(load_watch_settings(config_dir(arguments)));
    dov::create_control_channel();
    dov::install_remote_flow_display();
    set_color_picked_sink([](std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        dov::send_ui_message(dov::ui::ColorPicked{(std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue});
    });

    UiContext context{build_main_window()};
    Fl_Double_Window& window = *context.main.main_window;
    restore_window_geometry(window);
    set_window_icon(window);
    publish_main_window(context.main);
    install_menu(context);
    apply_clock_font(context.main);
    context.main.tab_strip->clear_visible_focus();
    std::jthread clock = clock_thread();
    dov::spawn_load_global_vars();
    start_clean_version();
    open_account_window();
    install_main_window_close(window, [&context] { return for_each_editor_window(context); });
    context.active_display = active_display_of(context);
    install_main_window_events(context.main, context.active_display);

    GeometrySaver saver(window);
    Fl::add_check(observe_geometry, &saver);
    run_ui_loop(channel, [&](dov::UiMessage message) { return handle_ui_message(context, std::move(message)); });
    Fl::remove_check(observe_geometry, &saver);
    close_tabs_and_drain(context, channel);

    // Nothing of ours posts any more once the channel goes.
    clock.request_stop();
    clock.join();
    dov::install_ui_channel(nullptr);
    log::flush();
    return 0;
}

}  // namespace orvane
