#include "remote_watch/watch_session.hpp"

#include "remote_watch/watch_code.hpp"

#include "dov_azu_support/remote_types.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <random>

namespace orvane {
namespace {

constexpr unsigned max_attempts = 4;

auto& session_log() { return *log::get("orvane::remote_data"); }

struct ServerCell {
    std::mutex mutex;
    WatchServer server;
};
ServerCell& server_cell() {
    static ServerCell cell;
    return cell;
}

struct TokenCell {
    std::mutex mutex;
    std::string token;
    std::chrono::steady_clock::time_point made;
};
TokenCell& token_cell() {
    static TokenCell cell;
    return cell;
}

// The server's key, parsed once from the setting.
struct KeyCell {
    std::shared_mutex mutex;
    std::optional<Result<WatchServerKey>> key;
};
KeyCell& watch_server_key() {
    static KeyCell cell;
    return cell;
}

// Closed at quit; nothing is ever sent on it. Never destroyed: tasks on the runtime may still
// wait on it while the program's statics go.
Broadcast<std::monostate>& quit_signal() {
    static auto* signal = new Broadcast<std::monostate>(1);
    return *signal;
}

std::span<const std::uint8_t> session_text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint32_t greeting_nonce() {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<std::uint32_t>{}(random);
}

// One attempt on the caller's executor; an exception that escapes it is the attempt's error.
boost::asio::awaitable<Result<void, WatchError>> run_attempt(WatchSession session) {
    if (auto ready = watch_server_key_ready(); !ready)
        co_return fail(WatchError{watch_error::LowError{ready.error().message}});
    try {
        co_return co_await connect_watch_server(std::move(session));
    } catch (const std::exception& e) {
        session_log().error("连接websocket的任务出现异常：{}", e.what());
        co_return fail(WatchError{watch_error::LowError{e.what()}});
    }
}

}  // namespace

Result<void> watch_server_key_ready() {
    std::shared_lock lock(watch_server_key().mutex);
    const auto& key = watch_server_key().key;
    if (!key) return fail("no watch server key is set");
    if (!*key) return fail(key->error().message);
    return {};
}

WatchQueue::Ends make_watch_queue() { return WatchQueue::make(std::numeric_limits<std::size_t>::max()); }

void queue_watch_message(WatchSender& sender, WatchMessage message) {
    (void)sender.try_send(std::move(message));
}

WatchSession::WatchSession() : state_(std::make_shared<State>()) {}

std::optional<WatchSender> WatchSession::sender() const {
    std::shared_lock lock(state_->mutex);
    return state_->sender;
}

void WatchSession::put(WatchSender sender, std::uint64_t connection) const {
    std::optional<WatchSender> old(std::move(sender));
    {
        std::unique_lock lock(state_->mutex);
        std::swap(old, state_->sender);
        state_->connection = connection;
    }
    if (old) queue_watch_message(*old, watch_message::Close{});
}

std::optional<WatchSender> WatchSession::take() const {
    std::optional<WatchSender> out;
    std::unique_lock lock(state_->mutex);
    std::swap(out, state_->sender);
    return out;
}

bool WatchSession::end_connection(std::uint64_t connection) const {
    std::optional<WatchSender> old;
    bool current = false;
    {
        std::unique_lock lock(state_->mutex);
        current = state_->connection == connection;
        if (current) std::swap(old, state_->sender);
    }
    if (current) dov::set_watch_connected(false);
    return current;
}

void set_watch_server(WatchServer server) {
    std::lock_guard lock(server_cell().mutex);
    server_cell().server = std::move(server);
}

WatchServer watch_server() {
    std::lock_guard lock(server_cell().mutex);
    return server_cell().server;
}

void set_connection_token(std::string token, std::chrono::steady_clock::time_point made) {
    std::lock_guard lock(token_cell().mutex);
    token_cell().token = std::move(token);
    token_cell().made = made;
}

std::string connection_token() {
    std::lock_guard lock(token_cell().mutex);
    return token_cell().token;
}

bool connection_token_expired() {
    std::lock_guard lock(token_cell().mutex);
    return token_cell().token.empty() ||
           std::chrono::steady_clock::now() - token_cell().made >= connection_code_lifetime;
}

void set_watch_server_key(std::span<const std::uint8_t> compressed_point) {
    auto key = compressed_point.empty() ? Result<WatchServerKey>(fail("no watch server key is set"))
                                        : WatchServerKey::parse(compressed_point);
    std::unique_lock lock(watch_server_key().mutex);
    watch_server_key().key = std::move(key);
}

namespace {
std::atomic<std::chrono::milliseconds::rep> silence_period_ms{10'000};
}  // namespace

void set_watch_silence_period(std::chrono::milliseconds period) { silence_period_ms.store(period.count()); }
std::chrono::milliseconds watch_silence_period() { return std::chrono::milliseconds(silence_period_ms.load()); }

std::atomic<bool>& watch_auto_reconnect() {
    static std::atomic<bool> flag{true};
    return flag;
}
std::atomic<bool>& watch_registering() {
    static std::atomic<bool> flag{false};
    return flag;
}
std::atomic<bool>& watch_closing() {
    static std::atomic<bool> flag{false};
    return flag;
}
std::atomic<unsigned>& watch_retry_count() {
    static std::atomic<unsigned> count{0};
    return count;
}

void end_remote_watch_for_quit() {
    watch_closing().store(true);
    quit_signal().close();
}

boost::asio::awaitable<void> until_watch_quit() {
    auto listener = quit_signal().subscribe();
    (void)co_await listener.async_recv();
}

std::string watch_error_text(const WatchError& error) {
    return std::visit(
        Overloaded{
            [](const watch_error::Timeout&) { return std::string("Timeout"); },
            [](const watch_error::LowError& e) { return "LowError(" + e.message + ")"; },
            [](const watch_error::IoError& e) { return "IoError(" + e.message + ")"; },
        },
        error);
}

Result<void> register_watch_session(WatchSender& sender) {
    if (connection_token_expired()) return fail("the connection code has expired");
    const std::string token = connection_token();
    // The code opens the watched tabs to whoever holds it: it never goes to the log.
    session_log().debug("开始使用新的连接码注册");
    queue_watch_message(sender, watch_message::Text{registration_text(token)});
    const std::string greeting = watch_greeting(greeting_nonce());
    std::shared_lock lock(watch_server_key().mutex);
    const auto& key = watch_server_key().key;
    if (!key || !*key) return fail("the watch server key is not valid");
    auto cipher = (*key)->encrypt(session_text_bytes(greeting));
    lock.unlock();
    if (cipher) queue_watch_message(sender, watch_message::Binary{make_watch_frame(WatchFrameKind::Greeting, *cipher)});
    return {};
}

boost::asio::awaitable<void> watch_connection_thread(WatchSession session, ShowAttempt show_attempt) {
    for (unsigned n = 1; n <= max_attempts; ++n) {
        if (watch_closing().load()) break;
        if (connection_token_expired()) {
            session_log().warn("连接码已失效，不再用它注册");
            dov::set_watch_connected(false);
            break;
        }
        watch_registering().store(true);
        session_log().debug("开始第 {} 次连接websocket服务", n);
        if (show_attempt) post_to_ui([show_attempt, retry = n - 1] { show_attempt(retry); });
        const auto outcome = co_await run_attempt(session);
        if (!outcome) {
            session_log().debug("连接websocket出错 {}", watch_error_text(outcome.error()));
            dov::set_watch_connected(false);
            continue;
        }
        session_log().debug("连接websocket完成");
        dov::set_watch_connected(true);
        break;
    }
    watch_registering().store(false);
}

boost::asio::awaitable<void> watch_connect_attempt(WatchSession session, ShowAttempt show_attempt) {
    if (!session.sender()) co_await watch_connection_thread(session, std::move(show_attempt));
    watch_sender_lazy_start(session);
}

void disconnect_watch(const WatchSession& session, bool auto_reconnect) {
    watch_auto_reconnect().store(auto_reconnect);
    end_watch_connection(session);
}

void end_watch_connection(const WatchSession& session) {
    auto sender = session.take();
    if (!sender) return;
    queue_watch_message(*sender, watch_message::Close{});
    dov::set_watch_connected(false);
}

namespace {

// Mirrors RemoteData broadcasts to whatever sender `current_sender` gives while connected.
boost::asio::awaitable<void> mirror_loop(std::function<std::optional<WatchSender>()> current_sender,
                                         dov::ControlListener listener) {
    using namespace boost::asio::experimental::awaitable_operators;
    WatchCompressor compressor;
    for (;;) {
        auto got = co_await (listener.async_recv() || until_watch_quit());
        if (got.index() == 1) co_return;
        auto& message = std::get<0>(got);
        if (!message && message.error().is(ChannelErrc::lagged)) {
            session_log().warn("镜像数据积压，跳过了 {} 条消息", message.error().missed);
            continue;
        }
        if (!message) co_return;
        const auto* remote = std::get_if<dov::control::RemoteData>(&*message);
        if (!remote || !dov::watch_connected()) continue;
        auto sender = current_sender();
        if (!sender) continue;
        auto frame = remote_data_frame(remote->data, compressor);
        if (!frame) {
            session_log().error("压缩数据失败：{}", frame.error().message);
            continue;
        }
        queue_watch_message(*sender, watch_message::Binary{std::move(*frame)});
    }
}

// The session the process-wide loop mirrors to: the one that started connecting last, so the
// loop never stays bound to a session nobody connects any more.
struct MirroredCell {
    std::mutex mutex;
    std::optional<WatchSession> session;
};
MirroredCell& mirrored_cell() {
    static auto* cell = new MirroredCell;  // the loop may still read it while the process exits
    return *cell;
}

std::optional<WatchSender> mirrored_sender() {
    std::optional<WatchSession> session;
    {
        std::lock_guard lock(mirrored_cell().mutex);
        session = mirrored_cell().session;
    }
    return session ? session->sender() : std::nullopt;
}

}  // namespace

boost::asio::awaitable<void> watch_outgoing_loop(WatchSession session, dov::ControlListener listener) {
    return mirror_loop([session] { return session.sender(); }, std::move(listener));
}

void watch_sender_lazy_start(const WatchSession& session) {
    {
        std::lock_guard lock(mirrored_cell().mutex);
        mirrored_cell().session = session;
    }
    static std::once_flag started;
    std::call_once(started, [] {
        auto channel = dov::control_channel();
        if (channel) runtime().spawn(mirror_loop(mirrored_sender, channel->subscribe()));
    });
}

}  // namespace orvane
