#include "terminal/tab_tasks.hpp"

#include "terminal/adapt_config.hpp"
#include "terminal/mxp_image_request.hpp"

#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/incoming_data_logger.hpp"
#include "dov_azu_support/data_parsers/login_helper.hpp"
#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"
#include "dov_azu_support/remote_types.hpp"
#include "dov_azu_support/script_runner/trigger_matching.hpp"
#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "platform/ui_backlog.hpp"
#include "platform/ui_channel.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace orvane {

namespace {

auto& receive_log() { return *log::get("orvane::terminal"); }

// Display batches a tab may have waiting for the UI thread before it stops reading; one batch
// is at most one read from the connection. The bytes count the text they were made from; a read
// may bring 128 KiB, and room for several keeps the chain working while the UI thread shows one.
constexpr std::size_t display_batches_waiting = 8;
constexpr std::size_t display_bytes_waiting = 1024 * 1024;

// The hand-offs to the trigger workers wait while the connect task compiles the triggers.
template <class F>
void with_runner(const TabTasks& tab, F hand_off) {
    std::shared_lock lock(tab.runner->mutex);
    hand_off(tab.runner->value);
}

// Waits while the trigger workers are behind (see dov::TriggerRoom): the credit goes with this
// chunk's units to both workers.
boost::asio::awaitable<dov::TriggerCredit> trigger_room(const TabTasks& tab, std::size_t bytes) {
    auto room = [&] {
        std::shared_lock lock(tab.runner->mutex);
        return tab.runner->value.trigger_room;
    }();
    auto credit = co_await room.take(bytes);
    co_return credit;
}

using TextResult = RecvResult<std::optional<std::string>>;

// A link's content waits this long for its close tag once the server has gone quiet: a lost
// packet or two is resent within it.
constexpr auto tag_close_wait = std::chrono::seconds(2);

// How long a quiet server may keep what the chain holds: text before a tag still coming as long
// as a trigger waits for the rest of a line, so a prompt is still shown; a cut-off tag, which
// shows nothing, until its bytes come.
std::optional<std::chrono::milliseconds> quiet_wait(dov::HeldText held) {
    switch (held) {
    case dov::HeldText::text:
        return dov::unterminated_line_wait;
    case dov::HeldText::tag_content:
        return tag_close_wait;
    case dov::HeldText::markup:
    case dov::HeldText::nothing:
        break;
    }
    return std::nullopt;
}

// The connection's next text; none when held text has waited `quiet` without anything new.
boost::asio::awaitable<std::optional<TextResult>> next_text(telnet::TerminalQueue::Receiver& texts,
                                                            std::optional<std::chrono::milliseconds> quiet) {
    using namespace boost::asio::experimental::awaitable_operators;
    if (!quiet) co_return co_await texts.async_recv();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, *quiet);
    auto first = co_await (texts.async_recv() || timer.async_wait(boost::asio::use_awaitable));
    if (first.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(first));
}

// While the receive task waits for text, the trigger workers may take a line left unended for
// a prompt; while it is busy, the rest of that line may be on its way.
void note_connection_quiet(const TabTasks& tab, bool waiting) {
    with_runner(tab, [&](const dov::ScriptRunner& runner) {
        waiting ? runner.connection_quiet->waiting() : runner.connection_quiet->busy();
    });
}

// What the tab showed, for the watcher's phone.
void mirror_to_watch(std::uint64_t tab_id, const std::vector<vistra::DisplayPacket>& packets) {
    auto control_broadcast = dov::control_channel();
    if (!control_broadcast) return;
    auto visible = dov::items_to_html_data(packets, tab_id);
    if (!visible) {
        SPDLOG_LOGGER_ERROR(&receive_log(), "发送数据失败：{}", visible.error().message);
        return;
    }
    auto sent = control_broadcast->send(dov::control::RemoteData{std::move(*visible)});
    if (!sent) SPDLOG_LOGGER_ERROR(&receive_log(), "发送数据失败：{}", sent.error().message);
}

