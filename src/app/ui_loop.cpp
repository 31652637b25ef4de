#include "platform/overloaded.hpp"

#include "app/account_window.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/config.hpp"
#include "platform/log.hpp"

#include <cstdio>
#include <type_traits>

#include "app/ui_loop.hpp"  // last, like the text display: they bring in X11 macros
#include <FL/Fl_Text_Display.H>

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

}  // namespace

void open_terminal_tab(const dov::db::AccountInfoEntity& account, const dov::db::VersionPackage&,
                       Fl_Widget* anchor) {
    log::get("orvane")->info("终端页签尚未提供，未能打开 {}", account.profile.value_or(""));
    show_notice("终端页签尚未提供，暂时无法打开连接。", fsw::NoticeKind::Warning, anchor);
}

double hide_chat_windows(ChatWindowMap& chat_windows) {
    double delay = 0;
    for (auto& [id, chat] : chat_windows) {
        chat.message_window->hide();
        delay += 0.1;
    }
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
                note_opened_account(state, m.account);
                if (state.ui.close_on_login_check->value()) state.ui.account_window->hide();
                open_terminal_tab(m.account, m.package, context.main.main_window);
                return UiLoop::keep_going;
            },
            [&](ui::ShowVersionList& m) {
                fill_version_choice(show_account_window(), m.versions);
                return UiLoop::keep_going;
            },
            [&](ui::OpenReviewer& m) {
                review_active_tab(context.active_display, m.open);
                return UiLoop::keep_going;
            },
            [&](ui::MigrateProgress& m) {
                context.main.help_button->copy_label(m.text.c_str());
                return UiLoop::keep_going;
            },
            [&](ui::ShowConnectionQrCode&) {
                // The connection-code window does not exist before remote watch is set up.
                std::puts("收到显示二维码请求");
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
