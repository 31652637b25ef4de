#include <utility>

#include "telnet_client/telnet_client.hpp"

#include "platform/log.hpp"
#include "platform/ui_backlog.hpp"
#include "stream_decoder.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <exception>

// g++ 12 may destroy a temporary twice when it is an argument of a coroutine inside co_await:
// such arguments are named locals here.

namespace telnet {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace asio::experimental::awaitable_operators;

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t reader_queue_capacity = 128;
constexpr std::size_t read_buffer_size = 131072;
// What the reader may have read ahead of the dispatcher: past it the reader waits and the rest
// stays in the socket, so a flood the terminal cannot keep up with does not pile up here.
constexpr std::size_t reader_bytes_waiting = 2 * read_buffer_size;

// Chunk (bytes as read) or Failure. A chunk holds its bytes' credit until it is dispatched.
struct ReaderEvent {
    std::variant<Bytes, TelnetError> value;
    orvane::UiBacklog::Credit credit;
};
using ReaderQueue = orvane::BoundedQueue<ReaderEvent>;

orvane::log::Logger& log() {
    static const auto logger = orvane::log::get("telnet_client");
    return *logger;
}

void start(asio::any_io_executor executor, asio::awaitable<void> task) {
    asio::co_spawn(std::move(executor), std::move(task), [](std::exception_ptr error) {
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            SPDLOG_LOGGER_ERROR(&log(), "连接任务异常退出: {}", e.what());
        }
    });
}

asio::awaitable<error_code> resolve_and_connect(tcp::socket& socket, const std::string& host, std::uint16_t port) {
    tcp::resolver resolver(socket.get_executor());
    auto [resolved, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), use_tuple);
    if (resolved) co_return resolved;
    auto [connected, endpoint] = co_await asio::async_connect(socket, endpoints, use_tuple);
    co_return connected;
}

asio::awaitable<orvane::Result<void, TelnetError>> open_socket(tcp::socket& socket, const std::string& host,
                                                               std::uint16_t port, std::uint64_t timeout) {
    asio::steady_timer timer(socket.get_executor(), std::chrono::seconds(timeout));
    auto first = co_await (resolve_and_connect(socket, host, port) || timer.async_wait(use_tuple));
    if (first.index() == 0) {
        const auto cause = std::get<0>(first);
        if (!cause) co_return orvane::Result<void, TelnetError>{};
        if (cause != asio::error::timed_out) co_return orvane::fail(io_error(cause));
    }
    co_return orvane::fail(connection_timeout(host, port, timeout));
}

asio::awaitable<void> queue_failure(ReaderQueue::Sender& queue, error_code cause) {
    ReaderEvent failure{io_error(cause), {}};
    auto sent = co_await queue.async_send(std::move(failure));
    if (!sent) SPDLOG_LOGGER_ERROR(&log(), "发送出错信息时失败: {}", sent.error().message);
}

asio::awaitable<void> read_loop(tcp::socket& socket, ReaderQueue::Sender& queue) {
    Bytes input(read_buffer_size);
    orvane::UiBacklog read_ahead(reader_queue_capacity, reader_bytes_waiting);
    for (;;) {
        // Bytes already waiting are read at once: during a flood the reader goes from one read
        // to the next without a round through the reactor. It still gives way to the writer
        // on its strand, since the queue and the read-ahead park it while the dispatcher is
        // behind, and an empty socket makes it wait. A stop is seen before the next read, as
        // a read that never waits would not meet it in the wait.
        const auto cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none) co_return;
        error_code read_error;
        const std::size_t n = socket.read_some(asio::buffer(input), read_error);
        if (read_error == asio::error::would_block) {
            auto [waited] = co_await socket.async_wait(tcp::socket::wait_read, use_tuple);
            if (!waited) continue;
            if (waited == asio::error::operation_aborted) co_return;  // stopped
            SPDLOG_LOGGER_ERROR(&log(), "等待读取数据时出错: {}", waited.message());
            co_await queue_failure(queue, waited);
            co_return;
        }
        if (read_error == asio::error::eof || (!read_error && n == 0)) co_return;
        if (read_error) {
            SPDLOG_LOGGER_ERROR(&log(), "读取数据出错: {}", read_error.message());
            co_await queue_failure(queue, read_error);
            co_return;
        }
        // Taken before the chunk is made: g++ 12 mishandles a co_await among an aggregate's temporaries.
        auto credit = co_await read_ahead.take(n);
        ReaderEvent chunk{Bytes(input.begin(), input.begin() + n), std::move(credit)};
        auto sent = co_await queue.async_send(std::move(chunk));
        if (!sent) {
            // Closed: the dispatcher has given the connection up, nothing read is wanted any more.
            if (sent.error().is(orvane::ChannelErrc::cancelled) || sent.error().is(orvane::ChannelErrc::closed)) {
                co_return;
            }
            SPDLOG_LOGGER_ERROR(&log(), "发送数据失败: {}", sent.error().message);
        }
    }
}

