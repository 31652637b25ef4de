#include "terminal/term_tab.hpp"

#include "app/folders.hpp"
#include "custom_widgets/term_search.hpp"
#include "terminal/display_actions.hpp"
#include "terminal/mxp_image_request.hpp"
#include "terminal/tab_controls.hpp"
#include "terminal/tab_font.hpp"
#include "terminal/tab_input.hpp"
#include "terminal/tab_tasks.hpp"
#include "terminal/term_tab_labels.hpp"

#include "dov_azu_support/data_parsers/incoming_data_logger.hpp"
#include "dov_azu_support/server_template.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/label_text.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"

#include <FL/Fl.H>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <shared_mutex>

namespace orvane {

namespace {

constexpr vistra::Color output_grey = 0xC0C0C000;
constexpr vistra::Color output_background = 0x1C1C1C00;
constexpr Fl_Font tab_default_command_font = 8;
constexpr int tab_default_font_size = 16;
constexpr int header_band = 25;

auto& tab_log() { return *log::get("orvane::terminal"); }

bool blank(const std::optional<std::string>& text) {
    return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c); });
}

// The first "|"-separated name the toolkit lists exactly (style mark included), else font 0.
Fl_Font listed_font(const std::string& names) {
    const int count = Fl::set_fonts("*");
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = names.find('|', start);
        const std::string piece = names.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        for (int i = 0; i < count; ++i) {
            if (const char* name = Fl::get_font(i); name && piece == name) return i;
        }
        if (bar == std::string::npos) return 0;
        start = bar + 1;
    }
}

Fl_Font display_font(const dov::db::AccountInfoEntity& account, const dov::FontConfig& config) {
    if (account.default_font) return listed_font(*account.default_font);
    return dov::font_by_name_or(config.mp_font_name, 0);
}

void style_inputs(const TermTabUi& ui, const dov::FontConfig& config) {
    const Fl_Font font = dov::font_by_name_or(config.cmd_font_name, tab_default_command_font);
    const int size = config.cmd_font_size.value_or(tab_default_font_size);
    for (HandledInput* input : {ui.command_input, ui.search_input}) {
        input->textfont(font);
        input->textsize(size);
    }
}

void style_display(vistra::RichText& display, const dov::db::AccountInfoEntity& account,
                   const dov::FontConfig& config) {
    display.set_text_font(display_font(account, config));
    display.set_text_size(config.mp_font_size.value_or(tab_default_font_size));
    display.set_text_color(output_grey);
    display.set_background_color(output_background);
    display.container()->labelcolor(output_background);
    display.container()->color(output_background);
    if (account.cache_size) display.set_cache_size(*account.cache_size);
    // The server's lines come cut anywhere by the network: the cache keeps as much however they came.
    display.set_join_lines(true);
}

std::string server_key_of(const std::string& address, std::uint16_t port) {
    auto table = dov::server_template_table();
    std::shared_lock lock(table->lock);
    std::string key;
    for (const auto& [name, server] : table->templates) {
        if (server.address == address && server.port == port) key = name;
    }
    return key;
}

void run_widget_action(Fl_Widget*, void* data) {
    auto& action = *static_cast<std::function<void()>*>(data);
    action();
}

// The profile, or "address:port" for an account without one.
std::string tab_profile(const dov::db::AccountInfoEntity& account) {
    if (!blank(account.profile)) return *account.profile;
    if (!account.server_address || !account.server_port) return "";
    return fmt::format("{}:{}", *account.server_address, *account.server_port);
}

TabConnectInfo connect_info(const dov::db::AccountInfoEntity& account) {
    return TabConnectInfo{
        .server_address = *account.server_address,
        .server_port = *account.server_port,
        .username = account.username.value_or(""),
        .uname_prompt = account.uname_prompt.value_or(""),
        .pass_prompt = account.pass_prompt.value_or(""),
        .login_suc_prompt = account.login_suc_prompt.value_or(""),
        .toggle_timers = std::make_shared<std::atomic<std::uint8_t>>(account.toggle_timers.value_or(0)),
        .triggers_on_connect = account.toggle_triggers.value_or(0) != 0,
    };
}

