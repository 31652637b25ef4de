#include "terminal/tab_tasks.hpp"

#include "widgets/account_password.hpp"
#include "widgets/confirm.hpp"

#include "dov_azu_support/alias_table.hpp"
#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <chrono>
#include <mutex>

namespace orvane {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t connect_timeout_seconds = 30;
// Each text is one read of the connection, at most 128 KiB: at most 1 MiB waits here.
constexpr std::size_t text_queue_capacity = 8;
constexpr std::size_t outgoing_capacity = 64;

auto& term_log() { return *log::get("orvane::terminal"); }

boost::asio::awaitable<void> queue_text(telnet::TerminalQueue::Sender& texts, std::string text) {
    auto sent = co_await texts.async_send(std::optional<std::string>(std::move(text)));
    if (!sent) SPDLOG_LOGGER_ERROR(&term_log(), "发送数据失败：{}", sent.error().message);
}

// The command sender of the attempt goes wherever the tab's commands leave from: the tab's slot
// (which the script runner shares) and, through the UI loop, the command input.
void hand_out_sender(const TabTasks& tab, const telnet::TelnetSender& sender) {
    {
        std::unique_lock lock(tab.telnet_sender->mutex);
        tab.telnet_sender->sender = sender;
    }
    dov::send_ui_message(dov::ui::BindCommandSender{tab.tab_id, tab.echo, sender});
}

// What the compile needs of the tab's runner, taken under the slot's lock so that the compile
// itself holds none: the receive task's hand-offs go on meanwhile.
dov::ScriptRunner compile_handles(const TabTasks& tab) {
    std::shared_lock lock(tab.runner->mutex);
    const auto& runner = tab.runner->value;
    auto handles = dov::prepare_runner_handles();
    handles.package = runner.package;
    handles.trigger_package = runner.trigger_package;
    return handles;
}

// The compile's line, "编译表达式..." and its outcome, once the compile is through.
using CompileLine = telnet::TerminalQueue;

boost::asio::awaitable<void> compile_triggers(dov::ScriptRunner handles, CompileLine::Sender line) {
    // Captures by reference only: g++ 12 destroys the callable's copy in the awaited call twice.
    auto compile = [&handles] {
        const auto started = std::chrono::steady_clock::now();
        const std::int32_t errors = dov::compile_trigger_package(handles);
        dov::release_matching(handles);
        return std::pair(errors, std::chrono::steady_clock::now() - started);
    };
    const auto [errors, elapsed] = co_await runtime().blocking(compile);
    (void)co_await line.async_send(std::optional<std::string>("编译表达式..." + compile_result_text(errors, elapsed)));
}

// Beside the connection, not before it: the first lines show at once, and the trigger workers
// keep what arrives until the compile ends, then match it in order.
CompileLine::Receiver start_compile(TabTasks& tab) {
    auto handles = compile_handles(tab);
    dov::hold_matching_for_compile(handles);
    tab.triggers_compiled = true;
    auto [line, line_rx] = CompileLine::make(1);
    runtime().spawn(compile_triggers(std::move(handles), std::move(line)));
    return std::move(line_rx);
}

// A compile that ends within this keeps its line before the connection's, as the tab showed it
// when the connection waited for the compile.
constexpr auto compile_line_wait = 100ms;

// The compile's line if it comes within `compile_line_wait`.
boost::asio::awaitable<std::optional<std::string>> early_compile_line(CompileLine::Receiver& line) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor, compile_line_wait);
    auto first = co_await (line.async_recv() || wait.async_wait(boost::asio::use_awaitable));
    if (first.index() == 1 || !std::get<0>(first)) co_return std::nullopt;
    co_return std::move(*std::get<0>(first));
}

// A later line follows the connection's outcome: it never cuts into the connection's line.
boost::asio::awaitable<void> queue_compile_line(CompileLine::Receiver line, telnet::TerminalQueue::Sender texts) {
    auto text = co_await line.async_recv();
    if (text && *text) co_await queue_text(texts, std::move(**text));
}