// Ends when a value arrives; a closed stop queue never ends it (only the reader's end does).
asio::awaitable<void> watch_stop(StopQueue::Receiver& stop) {
    auto got = co_await stop.async_recv();
    if (got || got.error().is(orvane::ChannelErrc::cancelled)) co_return;
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(use_tuple);
}

using SharedOutgoing = std::shared_ptr<OutgoingQueue::Receiver>;

// `abort` is the dispatcher's own stop, for a stream it cannot go on with.
asio::awaitable<void> reader_task(std::shared_ptr<tcp::socket> socket, ReaderQueue::Sender queue,
                                  StopQueue::Receiver stop, StopQueue::Receiver abort,
                                  SharedOutgoing outgoing) {
    auto ended = co_await (read_loop(*socket, queue) || watch_stop(stop) || watch_stop(abort));
    if (ended.index() != 0) {
        // Closed by the terminal or the dispatcher: the server and the writer learn it at once.
        error_code ignored;
        socket->shutdown(tcp::socket::shutdown_both, ignored);
    }
    // The connection is over: later sends fail instead of vanishing, and once the writer has
    // sent what was queued the socket closes (it would sit half-closed until the next attempt).
    outgoing->close();
}

asio::awaitable<void> writer_task(std::shared_ptr<tcp::socket> socket, SharedOutgoing outgoing) {
    for (;;) {
        auto bytes = co_await outgoing->async_recv();
        if (!bytes) break;
        auto [written, n] = co_await asio::async_write(*socket, asio::buffer(*bytes), use_tuple);
        if (written) SPDLOG_LOGGER_ERROR(&log(), "发送用户命令失败：{}", written.message());
    }
    error_code ignored;
    socket->shutdown(tcp::socket::shutdown_send, ignored);
}

class Dispatcher {
public:
    Dispatcher(IacHandlerMap handlers, CompressionFlag compression, TerminalQueue::Sender to_terminal,
               StopQueue::Sender abort_reader)
        : handlers_(std::move(handlers)),
          compression_(std::move(compression)),
          decoder_(*compression_),
          to_terminal_(std::move(to_terminal)),
          abort_reader_(std::move(abort_reader)) {}

    asio::awaitable<void> run(ReaderQueue::Receiver events) {
        for (;;) {
            auto event = co_await events.async_recv();
            if (!event) break;
            if (auto* failure = std::get_if<TelnetError>(&event->value)) {
                SPDLOG_LOGGER_ERROR(&log(), "收到错误反馈：{}", failure->debug());
                break;
            }
            co_await on_chunk(std::get<Bytes>(event->value));
            if (decoder_.failure()) {
                co_await give_up_corrupt_stream();
                break;
            }
        }
        std::optional<std::string> end;
        auto sent = co_await to_terminal_.async_send(std::move(end));
        if (!sent) SPDLOG_LOGGER_ERROR(&log(), "发送连接已断开通知消息失败：{}", sent.error().message);
    }

private:
    asio::awaitable<void> on_chunk(const Bytes& chunk) {
        decoder_.feed(chunk);
        // A read's text is about as long as its bytes: one allocation instead of a string
        // grown step by step, each step taken from the arena the display frees into.
        text_.reserve(text_.size() + chunk.size());
        do {
            while (auto event = decoder_.next(text_)) {
                co_await pass_on_text();
                co_await std::visit([this](auto& e) { return call_handler(e); }, *event);
            }
            co_await pass_on_text();
        } while (!decoder_.drained());
    }

    // Past a corrupt compressed stream every byte would be garbage: the connection ends, and the
    // user is told why on a line of its own (the failure itself is logged once, where found).
    asio::awaitable<void> give_up_corrupt_stream() {
        (void)abort_reader_.try_send(std::monostate{});
        if (!at_line_start_) text_ = "\r\n";
        text_ += "\x1b[1;31m服务器发来的压缩数据已损坏，连接已断开！\x1b[0m\r\n";
        co_await pass_on_text();
    }