void start_connection(TermTab& tab, const WatchPeriods& periods) {
    const auto& account = tab.account;
    auto tasks = std::make_shared<TabTasks>();
    tasks->profile = tab_profile(account);
    tab_log().debug("页签 {} 开始连接", tab.tab_id);
    tasks->server_key = tab.server_key;
    tasks->adapt_server = fmt::format("{}:{}", *account.server_address, *account.server_port);
    tasks->history_dir = history_dir();
    tasks->anchor = tab.ui.display.container();
    tasks->connect_signal_slot = tab.connect_signal_slot;
    tasks->closing = tab.closing;
    tasks->connected = tab.connected;
    tasks->info = connect_info(account);
    tasks->telnet_sender = tab.telnet_sender;
    tasks->runner = tab.script_runner_status;
    tasks->echo = tab.echo;
    tasks->http_client = tab.http_client;
    tasks->font_cell = tab.ui.display.font_cell();
    tasks->text_size = tab.text_size;
    tasks->history_file = tab.history_file;
    tasks->chat_window_open = tab.chat_window_open;
    tasks->notifier_slot = tab.notifier_slot;
    tasks->trigger_package = tab.trigger_package;
    tasks->negotiation = tab.negotiation;
    tasks->account_id = account.id.value_or(0);
    tasks->tab_id = tab.tab_id;
    tasks->ordinal = tab.ordinal;
    tasks->watch_periods = periods;
    auto runner = dov::start_script_runner(tasks->account_id, tab.tab_id, tab.telnet_sender, tab.trigger_package,
                                           dov::make_flag(tasks->info.triggers_on_connect), tab.echo);
    {
        std::unique_lock lock(tab.script_runner_status->mutex);
        tab.script_runner_status->value = std::move(runner);
    }
    runtime().spawn(connect_task(std::move(tasks)));
}

void update_window(TermTab& tab) {
    auto [columns, rows] = tab.ui.display.grid_size();
    tab.negotiation->set_window(static_cast<std::uint16_t>(std::max(columns, 0)),
                                static_cast<std::uint16_t>(std::max(rows, 0)));
}

// One handler for every notice of the display: links, size changes and the image menu.
void set_display_notifier(TermTab& tab) {
    tab.tab_resize_debounce = make_tab_resize_debounce(tab.negotiation, tab.telnet_sender);
    DisplayActionTarget target{
        .telnet_sender = tab.telnet_sender,
        .report_size = [negotiation = tab.negotiation,
                        watch = tab.tab_resize_debounce](const vistra::notice::Resized& resized, telnet::TelnetSender) {
            on_display_resized(resized, negotiation, *watch);
        },
        .image_target = dov::ImageTarget{dov::history_label(tab_profile(tab.account), tab.ordinal), history_dir()},
        .tab_id = tab.tab_id,
        .http_client = tab.http_client,
        .image_sink = post_image_outcome,
    };
    tab.ui.display.set_notifier(
        [target = std::move(target)](const vistra::DisplayNotice& notice) { on_display_action(target, notice); });
}

// Instant keys queue behind the typed lines, on the connection's current sender.
void send_instant_key(const std::optional<TabInputQueue::Sender>& input, const dov::SharedCommandSender& slot,
                      std::uint64_t tab_id, telnet::Bytes bytes) {
    telnet::TelnetSender sender = [&] {
        std::shared_lock lock(slot->mutex);
        return slot->sender;
    }();
    queue_tab_input(input, TabInput{.lines = {std::string(bytes.begin(), bytes.end())}, .sender = std::move(sender)},
                    tab_id);
}

void bind_widget_action(TermTab& tab, Fl_Widget& widget, std::function<void()> action) {
    auto shared = std::make_shared<std::function<void()>>(std::move(action));
    widget.callback(run_widget_action, shared.get());
    tab.widget_actions.push_back(std::move(shared));
}

