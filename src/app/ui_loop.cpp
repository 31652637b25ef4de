#include "platform/overloaded.hpp"

#include "app/account_window.hpp"
#include "archives/status_window.hpp"
#include "editors/global_var_editor.hpp"
#include "editors/timer_versions.hpp"
#include "remote_watch/watch_window.hpp"
#include "terminal/tab_font.hpp"
#include "widgets/tab_walkers.hpp"
#include "terminal/tab_input.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/config.hpp"
#include "dov_azu_support/remote_types.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"
#include "platform/label_text.hpp"

#include <cstdio>
#include <type_traits>

#include "app/ui_loop.hpp"  // last, like the text display: they bring in X11 macros
#include "terminal/tab_output.hpp"
#include <FL/Fl_Text_Display.H>
#include "windows/small_windows.hpp"

namespace orvane {

namespace {

// The clock shows the picked colour and the font settings' working copy keeps it.
void apply_clock_colour(Fl_Box& clock_box, std::uint32_t rgb) {
    clock_box.labelcolor(static_cast<Fl_Color>(rgb << 8));
    clock_box.redraw_label();
    dov::font_settings_config().write([&](dov::Config& edited) {
        if (edited.font_config) edited.font_config->clock_font_color = dov::color_to_hex(rgb);
    });
}

void show_in_test_log(Fl_Text_Display& log, const std::string& text) {
    log.insert(text.c_str());
    log.show_insert_position();
}

// The message's tab, or nothing when it has gone.
TermTab* find_tab(UiContext& context, std::uint64_t tab_id) {
    auto found = context.open_tabs.find(tab_id);
    return found == context.open_tabs.end() ? nullptr : &found->second;
}

// Built-in command output shows on the watcher's screen too.
void mirror_command_output(std::uint64_t tab_id, const std::vector<vistra::DisplayPacket>& packets) {
    if (!dov::watch_connected()) return;
    auto visible = dov::items_to_html_data(packets, tab_id);
    if (visible) (void)dov::send_control_message(dov::control::RemoteData{std::move(*visible)});
}

void patch_tab_item(UiContext& context, std::uint64_t tab_id, const vistra::ItemPatch& patch) {
    if (TermTab* tab = find_tab(context, tab_id)) tab->ui.display.patch_item_by_id(patch);
}

}  // namespace

ActiveDisplay active_display_of(UiContext& context) {
    return [&context]() -> std::optional<vistra::RichText> {
        if (!context.main.tab_strip) return std::nullopt;
        auto found = active_tab_display(*context.main.tab_strip, context.open_tabs);
        if (!found) return std::nullopt;
        return found->second;
    };
}

double for_each_editor_window(UiContext& context) {
    double delay = 0;
    const auto hide = [&delay](Fl_Window* window) {
        if (window) window->hide();
        delay += 0.1;
    };
    for (auto& [id, editor] : *context.timer_editor_registry) {
        hide(*editor->state.ui_slot ? (*editor->state.ui_slot)->window : nullptr);
    }
    for (auto& [id, editor] : context.trigger_editor_registry) hide(editor.ui->window);
    if (ConnectionCodeState* watch = connection_code_state()) hide(watch->ui.window);
    for (auto& [id, chat] : context.chat_windows) hide(chat.message_window);
    if (const auto& globals = global_var_editor_registry()) hide(globals->ui().globals_window);
    return delay;
}

UiLoop handle_ui_message(UiContext& context, dov::UiMessage message) {
    namespace ui = dov::ui;
    return std::visit(
        Overloaded{
            [&](ui::UpdateClock& m) {
                context.main.clock_box->copy_label(m.text.c_str());
                return UiLoop::keep_going;
            },
            [&](ui::ColorPicked& m) {
                apply_clock_colour(*context.main.clock_box, m.rgb);
                return UiLoop::keep_going;
            },
            [&](ui::ShowNotice& m) {
                show_notice(m.text, m.kind, m.anchor);
                return UiLoop::keep_going;
            },
            [&](ui::EditorTestLog& m) {
                show_in_test_log(*m.log, m.text);
                return UiLoop::keep_going;
            },
            [&](ui::ShowServiceNotice& m) {
                show_notice(m.text, m.kind, context.main.main_window);
                return UiLoop::keep_going;
            },
            [&](ui::ShowAccountList& m) {
                AccountWindowState state = show_account_window();
                if (!m.accounts) {
                    reset_account_list(state);
                } else {
                    show_account_in_form(state, m.accounts);
                    set_accounts(state.ui.account_table, std::move(*m.accounts));
                }
                return UiLoop::keep_going;
            },
            [&](ui::OpenTerminalTab& m) {
                AccountWindowState state = show_account_window();
                if (state.ui.close_on_login_check->value()) state.ui.account_window->hide();
                open_terminal_tab(m.account, context.open_tabs, std::move(m.package), &context.main);
                return UiLoop::keep_going;
            },
            [&](ui::DisplayItems& m) {
                show_tab_output(std::move(m), context.open_tabs, context.chat_windows);
                return UiLoop::keep_going;
            },
            [&](ui::DisplayCommandOutput& m) {
                mirror_command_output(m.tab_id, m.packets);
                show_tab_output(ui::DisplayItems{.packets = std::move(m.packets), .tab_id = m.tab_id,
                                                 .follows_batch = m.follows_batch,
                                                 .follows_prompt = m.follows_prompt},
                                context.open_tabs, context.chat_windows);
                return UiLoop::keep_going;
            },
            [&](ui::BindCommandSender& m) {
                if (TermTab* tab = find_tab(context, m.tab_id)) bind_command_sender(*tab, m.echo, std::move(m.sender));
                return UiLoop::keep_going;
            },
            [&](ui::CloseTab& m) {
                remove_terminal_tab(context.open_tabs, m.tab_id);
                on_timer_editor_tab_closed(*context.timer_editor_registry, m.tab_id);
                on_trigger_editor_tab_closed(context.trigger_editor_registry, m.tab_id);
                return UiLoop::keep_going;
            },
            [&](ui::MxpImageLoaded& m) {
                patch_tab_item(context, m.tab_id, m.patch);
                return UiLoop::keep_going;
            },
            [&](ui::ApplyTabFont& m) {
                if (TermTab* tab = find_tab(context, m.tab_id)) apply_tab_font(*tab, std::move(m.config), m.sender);
                return UiLoop::keep_going;
            },
            [&](ui::MxpImageFailed& m) {
                patch_tab_item(context, m.tab_id, m.patch);
                return UiLoop::keep_going;
            },
            [&](ui::TriggerServiceState& m) {
                show_trigger_service_state(m.key, context.trigger_editor_registry, m.running);
                return UiLoop::keep_going;
            },
            [&](ui::ShowVersionList& m) {
                fill_version_choice(show_account_window(), m.versions);
                return UiLoop::keep_going;
            },
            [&](ui::RefreshTimerEditor& m) {
                refresh_timer_editor(*context.timer_editor_registry, m.key, std::move(m.package));
                return UiLoop::keep_going;
            },
            [&](ui::TimerRunStateChanged& m) {
                refresh_timer_state_icons(*context.timer_editor_registry, m.key);
                return UiLoop::keep_going;
            },
            [&](ui::TimerServiceState& m) {
                show_timer_service_state(*context.timer_editor_registry, m.key, m.running);
                return UiLoop::keep_going;
            },
            [&](ui::OpenReviewer& m) {
                review_active_tab(context.active_display, m.open);
                return UiLoop::keep_going;
            },
            [&](ui::MigrateProgress& m) {
                context.main.progress_label->copy_label(escape_label(m.text).c_str());
                return UiLoop::keep_going;
            },
            [&](ui::MigrateStatus& m) {
                show_migrate_status(m.text, m.colour ? std::optional<Fl_Color>(static_cast<Fl_Color>(*m.colour)) : std::nullopt);
                return UiLoop::keep_going;
            },
            [&](ui::HideMigrateStatus&) {
                hide_migrate_status();
                return UiLoop::keep_going;
            },
            [&](ui::ReconnectWatch&) {
                if (const auto* state = connection_code_state()) handle_watch_connection_lost(*state);
                return UiLoop::keep_going;
            },
            [&](ui::ShowConnectionQrCode&) {
                std::puts("收到显示二维码请求");
                if (const auto* state = connection_code_state()) show_connection_qr_code(*state);
                return UiLoop::keep_going;
            },
            [&](ui::SendTabListToWatcher&) {
                send_remote_data_text(context.open_tabs);
                return UiLoop::keep_going;
            },
            [&](ui::QuitForRestore&) {
                log::get("orvane")->info("因恢复数据而退出主进程");
                return UiLoop::stop;
            },
            // Tabs, editors, remote watch and archive jobs are not there yet: nothing listens.
            [&](auto& m) {
                log::get("orvane")->debug("界面消息 {} 暂无处理者", std::decay_t<decltype(m)>::code);
                return UiLoop::keep_going;
            },
        },
        message);
}

}  // namespace orvane