// Where a batch stands in the tab's display: its number, which the output of the triggers it
// fires follows, and whether it starts a row of its own.
struct BatchPlace {
    std::uint64_t number = 0;
    bool own_row = false;
};

BatchPlace next_batch(TabTasks& tab, bool own_row) { return {++tab.display_batches, own_row}; }

// One batch of the chain's packets to the decoded-text triggers, the watcher's phone and the
// tab's display; `bytes` is the size of the text it was made from. The display gets it once the
// batch before has been matched and its scripts have run or gone to sleep, so their output
// comes first, unless waiting for them no longer pays (see BatchScripts).
boost::asio::awaitable<void> show_packets(const TabTasks& tab, std::vector<dov::MarkedPacket> packets,
                                          dov::TriggerCredit trigger_credit, UiBacklog& backlog,
                                          std::size_t bytes, BatchPlace place, dov::BatchScripts& scripts) {
    auto items = dov::marked_display_items(std::move(packets), tab.tab_id);
    items.batch = place.number;
    items.own_row = place.own_row;
    with_runner(tab, [&](const dov::ScriptRunner& runner) {
        dov::send_to_decoded_trigger_worker(runner, items.packets, std::move(trigger_credit), place.number,
                                            scripts.open(place.number));
    });
    if (dov::watch_connected()) mirror_to_watch(tab.tab_id, items.packets);
    co_await scripts.wait_through(place.number - 1);
    items.backlog_credit = co_await backlog.take(bytes);
    dov::send_ui_message(std::move(items));
}

// The connection is over: the tab shows offline and, unless it is closing, the user is asked
// whether to connect again. The script runner stays: triggers and timers outlive a connection.
void wind_down(const TabTasks& tab, TabWatch& no_response, TabWatch& idle_watchdog) {
    tab.connected->store(false);
    no_response.switch_off();
    idle_watchdog.switch_off();
    receive_log().debug("连接已断开！");
    if (auto control_broadcast = dov::control_channel()) {
        const bool timers_were_on = [&] {
            std::shared_lock lock(tab.runner->mutex);
            return tab.runner->value.timer_service_on && tab.runner->value.timer_service_on->load();
        }();
        (void)control_broadcast->send(dov::control::ToggleTimerService{tab.tab_id, false});  // nobody listening is fine
        if (timers_were_on) tab.timers_paused->store(true);
        (void)control_broadcast->send(dov::control::RemoteData{offline_status(tab.tab_id)});
    }
    if (tab.closing->load()) return;
    std::optional<ConnectSignalQueue::Sender> signals;
    {
        std::shared_lock lock(tab.connect_signal_slot->mutex);
        signals = tab.connect_signal_slot->value;
    }
    if (signals) ask_reconnect(reconnect_question(tab.profile), tab.anchor, tab.closing, std::move(*signals));
}

}  // namespace