void install_tab_controls(TermTab& tab) {
    TermTabUi& ui = tab.ui;
    bind_widget_action(tab, *ui.stop_button, [button = ui.stop_button, id = tab.tab_id] { on_stop_toggled(*button, id); });
    bind_widget_action(tab, *ui.instant_check,
                       [check = ui.instant_check, instant = tab.instant, input = ui.command_input, body = ui.tab_group] {
                           on_instant_toggled(*check, *instant, *input, *body);
                       });
    bind_widget_action(tab, *ui.echo_check, [check = ui.echo_check, echo = tab.echo] { on_flag_toggled(*check, *echo); });
    bind_widget_action(tab, *ui.chat_check,
                       [check = ui.chat_check, keep = tab.chat_keep] { on_flag_toggled(*check, *keep); });
    install_tab_body_keys(
        *ui.tab_group,
        TabKeys{.instant = tab.instant,
                .command_input = ui.command_input,
                .display = ui.display,
                .send = [input = tab.input, slot = tab.telnet_sender, id = tab.tab_id](telnet::Bytes bytes) {
                    send_instant_key(input, slot, id, std::move(bytes));
                }});
}

}  // namespace

void on_tab_closed(const dov::SharedFlag& closing, const std::shared_ptr<NotifierSlot>& notifier_slot,
                   std::uint64_t tab_id) {
    closing->store(true);
    std::optional<telnet::StopQueue::Sender> stop;
    {
        std::lock_guard lock(notifier_slot->mutex);
        stop = notifier_slot->value;
    }
    // A full stop queue already holds a stop.
    if (stop) (void)stop->try_send(std::monostate{});
    dov::send_ui_message(dov::ui::CloseTab{tab_id});
    // Nobody listens while remote watch is off.
    (void)dov::send_control_message(
        dov::control::RemoteData{dov::remote::DelTab{dov::RemoteTabData{std::to_string(tab_id), ""}}});
}

void remove_terminal_tab(TabMap& tabs, std::uint64_t tab_id) {
    auto found = tabs.find(tab_id);
    if (found == tabs.end()) return;
    TermTab& tab = found->second;
    tab.closing->store(true);
    {
        // The connect task ends once nobody can ask it for another attempt.
        std::unique_lock lock(tab.connect_signal_slot->mutex);
        tab.connect_signal_slot->value.reset();
    }
    dov::send_control_message(dov::control::QuitScriptRunner{tab_id});
    if (Fl_Group* strip = tab.ui.tab_group->parent()) {
        strip->remove(tab.ui.tab_group);
        strip->redraw();
    }
    Fl::delete_widget(tab.ui.tab_group);
    tabs.erase(found);
}

void close_all_terminal_tabs(TabMap& tabs) {
    while (!tabs.empty()) {
        const TermTab& tab = tabs.begin()->second;
        on_tab_closed(tab.closing, tab.notifier_slot, tab.tab_id);
        remove_terminal_tab(tabs, tab.tab_id);
    }
}

