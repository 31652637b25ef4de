#pragma once
// The tasks of a terminal tab on the async runtime: one connect task for the tab's life, and per
// connection a receive task and a remote-command task.
#include <utility>

#include "terminal/tab_watch.hpp"
#include "terminal/term_tab.hpp"

#include "vistra_richdisplay/display_item.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Fl_Widget;

namespace orvane {

// The account's connection settings, fixed when the tab opens.
struct TabConnectInfo {
    std::string server_address;
    std::uint16_t server_port = 0;
    std::string username, uname_prompt, pass_prompt, login_suc_prompt;
    std::shared_ptr<std::atomic<std::uint8_t>> toggle_timers;
    bool triggers_on_connect = false;
};

// What a tab shares with its tasks; every handle is also held by the TermTab.
struct TabTasks {
    std::string profile;  // the account's profile, or "address:port"
    std::string server_key;
    std::string adapt_server;  // "address:port", looked up in "adapt.json" as each attempt starts
    std::optional<std::filesystem::path> history_dir;
    // Anchor of the reconnect question; used on the UI thread only, and only while the tab is
    // not closing (the widget goes with the tab).
    Fl_Widget* anchor = nullptr;
    std::shared_ptr<ConnectSignalSlot> connect_signal_slot;
    dov::SharedFlag closing;
    TabConnectInfo info;
    dov::SharedCommandSender telnet_sender;
    std::shared_ptr<RunnerSlot> runner;
    dov::SharedFlag echo;
    dov::SharedHttpClient http_client;
    std::shared_ptr<std::atomic<vistra::Font>> font_cell;
    std::shared_ptr<std::atomic<std::int32_t>> text_size;
    std::shared_ptr<HistoryFileSlot> history_file;
    dov::SharedFlag chat_window_open;
    std::shared_ptr<NotifierSlot> notifier_slot;
    dov::SharedVersionPackage trigger_package;
    telnet::SharedNegotiation negotiation;
    std::int64_t account_id = 0;
    std::uint64_t tab_id = 0;
    std::optional<std::uint64_t> ordinal;  // the tab's own, for its history file
    // Set while a connection is up; cleared by its receive task.
    dov::SharedFlag connected;
    // The end of a connection turned the tab's running timers off; the next one turns them on.
    dov::SharedFlag timers_paused = dov::make_flag(false);
    WatchPeriods watch_periods;
    // The connect task's own: the first attempt compiled the triggers.
    bool triggers_compiled = false;
    // The display batches the tab's receive tasks have made, one task after the other.
    std::atomic<std::uint64_t> display_batches{0};
};

// What one connection attempt hands its receive task.
struct AttemptLink {
    telnet::TelnetSender sender;
    telnet::TerminalQueue::Receiver texts;
    std::shared_ptr<TabWatch> idle_watchdog;
    std::optional<std::string> password;
    // Set while this attempt connects or its connection is up; the connection's remote-command
    // task lives as long as it is set.
    dov::SharedFlag opened = dov::make_flag(false);
};

// Makes the tab's connect-signal queue, puts its sender into the tab's slot and makes the first
// attempt; then one attempt per accepted Connect, until the tab is closed.
boost::asio::awaitable<void> connect_task(std::shared_ptr<TabTasks> tab);

// Delivers the reconnect question's answer.
boost::asio::awaitable<void> send_connect_signal_task(ConnectSignalQueue::Sender sender, bool accept);

// Any thread: the 30-second reconnect question over `anchor`, answered on `sender`.
void ask_reconnect(std::string question, Fl_Widget* anchor, dov::SharedFlag closing,
                   ConnectSignalQueue::Sender sender);

// The text of the reconnect question for a tab profile (the dialog shows "@" as it is).
std::string reconnect_question(const std::string& profile);

// Per connection: the content pipeline from the connection's text to the tab's display.
boost::asio::awaitable<void> receive_task(std::shared_ptr<TabTasks> tab, AttemptLink link);

// The processors of one connection, in order.
dov::ProcessorChain build_processor_chain(const TabTasks& tab, const AttemptLink& link);

// Per connection, while `connected` (the connection's own flag) is set: the watcher's commands
// for this tab, as game input.
boost::asio::awaitable<void> remote_command_task(telnet::TelnetSender sender, std::uint64_t tab_id,
                                                 std::int64_t account_id, dov::SharedFlag connected,
                                                 dov::SharedVersionPackage trigger_package);

// The line that follows "编译表达式..." in the tab's display.
std::string compile_result_text(std::int32_t errors, std::chrono::nanoseconds elapsed);

}  // namespace orvane
