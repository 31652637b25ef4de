#pragma once
// One terminal tab per open account: its widgets and the shared state its tasks and handlers use.
#include <utility>

#include "custom_widgets/term_cmd.hpp"
#include "terminal/tab_watch.hpp"
#include "windows/hint_input.hpp"
#include "windows/main_window.hpp"
#include "windows/term_tab_widgets.hpp"

#include "dov_azu_support/config.hpp"
#include "platform/debouncer.hpp"
#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"
#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/config_ver.hpp"
#include "dov_azu_support/script_runner/script_runner.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "telnet_client/iac_handler.hpp"
#include "telnet_client/telnet_client.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace orvane {

// 0: make an attempt unless connected; 1: the user declined to reconnect.
enum class ConnectSignal : std::uint8_t { Connect = 0, Cancel = 1 };
using ConnectSignalQueue = BoundedQueue<ConnectSignal>;

using ConnectSignalSlot = Guarded<std::optional<ConnectSignalQueue::Sender>, std::shared_mutex>;
using NotifierSlot = Guarded<std::optional<telnet::StopQueue::Sender>>;
using HistoryFileSlot = Guarded<std::optional<std::string>, std::shared_mutex>;
using RunnerSlot = Guarded<dov::ScriptRunner, std::shared_mutex>;

// A line batch the user (or an instant key) typed: its lines leave in the order queued.
struct TabInput {
    std::vector<std::string> lines;  // each ends with "\r\n"
    bool echo = false;
    bool secret = false;  // typed while the server echoes: a password, never shown
    telnet::TelnetSender sender;
};
using TabInputQueue = BoundedQueue<TabInput>;
inline constexpr std::size_t tab_input_capacity = 256;

struct TermTab {
    TermTabUi ui;
    dov::db::AccountInfoEntity account{};
    std::shared_ptr<NotifierSlot> notifier_slot{};
    dov::SharedFlag closing{};
    // Set while a connection is up.
    dov::SharedFlag connected{};
    dov::SharedCommandSender telnet_sender{};
    std::optional<dov::FontConfig> font_config{};
    dov::SharedFlag echo{};
    dov::SharedVersionPackage trigger_package{};
    // The runner's handles under a read/write lock: its service flags and memory statistics.
    std::shared_ptr<RunnerSlot> script_runner_status{};
    std::shared_ptr<ConnectSignalSlot> connect_signal_slot{};
    std::shared_ptr<std::atomic<std::int32_t>> text_size{};
    std::shared_ptr<HistoryFileSlot> history_file{};
    std::string server_key{};
    dov::SharedFlag chat_window_open{};
    dov::SharedFlag chat_keep{};
    // State of the 即时 switch, read by the instant keys.
    dov::SharedFlag instant{};
    dov::SharedHttpClient http_client{};
    // The window size NAWS reports and what the server agreed to on the current connection.
    telnet::SharedNegotiation negotiation{};
    // The tab's one sender of typed lines and instant keys: first in, first out.
    std::optional<TabInputQueue::Sender> input{};
    // Sends the window size once a second at most while the display keeps changing size.
    std::shared_ptr<Debouncer<std::monostate>> tab_resize_debounce{};
    TermCmd command{};
    // What the page's close button runs; the widget's callback points at it.
    std::shared_ptr<std::function<void()>> close_action{};
    // What the switches run; their callbacks point at these.
    std::vector<std::shared_ptr<std::function<void()>>> widget_actions{};
    std::uint64_t tab_id = 0;
    // The number in the tab's label, which also names its history file; none without a profile.
    std::optional<std::uint64_t> ordinal{};
    // The last of the receive tasks' batches the display has shown, and the script output that
    // waits for a later one, in the order it came (see tab_output.hpp).
    std::uint64_t batches_shown = 0;
    std::deque<dov::ui::DisplayItems> held_output{};
    // Whether the display's unfinished last row, if any, is text shown as it came (the server's
    // or the client's own), not script output.
    bool shown_row_open = false;
};

// The UI loop's tabs by tab id; UI thread only.
using TabMap = std::map<std::uint64_t, TermTab>;

// Builds the tab of `account` in the main window's tab strip (none: a loose body at 0, 0),
// announces it to remote watch and stores it in `tabs`. UI thread.
void open_terminal_tab(const dov::db::AccountInfoEntity& account, TabMap& tabs, dov::db::VersionPackage package,
                       const MainWindowUi* main, const WatchPeriods& periods = {});

// Removes a closed tab from `tabs` and deletes its widgets; nothing when it is not there.
void remove_terminal_tab(TabMap& tabs, std::uint64_t tab_id);

// The close button of a page: the connection is shut at once and the tab leaves the map.
void on_tab_closed(const dov::SharedFlag& closing, const std::shared_ptr<NotifierSlot>& notifier_slot,
                   std::uint64_t tab_id);

// At quit: every tab closes as its close button does and leaves the map at once.
void close_all_terminal_tabs(TabMap& tabs);

}  // namespace orvane