dov::ProcessorChain build_processor_chain(const TabTasks& tab, const AttemptLink& link) {
    const TabConnectInfo& info = tab.info;
    dov::ProcessorChain chain;
    chain.push_back(std::make_unique<dov::PanelFlowProcessor>());
    chain.push_back(std::make_unique<dov::AnsiProcessor>(lookup_ignore_ansi_seq(tab.adapt_server), link.sender, tab.server_key,
                                                         tab.chat_window_open));
    chain.push_back(std::make_unique<dov::TabProcessor>());
    chain.push_back(std::make_unique<dov::LoginHelper>(info.username, info.uname_prompt, link.password,
                                                       info.pass_prompt, info.login_suc_prompt, link.sender,
                                                       tab.tab_id, info.toggle_timers));
    auto logger = std::make_unique<dov::IncomingDataLogger>(tab.profile, tab.ordinal,
                                                            dov::LoggerMode::TimedRaw, tab.history_dir);
    if (logger->file_path()) {
        std::unique_lock lock(tab.history_file->mutex);
        tab.history_file->value = logger->file_path();
    }
    chain.push_back(std::move(logger));
    auto mxp = std::make_unique<dov::MxpProcessor>(
        link.sender, tab.negotiation ? dov::ReadOnlyFlag(tab.negotiation, &tab.negotiation->mxp_agreed) : nullptr);
    mxp->add_tag_handler(std::make_shared<dov::MxpHeadProcessor>(
        tab.font_cell, tab.text_size, [](vistra::Font font) { return dov::bold_font_of(font); }));
    mxp->add_tag_handler(std::make_shared<dov::MxpSendProcessor>());
    mxp->add_tag_handler(std::make_shared<dov::MxpExpireProcessor>());
    mxp->add_tag_handler(std::make_shared<dov::MxpImageProcessor>(
        dov::ImageTarget{dov::history_label(tab.profile, tab.ordinal), tab.history_dir}, tab.tab_id, tab.http_client, post_image_outcome));
    chain.push_back(std::move(mxp));
    return chain;
}

boost::asio::awaitable<void> receive_task(std::shared_ptr<TabTasks> tab, AttemptLink link) {
    dov::ProcessorChain chain = build_processor_chain(*tab, link);
    auto no_response = make_no_response_watch(tab->tab_id, tab->watch_periods.no_response);
    UiBacklog backlog(display_batches_waiting, display_bytes_waiting);
    dov::BatchScripts scripts;
    // Only a connection's dispatcher sends the end marker; a failed attempt just closes the
    // queue once its texts are shown.
    bool connection_ended = false;
    // The attempt's first text is the client's own (the address line, or the compile notice
    // before it): it does not go on from a prompt the last connection left unfinished.
    bool first_text = true;
    for (;;) {
        note_connection_quiet(*tab, true);
        auto entry = co_await next_text(link.texts, quiet_wait(dov::chain_held_text(chain)));
        note_connection_quiet(*tab, false);
        if (entry && !*entry) break;
        if (entry && (!**entry || tab->closing->load())) {
            connection_ended = true;
            break;
        }
        const std::size_t bytes = entry ? (***entry).size() : 0;
        const BatchPlace place = next_batch(*tab, std::exchange(first_text, false));
        auto trigger_credit = co_await trigger_room(*tab, bytes);
        std::vector<dov::MarkedPacket> packets;
        if (!entry) {
            packets = dov::release_waited_text(chain);
        } else {
            no_response->rearm();
            const std::string& chunk = ***entry;
            with_runner(*tab, [&](const dov::ScriptRunner& runner) {
                dov::send_to_trigger_match_worker(runner, chunk, trigger_credit, place.number, scripts.open(place.number));
            });
            packets = dov::run_processor_chain(chain, chunk);
        }
        co_await show_packets(*tab, std::move(packets), std::move(trigger_credit), backlog, bytes, place, scripts);
    }
    note_connection_quiet(*tab, true);
    // Nothing more comes: what waited for the rest of a tag is shown as it stands.
    if (dov::chain_held_text(chain) != dov::HeldText::nothing) {
        auto trigger_credit = co_await trigger_room(*tab, 0);
        auto held = dov::release_held_text(chain);
        co_await show_packets(*tab, std::move(held), std::move(trigger_credit), backlog, 0, next_batch(*tab, false),
                              scripts);
    }
    if (!connection_ended) co_return;
    // A screen the server left up ends with the connection: what it showed joins the flowing text.
    dov::send_ui_message(dov::ui::DisplayItems{{vistra::packet::PanelFlowEnd{}}, tab->tab_id});
    // Ends this connection's remote-command task, which the wind-down's broadcasts wake.
    link.opened->store(false);
    wind_down(*tab, *no_response, *link.idle_watchdog);
}

}  // namespace orvane