// Each attempt's reader stop goes into the tab's slot, in place of the previous attempt's, so
// that closing the tab stops the reader of the current connection. In line with the attempt,
// not through a queue: the tab sets `closing` before it looks at the slot, so either it found
// this sender, or the connection stops here before it starts.
telnet::StopQueue::Receiver term_tab_signal_task(NotifierSlot& notifier_slot, const dov::SharedFlag& closing) {
    auto [stop_tx, stop_rx] = telnet::StopQueue::make(1);
    {
        std::lock_guard lock(notifier_slot.mutex);
        notifier_slot.value = stop_tx;
    }
    if (closing->load()) (void)stop_tx.try_send(std::monostate{});
    return std::move(stop_rx);
}

std::optional<std::string> account_password(const TabConnectInfo& info) {
    if (info.username.empty()) return std::nullopt;
    return load_account_password(info.server_address, info.server_port, info.username);
}

// Closes once the attempt's receive task has shown all it was given.
using ShownQueue = BoundedQueue<std::monostate>;

// `shown` is only held: the frame lets go of it, and so closes the queue, as the task ends.
boost::asio::awaitable<void> receive_and_report(std::shared_ptr<TabTasks> tab, AttemptLink link,
                                                [[maybe_unused]] ShownQueue::Sender shown) {
    co_await receive_task(std::move(tab), std::move(link));
}

boost::asio::awaitable<ShownQueue::Receiver> attempt(std::shared_ptr<TabTasks> tab) {
    const TabConnectInfo& info = tab->info;
    auto [texts, texts_rx] = telnet::TerminalQueue::make(text_queue_capacity);
    auto [outgoing, outgoing_rx] = telnet::OutgoingQueue::make(outgoing_capacity);
    term_log().debug("创建新的命令发送器");
    auto idle_watchdog = make_idle_watch(tab->tab_id, tab->profile, tab->watch_periods.idle);
    telnet::TelnetSender sender(outgoing, idle_watchdog);
    hand_out_sender(*tab, sender);
    // Only once per tab: a reconnect keeps the compiled triggers.
    std::optional<CompileLine::Receiver> compiling;
    if (!tab->triggers_compiled && info.triggers_on_connect) compiling = start_compile(*tab);
    if (compiling) {
        if (auto line = co_await early_compile_line(*compiling)) {
            co_await queue_text(texts, std::move(*line));
            compiling.reset();
        }
    }

    auto password = co_await runtime().blocking([&info] { return account_password(info); });
    AttemptLink link{sender, std::move(texts_rx), idle_watchdog, std::move(password)};
    auto opened = link.opened;
    auto [shown_tx, shown_rx] = ShownQueue::make(1);
    runtime().spawn(receive_and_report(tab, std::move(link), std::move(shown_tx)));

    co_await queue_text(texts, fmt::format("连接 {}:{} ...", info.server_address, info.server_port));
    auto stop_rx = term_tab_signal_task(*tab->notifier_slot, tab->closing);

    tab->negotiation->reset_agreements();
    // Up from here, so that a connection the server ends at once is still wound down.
    tab->connected->store(true);
    opened->store(true);
    telnet::TelnetClient client(info.server_address, info.server_port, connect_timeout_seconds);
    client.share_negotiation(tab->negotiation);
    // The outcome goes ahead of the server's first text: it ends the address line, and a
    // greeting sent at once must not land on that line (nor be matched as part of it).
    std::optional<std::string> success_text(" \x1b[1;32m成功！\x1b[0m\r\n");
    auto connected = co_await client.connect(sender, tab->negotiation->window_size(), tab->tab_id, texts,
                                             std::move(outgoing_rx), std::move(stop_rx), std::move(success_text));
    if (compiling) runtime().spawn(queue_compile_line(std::move(*compiling), texts));
    if (connected) {
        if (tab->timers_paused->exchange(false)) {
            dov::send_control_message(dov::control::ToggleTimerService{tab->tab_id, true});
        }
        runtime().spawn(remote_command_task(sender, tab->tab_id, tab->account_id, opened, tab->trigger_package));
    } else {
        tab->connected->store(false);
        opened->store(false);
        SPDLOG_LOGGER_ERROR(&term_log(), "连接失败：{}", connected.error().text());
        co_await queue_text(texts, " \x1b[1;31m失败！\x1b[0m\r\n");
    }
    // Dropping the attempt's text sender ends a failed attempt's receive task once it has shown
    // the texts; a connection's dispatcher holds its own.
    co_return std::move(shown_rx);
}

}  // namespace

