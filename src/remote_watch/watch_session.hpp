#pragma once
// The one connection to the watch server: its outgoing queue, the process-wide watch state,
// connecting with up to four attempts, registering, mirroring the tabs and disconnecting.
#include <utility>

#include "remote_watch/watch_frames.hpp"
#include "remote_watch/watch_greeting.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/channels.hpp"
#include "platform/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <variant>

namespace boost::asio::ssl {
class context;
}

namespace orvane {

namespace watch_message {
struct Text { std::string text; };
struct Binary { WatchBytes bytes; };
struct Ping {};
struct Close {};  // without status code or reason
}  // namespace watch_message
using WatchMessage = std::variant<watch_message::Text, watch_message::Binary, watch_message::Ping,
                                  watch_message::Close>;
// Unbounded; closes when its last sender is gone.
using WatchQueue = BoundedQueue<WatchMessage>;
using WatchSender = WatchQueue::Sender;
WatchQueue::Ends make_watch_queue();
// Queued messages are dropped silently once the queue is closed.
void queue_watch_message(WatchSender& sender, WatchMessage message);

// A shared handle to the live connection's sender; empty while no connection is live.
class WatchSession {
public:
    WatchSession();
    std::optional<WatchSender> sender() const;
    // Each connection puts its sender in under its own number; a connection it replaces is
    // closed, as nobody would send on it any more.
    void put(WatchSender sender, std::uint64_t connection) const;
    std::optional<WatchSender> take() const;
    // Empties the handle only while it still belongs to that connection, so a connection that
    // ends late never drops the sender of the one that replaced it; the session is then no
    // longer connected. False when it was replaced: its end is then no loss of the session.
    bool end_connection(std::uint64_t connection) const;

private:
    struct State {
        mutable std::shared_mutex mutex;
        std::optional<WatchSender> sender;
        std::uint64_t connection = 0;
    };
    std::shared_ptr<State> state_;
};

// Where the server is: "host" or "host:port" (443 by default), and the TLS settings that
// check its certificate (none: the system's authorities). The peer is always verified.
struct WatchServer {
    std::string host;
    std::shared_ptr<boost::asio::ssl::context> tls;
};
void set_watch_server(WatchServer server);
WatchServer watch_server();

// The code and when it was made; a code older than connection_code_lifetime has expired and
// is never registered again.
void set_connection_token(std::string token,
                          std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now());
std::string connection_token();
bool connection_token_expired();
// Parsed once from the setting; an invalid key makes every attempt fail after the upgrade.
void set_watch_server_key(std::span<const std::uint8_t> compressed_point);
// Whether a key was set and parses; without one no attempt can succeed.
Result<void> watch_server_key_ready();

// A live connection pings the server after this long without a word from it, and counts it
// lost after three such periods. 10 s; tests shorten it.
void set_watch_silence_period(std::chrono::milliseconds period);
std::chrono::milliseconds watch_silence_period();

std::atomic<bool>& watch_auto_reconnect();
std::atomic<bool>& watch_registering();
std::atomic<bool>& watch_closing();
std::atomic<unsigned>& watch_retry_count();

// At quit: sets watch_closing, so no further attempt starts, and wakes every remote-watch task
// that waits for it; an opening still under way is cut off.
void end_remote_watch_for_quit();
// Completes once end_remote_watch_for_quit was called (at once when it already was).
boost::asio::awaitable<void> until_watch_quit();

namespace watch_error {
struct Timeout {};
struct LowError { std::string message; };
struct IoError { std::string message; };
}  // namespace watch_error
using WatchError = std::variant<watch_error::Timeout, watch_error::LowError, watch_error::IoError>;
std::string watch_error_text(const WatchError& error);

// The registration text and the encrypted greeting, the first two messages of a connection.
// The greeting is left out when it cannot be encrypted; an unparsable key or an expired code
// fails instead.
Result<void> register_watch_session(WatchSender& sender);

// One attempt: opens the WebSocket within 10 s, registers, and starts the writer and the
// incoming loop.
boost::asio::awaitable<Result<void, WatchError>> connect_watch_server(WatchSession session);

// Up to four attempts, one after the other on the caller's executor; `show_attempt` gets 0 for
// the first attempt and the retry number after, on the UI thread. An expired code makes none.
using ShowAttempt = std::function<void(unsigned retry)>;
boost::asio::awaitable<void> watch_connection_thread(WatchSession session, ShowAttempt show_attempt);
// The attempts unless a connection is live, then the one outgoing loop of the process run.
boost::asio::awaitable<void> watch_connect_attempt(WatchSession session, ShowAttempt show_attempt);

// Ends the live connection from any thread; with no live connection only stores the value.
void disconnect_watch(const WatchSession& session, bool auto_reconnect);

// Ends the live connection without changing whether it may reconnect.
void end_watch_connection(const WatchSession& session);

// Starts, once per process run, the loop that mirrors RemoteData broadcasts to the live
// connection of the session last given here while connected; it sees what is broadcast from
// the first call on.
void watch_sender_lazy_start(const WatchSession& session);
// That loop: a backlog it fell behind on is skipped and logged, and it goes on.
boost::asio::awaitable<void> watch_outgoing_loop(WatchSession session, dov::ControlListener listener);

}  // namespace orvane
