// The WebSocket side of the watch session: opening, the writer, and the incoming loop.
#include <utility>

#include "remote_watch/watch_session.hpp"

#include "remote_watch/watch_address.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>

namespace orvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using SharedStream = std::shared_ptr<Stream>;

constexpr auto open_time_limit = 10s;
constexpr unsigned silent_periods_until_lost = 3;
constexpr std::size_t largest_message = 16u << 20;
constexpr std::size_t write_buffer = 262'144;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

auto& watch_log() { return *log::get("orvane::remote_data"); }

std::atomic<std::uint64_t> connection_numbers{0};

// The system's certificate authorities, when the settings name none of their own.
std::shared_ptr<ssl::context> system_trust() {
    static const auto tls = [] {
        auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
        context->set_default_verify_paths();
        return context;
    }();
    return tls;
}

// What the reader hands the incoming loop.
namespace incoming {
struct Data {
    bool binary = false;
    std::string bytes;
};
struct Control {};  // a ping or a pong: answered by the stream itself, but a sign of life
struct Closed { std::string frame; };
struct Ended {};
struct ReadError { std::string message; };
}  // namespace incoming
using Incoming = std::variant<incoming::Data, incoming::Control, incoming::Closed, incoming::Ended,
                              incoming::ReadError>;
using IncomingQueue = BoundedQueue<Incoming>;

std::string close_frame_text(const websocket::close_reason& reason) {
    return "CloseFrame { code: " + std::to_string(reason.code) + ", reason: \"" +
           std::string(reason.reason.data(), reason.reason.size()) + "\" }";
}

bool stream_ended(const beast::error_code& ec) {
    return ec == asio::error::eof || ec == ssl::error::stream_truncated ||
           ec == beast::http::error::end_of_stream;
}

// Opens TCP, TLS and the upgrade; the caller bounds the whole of it in time.
asio::awaitable<beast::error_code> open_stream(SharedStream ws, WatchServer server) {
    const WatchHostPort where = split_watch_address(server.host);
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(where.host, where.port, tuple_awaitable);
    if (resolve_error) co_return resolve_error;
    auto [connect_error, endpoint] =
        co_await beast::get_lowest_layer(*ws).async_connect(endpoints, tuple_awaitable);
    if (connect_error) co_return connect_error;
    auto& tls = ws->next_layer();
    boost::system::error_code not_an_address;
    asio::ip::make_address(where.host, not_an_address);
    if (not_an_address) SSL_set_tlsext_host_name(tls.native_handle(), where.host.c_str());
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(where.host));
    auto [tls_error] = co_await tls.async_handshake(ssl::stream_base::client, tuple_awaitable);
    if (tls_error) co_return tls_error;
    // The read buffer holds the limit: Beast's own limit would end the stream first, and its
    // closing handshake's failure would hide the cause.
    ws->read_message_max(0);
    ws->write_buffer_bytes(write_buffer);
    auto [upgrade_error] = co_await ws->async_handshake(server.host, "/watch", tuple_awaitable);
    co_return upgrade_error;
}

asio::awaitable<beast::error_code> send_one(Stream& ws, const WatchMessage& message) {
    if (const auto* text = std::get_if<watch_message::Text>(&message)) {
        ws.text(true);
        auto [error, size] = co_await ws.async_write(asio::buffer(text->text), tuple_awaitable);
        co_return error;
    }
    if (const auto* binary = std::get_if<watch_message::Binary>(&message)) {
        ws.binary(true);
        auto [error, size] = co_await ws.async_write(asio::buffer(binary->bytes), tuple_awaitable);
        co_return error;
    }
    if (std::holds_alternative<watch_message::Ping>(message)) {
        auto [error] = co_await ws.async_ping({}, tuple_awaitable);
        co_return error;
    }
    auto [error] = co_await ws.async_close(websocket::close_reason{}, tuple_awaitable);
    co_return error;
}

asio::awaitable<void> watch_writer(SharedStream ws, WatchQueue::Receiver queue) {
    for (;;) {
        auto message = co_await queue.async_recv();
        if (!message) break;
        const auto error = co_await send_one(*ws, *message);
        if (error) watch_log().error("websocket send error: {}", error.message());
    }
}

// The losing side of the opening race: an opening that is late, or still under way at quit, is
// cut off at the socket. True when it was late.
asio::awaitable<bool> cut_when_late(SharedStream ws) {
    asio::steady_timer limit(co_await asio::this_coro::executor, open_time_limit);
    const auto cut = co_await (limit.async_wait(asio::use_awaitable) || until_watch_quit());
    // Cancelled: the opening finished first, and the stream is in use.
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return false;
    beast::get_lowest_layer(*ws).close();
    co_return cut.index() == 0;
}

// The stream's control callback holds a sender to the incoming loop. A reader destroyed unfinished,
// as when the runtime goes while it reads, must still let go of it: else the queue never closes
// and the loop, parked on a queue its own frame keeps alive, is never freed.
class ControlCallbackRelease {
public:
    explicit ControlCallbackRelease(Stream& ws) : ws_(ws) {}
    ControlCallbackRelease(const ControlCallbackRelease&) = delete;
    ControlCallbackRelease& operator=(const ControlCallbackRelease&) = delete;
    ~ControlCallbackRelease() { ws_.control_callback(); }

private:
    Stream& ws_;
};

