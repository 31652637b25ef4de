#pragma once
// The two watches of a connection's silence: the idle watch (the user has sent nothing) and the
// no-response watch (the server has sent nothing). Either fires every period that passes
// without a re-arm, so a silent connection is reported again and again, until it is switched
// off at the end of the connection.
#include <utility>

#include "dov_azu_support/remote_types.hpp"
#include "telnet_client/telnet_sender.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvane {

class TabWatch : public telnet::SendWatch {
public:
    using Clock = std::chrono::steady_clock;

    enum class Start { now, at_first_rearm };

    // `action` runs on an executor thread.
    TabWatch(boost::asio::any_io_executor executor, Clock::duration period, Start start, std::function<void()> action);
    ~TabWatch() override;
    TabWatch(const TabWatch&) = delete;
    TabWatch& operator=(const TabWatch&) = delete;

    // The next firing is a whole period from now. Any thread.
    void rearm() override;
    // Fires no more; a firing in progress on another thread is waited for. Any thread.
    void switch_off();

    struct State;  // the timer's side, which outlives the watch until the timer is cancelled

private:
    std::shared_ptr<State> state_;
};

struct WatchPeriods {
    TabWatch::Clock::duration idle = std::chrono::seconds(60);
    TabWatch::Clock::duration no_response = std::chrono::seconds(30);
};

// The idle watch of one connection attempt; its sender re-arms it on every send, and the first
// send starts it.
std::shared_ptr<TabWatch> make_idle_watch(std::uint64_t tab_id, std::string profile, TabWatch::Clock::duration period);

// The no-response watch of one connection; its receive task re-arms it on every chunk.
std::shared_ptr<TabWatch> make_no_response_watch(std::uint64_t tab_id, TabWatch::Clock::duration period);

// The watches' actions, on the watch's own thread: a switched-off watch has no firing in flight,
// so nothing it sends can follow the tab's Offline status.
void idle_notice(std::uint64_t tab_id, const std::string& profile);
void no_response_notice(std::uint64_t tab_id);

// What remote watch shows of a tab.
dov::RemoteData tab_status(std::uint64_t tab_id, dov::TabStatus status);
inline dov::RemoteData offline_status(std::uint64_t tab_id) { return tab_status(tab_id, dov::TabStatus::Offline); }
inline dov::RemoteData no_response_status(std::uint64_t tab_id) { return tab_status(tab_id, dov::TabStatus::NoResp); }
inline dov::RemoteData idle_status(std::uint64_t tab_id) { return tab_status(tab_id, dov::TabStatus::Idle); }

// On the app-wide broadcast for the remote-watch sender; nothing before the broadcast exists.
void broadcast_remote_data(dov::RemoteData data);

}  // namespace orvane