std::string compile_result_text(std::int32_t errors, std::chrono::nanoseconds elapsed) {
    if (errors <= 0) return " \x1b[1;32m完成！\x1b[0m耗时：" + dov::duration_text(elapsed) + "\r\n";
    return fmt::format(" \x1b[1;32m完成\x1b[0m，错误数：\x1b[1;31m{}\x1b[0m，耗时：{}\x1b[0m\r\n", errors,
                       dov::duration_text(elapsed));
}

boost::asio::awaitable<void> connect_task(std::shared_ptr<TabTasks> tab) {
    auto [signals_tx, connection_signal_queue] = ConnectSignalQueue::make(1);
    {
        std::unique_lock lock(tab->connect_signal_slot->mutex);
        tab->connect_signal_slot->value = signals_tx;
    }
    // The task keeps no sender of its own: the queue closes once the tab and every reconnect
    // question let go of theirs.
    {
        auto first = std::move(signals_tx);
        auto sent = first.try_send(ConnectSignal::Connect);
        if (!sent) SPDLOG_LOGGER_ERROR(&term_log(), "发送连接信号失败：{}", sent.error().message);
    }
    const std::int64_t account_id = tab->account_id;
    auto aliases = co_await runtime().blocking([account_id] { return dov::load_account_aliases(account_id); });
    if (!aliases) SPDLOG_LOGGER_ERROR(&term_log(), "初始化别名失败：{}", aliases.error().message);
    std::optional<ShownQueue::Receiver> previous_shown;
    for (;;) {
        auto signal = co_await connection_signal_queue.async_recv();
        if (!signal) break;
        if (*signal != ConnectSignal::Connect || tab->connected->load() || tab->closing->load()) continue;
        // The previous attempt's outcome is on the display before the next address line.
        if (previous_shown) (void)co_await previous_shown->async_recv();
        previous_shown = co_await attempt(tab);
    }
}

boost::asio::awaitable<void> send_connect_signal_task(ConnectSignalQueue::Sender sender, bool accept) {
    auto sent = co_await sender.async_send(accept ? ConnectSignal::Connect : ConnectSignal::Cancel);
    if (!sent) SPDLOG_LOGGER_ERROR(&term_log(), "发送连接信号失败：{}", sent.error().message);
}

std::string reconnect_question(const std::string& profile) {
    return fmt::format("连接到 {} 已失败或已断开，重新连接吗？", profile);
}

void ask_reconnect(std::string question, Fl_Widget* anchor, dov::SharedFlag closing,
                   ConnectSignalQueue::Sender sender) {
    auto holder = std::make_shared<Guarded<std::optional<ConnectSignalQueue::Sender>>>();
    holder->value = std::move(sender);
    post_to_ui([question = std::move(question), anchor, closing, holder] {
        // The anchor is deleted with its tab, which is closing first.
        if (closing->load()) return;
        confirm_async(ConfirmRequest{
            .message = question,
            .countdown_suffix = "秒后重连",
            .countdown_seconds = 30,
            .answer_on_timeout = true,
            .anchor = anchor,
            .on_answer =
                [holder, closing](bool answer) {
                    std::optional<ConnectSignalQueue::Sender> taken;
                    {
                        std::lock_guard lock(holder->mutex);
                        taken = std::move(holder->value);
                        holder->value.reset();
                    }
                    if (taken && !closing->load()) runtime().spawn(send_connect_signal_task(std::move(*taken), answer));
                },
            .withdrawn = closing,
        });
    });
}

}  // namespace orvane