// Reads on while the incoming loop waits with its own time limit.
asio::awaitable<void> watch_reader(SharedStream ws, IncomingQueue::Sender to_loop) {
    ws->control_callback([to_loop](websocket::frame_type kind, beast::string_view) mutable {
        if (kind != websocket::frame_type::close) (void)to_loop.try_send(incoming::Control{});
    });
    const ControlCallbackRelease release(*ws);
    for (;;) {
        beast::flat_buffer buffer(largest_message);
        const auto error = std::get<0>(co_await ws->async_read(buffer, tuple_awaitable));
        // Our own close reads the server's answer itself and cuts this read short.
        const bool closed_by_us = error == asio::error::operation_aborted && !ws->is_open();
        if (error == websocket::error::closed || closed_by_us) {
            (void)to_loop.try_send(incoming::Closed{close_frame_text(ws->reason())});
            break;
        }
        if (error == websocket::error::buffer_overflow) {
            (void)to_loop.try_send(incoming::ReadError{"收到的消息超过 16 MiB，结束会话"});
            break;
        }
        if (stream_ended(error)) {
            (void)to_loop.try_send(incoming::Ended{});
            break;
        }
        if (error) {
            (void)to_loop.try_send(incoming::ReadError{error.message()});
            break;
        }
        (void)to_loop.try_send(incoming::Data{ws->got_binary(), beast::buffers_to_string(buffer.data())});
    }
}

// True while the loop goes on.
bool handle_incoming(const Incoming& got, WatchInflater& inflater, MalformedCommands& malformed) {
    return std::visit(
        Overloaded{
            [&](const incoming::Data& m) {
                if (m.binary) {
                    handle_watch_binary({reinterpret_cast<const std::uint8_t*>(m.bytes.data()), m.bytes.size()},
                                        inflater, malformed);
                } else {
                    watch_log().debug("处理接收到的消息：{}", m.bytes);
                }
                return true;
            },
            [](const incoming::Control&) { return true; },
            [](const incoming::Closed& m) {
                watch_log().debug("websocket连接已断开：{}", m.frame);
                return false;
            },
            [](const incoming::Ended&) {
                watch_log().debug("收到空消息");
                return false;
            },
            [](const incoming::ReadError& m) {
                watch_log().error("读取websocket消息出错: {}", m.message);
                return false;
            },
        },
        got);
}

asio::awaitable<void> watch_incoming_loop(SharedStream ws, WatchSession session, std::uint64_t connection) {
    auto executor = co_await asio::this_coro::executor;
    auto [to_loop, from_reader] = IncomingQueue::make(std::numeric_limits<std::size_t>::max());
    asio::co_spawn(executor, watch_reader(ws, std::move(to_loop)), asio::detached);
    WatchInflater inflater;
    MalformedCommands malformed;
    unsigned silence = 0;
    asio::steady_timer timer(executor);
    for (;;) {
        timer.expires_after(watch_silence_period());
        auto got = co_await (from_reader.async_recv() || timer.async_wait(asio::use_awaitable));
        if (got.index() == 1) {
            if (++silence < silent_periods_until_lost) {
                if (auto sender = session.sender()) queue_watch_message(*sender, watch_message::Ping{});
                continue;
            }
            watch_log().warn("已失去websocket服务器的响应");
            break;
        }
        auto& message = std::get<0>(got);
        if (!message) break;
        silence = 0;
        if (!handle_incoming(*message, inflater, malformed)) break;
    }
    malformed.log_counts();
    // The connection is over either way; a reader still waiting ends with it.
    boost::system::error_code ignored;
    beast::get_lowest_layer(*ws).socket().close(ignored);
    if (session.end_connection(connection) && dov::ui_channel_exists()) {
        watch_log().debug("websocket已断开，开始重连");
        dov::send_ui_message(dov::ui::ReconnectWatch{});
    }
}

}  // namespace

asio::awaitable<Result<void, WatchError>> connect_watch_server(WatchSession session) {
    watch_log().debug("开始连接websocket服务器");
    WatchServer server = watch_server();
    if (!server.tls) server.tls = system_trust();
    auto executor = asio::make_strand(co_await asio::this_coro::executor);
    auto ws = std::make_shared<Stream>(executor, *server.tls);
    auto opened = co_await asio::co_spawn(executor, open_stream(ws, server) || cut_when_late(ws),
                                          asio::use_awaitable);
    if (opened.index() == 1) {
        if (!std::get<1>(opened)) co_return fail(WatchError{watch_error::LowError{"the program is closing"}});
        watch_log().debug("连接websocket超时");
        co_return fail(WatchError{watch_error::Timeout{}});
    }
    if (const auto error = std::get<0>(opened))
        co_return fail(WatchError{watch_error::LowError{error.message()}});
    watch_log().debug("WebSocket握手过程成功完成！");

    auto [sender, receiver] = make_watch_queue();
    if (auto registered = register_watch_session(sender); !registered)
        co_return fail(WatchError{watch_error::IoError{registered.error().message}});
    const std::uint64_t connection = ++connection_numbers;
    session.put(std::move(sender), connection);
    asio::co_spawn(executor, watch_writer(ws, std::move(receiver)), asio::detached);
    asio::co_spawn(executor, watch_incoming_loop(ws, session, connection), asio::detached);
    co_return Result<void, WatchError>{};
}

}  // namespace orvane