    asio::awaitable<void> pass_on_text() {
        if (text_.empty()) co_return;
        at_line_start_ = text_.back() == '\n';
        std::optional<std::string> text = std::exchange(text_, {});
        auto sent = co_await to_terminal_.async_send(std::move(text));
        if (!sent) SPDLOG_LOGGER_ERROR(&log(), "发送业务数据失败：{}", sent.error().message);
    }

    IacHandler* find_handler(TelnetOption option, const char* missing_text) {
        if (auto it = handlers_.find(option); it != handlers_.end()) return it->second.get();
        log().warn(fmt::runtime(missing_text), option_name(option));
        auto fallback = handlers_.find(TelnetOption::Unknown);
        return fallback == handlers_.end() ? nullptr : fallback->second.get();
    }

    asio::awaitable<void> call_handler(Negotiation& n) {
        if (auto* handler = find_handler(option_from_code(n.option), "未找到对应的IAC处理器！{} 将使用默认处理器")) {
            std::optional<Bytes> no_payload;
            co_await handler->handle(n.command, std::move(no_payload), n.option);
        }
    }

    asio::awaitable<void> call_handler(Subnegotiation& s) {
        if (auto* handler = find_handler(s.option, "未找到对应的IAC子协商处理器！{} 将使用默认处理器")) {
            std::optional<Bytes> payload = std::move(s.payload);
            co_await handler->handle(TelnetCommand::SB, std::move(payload), s.code);
        }
    }

    IacHandlerMap handlers_;
    CompressionFlag compression_;
    StreamDecoder decoder_;
    TerminalQueue::Sender to_terminal_;
    StopQueue::Sender abort_reader_;
    std::string text_;
    bool at_line_start_ = true;
};

asio::awaitable<void> dispatcher_task(std::unique_ptr<Dispatcher> dispatcher, ReaderQueue::Receiver events) {
    co_await dispatcher->run(std::move(events));
}

}  // namespace

TelnetClient::TelnetClient(std::string address, std::uint16_t port, std::uint64_t connect_timeout)
    : address_(std::move(address)),
      port_(port),
      connect_timeout_(connect_timeout),
      handlers_(IacHandlerMap{}) {}

asio::awaitable<orvane::Result<void, TelnetError>> TelnetClient::connect(TelnetSender sender, NawsSize naws_size,
                                                                         std::uint64_t tab_id,
                                                                         TerminalQueue::Sender to_terminal,
                                                                         OutgoingQueue::Receiver outgoing,
                                                                         StopQueue::Receiver stop,
                                                                         std::optional<std::string> opened_text) {
    auto executor = co_await asio::this_coro::executor;
    // Reader and writer share the socket, so they share a strand too.
    auto socket_strand = asio::make_strand(executor);
    auto socket = std::make_shared<tcp::socket>(socket_strand);
    auto opened = co_await open_socket(*socket, address_, port_, connect_timeout_);
    if (!opened) {
        SPDLOG_LOGGER_ERROR(&log(), "连接出错: {}", opened.error().text());
        co_return opened;
    }
    error_code ignored;
    socket->non_blocking(true, ignored);
    if (opened_text) {
        auto sent = co_await to_terminal.async_send(std::move(opened_text));
        if (!sent) SPDLOG_LOGGER_ERROR(&log(), "发送业务数据失败：{}", sent.error().message);
    }

    auto [events_tx, events_rx] = ReaderQueue::make(reader_queue_capacity);
    auto [abort_tx, abort_rx] = StopQueue::make(1);
    auto compression = std::make_shared<std::atomic<bool>>(false);
    if (handlers_) {
        IacHandlerMap handlers = std::move(*handlers_);
        handlers_.reset();
        register_iac_handlers(handlers, sender, naws_size, compression, tab_id, negotiation_);
        auto dispatcher = std::make_unique<Dispatcher>(std::move(handlers), compression, std::move(to_terminal),
                                                       std::move(abort_tx));
        start(asio::make_strand(executor), dispatcher_task(std::move(dispatcher), std::move(events_rx)));
    }
    auto shared_outgoing = std::make_shared<OutgoingQueue::Receiver>(std::move(outgoing));
    start(socket_strand, reader_task(socket, std::move(events_tx), std::move(stop), std::move(abort_rx),
                                     shared_outgoing));
    start(socket_strand, writer_task(socket, std::move(shared_outgoing)));
    co_return orvane::Result<void, TelnetError>{};
}

}  // namespace telnet