void open_terminal_tab(const dov::db::AccountInfoEntity& account, TabMap& tabs, dov::db::VersionPackage package,
                       const MainWindowUi* main, const WatchPeriods& periods) {
    int x = 0, y = 0, w = 0, h = 0;
    if (main && main->tab_strip) {
        x = main->tab_strip->x();
        y = main->tab_strip->y();
        w = main->tab_strip->w();
        h = main->tab_strip->h();
    }
    const std::string label_source = blank(account.profile) ? "" : *account.profile;
    const std::string label = fit_tab_label(label_source, 20);

    if (main && main->tab_strip) main->tab_strip->begin();
    TermTab tab{.ui = build_term_tab_widgets(x, y, w, h - header_band, std::nullopt)};
    if (main && main->tab_strip) main->tab_strip->end();
    Fl_Group::current(nullptr);

    tab.account = account;
    tab.notifier_slot = std::make_shared<NotifierSlot>();
    tab.closing = dov::make_flag(false);
    tab.connected = dov::make_flag(false);
    tab.telnet_sender = std::make_shared<dov::CommandSenderSlot>(dov::prepare_runner_handles().command_sender->sender);
    tab.echo = dov::make_flag(false);
    tab.trigger_package = std::make_shared<dov::PackageTree>();
    tab.script_runner_status = std::shared_ptr<RunnerSlot>(new RunnerSlot{{}, dov::prepare_runner_handles()});
    tab.connect_signal_slot = std::make_shared<ConnectSignalSlot>();
    const dov::FontConfig config = dov::global_font_config();
    tab.text_size = std::make_shared<std::atomic<std::int32_t>>(config.mp_font_size.value_or(tab_default_font_size));
    tab.history_file = std::make_shared<HistoryFileSlot>();
    tab.chat_window_open = dov::make_flag(false);
    tab.chat_keep = dov::make_flag(false);
    tab.instant = dov::make_flag(false);
    tab.http_client = std::make_shared<const dov::ImageHttpClient>();
    tab.negotiation = std::make_shared<telnet::NegotiatedOptions>();
    tab.tab_id = next_id();
    tab.ordinal = tab_ordinal(label_source);

    TermTabUi& ui = tab.ui;
    ui.tab_group->copy_label(escape_label(label).c_str());
    ui.tab_column->gap(0);
    ui.tab_column->margin(0);
    ui.tab_column->layout();
    ui.input_row->gap(0);
    style_inputs(ui, config);
    tab.command = new_term_cmd(*ui.command_input);
    set_ui_sender(*tab.command, dov::send_ui_message);
    if (main && main->menu_bar) pass_menu_shortcuts(*ui.command_input, *main->menu_bar);
    tab.command->keep_line = [negotiation = tab.negotiation] { return !negotiation->server_echo.load(); };
    install_term_search(TermSearch{.field = ui.search_input, .display = ui.display});
    ui.input_row->layout();
    style_display(ui.display, account, config);
    update_window(tab);
    if (account.id) runtime().spawn(load_tab_font_task(tab.telnet_sender, *account.id, tab.tab_id));
    set_display_notifier(tab);

    ui.tab_group->when(WHEN_CLOSED);
    auto closer = std::make_shared<std::function<void()>>(
        [closing = tab.closing, slot = tab.notifier_slot, id = tab.tab_id] { on_tab_closed(closing, slot, id); });
    tab.close_action = closer;
    ui.tab_group->callback(run_widget_action, closer.get());
    for (Fl_Check_Button* check : {ui.instant_check, ui.echo_check, ui.chat_check}) check->clear_visible_focus();

    auto [input_tx, input_rx] = TabInputQueue::make(tab_input_capacity);
    tab.input = std::move(input_tx);
    runtime().spawn(tab_input_task(std::move(input_rx), tab.tab_id));
    install_tab_controls(tab);

    if (main && main->tab_strip) {
        main->tab_strip->value(ui.tab_group);
        main->main_window->redraw();
    }
    if (!ui.command_input->take_focus()) tab_log().error("命令行获取焦点失败: {}", "控件未接受焦点");
    broadcast_remote_data(dov::remote::AddTab{dov::RemoteTabData{std::to_string(tab.tab_id), label_source}});

    for (auto& set : package.trigger_sets) {
        for (auto& trigger : set.triggers) trigger.changed = true;
    }
    {
        std::unique_lock lock(tab.trigger_package->mutex);
        tab.trigger_package->package = std::move(package);
    }
    dov::send_ui_message(dov::ui::DisplayItems{{vistra::data_packet(vistra::new_text_item(""))}, tab.tab_id});

    if (account.server_address && account.server_port) {
        tab.server_key = server_key_of(*account.server_address, *account.server_port);
        start_connection(tab, periods);
    }
    const std::uint64_t id = tab.tab_id;
    tabs.insert_or_assign(id, std::move(tab));
}

}  // namespace orvane
