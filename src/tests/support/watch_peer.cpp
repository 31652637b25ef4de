#include <utility>

#include "support/watch_peer.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace orvane::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

std::string data_file(const std::string& name) {
    std::ifstream in(std::string(ORVANE_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything of one connection lives on the peer's one thread.
struct Connection {
    Connection(tcp::socket socket, ssl::context& tls) : ws(std::move(socket), tls), wake(ws.get_executor()) {}
    websocket::stream<beast::ssl_stream<tcp::socket>> ws;
    asio::steady_timer wake;
    std::deque<std::optional<std::string>> outbox;  // empty: a close frame
    bool done = false;
    bool closing = false;  // the server sent its close frame
    int index = -1;
};

}  // namespace

struct WatchPeer::Impl {
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    std::atomic<bool> hold{false};
    std::atomic<bool> hold_reads{false};
    std::shared_ptr<Connection> newest;  // peer thread only
    std::thread thread;

    mutable std::mutex mutex;
    std::vector<std::vector<WatchReceived>> received;
    std::vector<bool> closed_by_client;
    std::vector<int> pings;

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(tuple_awaitable);
            if (error) co_return;
            asio::co_spawn(io, serve(std::make_shared<Connection>(std::move(socket), tls)), asio::detached);
        }
    }

    asio::awaitable<void> serve(std::shared_ptr<Connection> c) {
        asio::steady_timer pause(io);
        while (hold.load()) {
            pause.expires_after(10ms);
            co_await pause.async_wait(tuple_awaitable);
        }
        auto [tls_error] = co_await c->ws.next_layer().async_handshake(ssl::stream_base::server, tuple_awaitable);
        if (tls_error) co_return;
        auto [upgrade_error] = co_await c->ws.async_accept(tuple_awaitable);
        if (upgrade_error) co_return;
        {
            std::lock_guard lock(mutex);
            c->index = static_cast<int>(received.size());
            received.emplace_back();
            closed_by_client.push_back(false);
            pings.push_back(0);
        }
        newest = c;
        c->ws.control_callback([this, index = c->index](websocket::frame_type kind, beast::string_view) {
            std::lock_guard lock(mutex);
            if (kind == websocket::frame_type::ping) ++pings[index];
        });
        asio::co_spawn(io, write_loop(c), asio::detached);
        while (hold_reads.load()) {
            pause.expires_after(10ms);
            co_await pause.async_wait(tuple_awaitable);
        }
        for (;;) {
            beast::flat_buffer buffer;
            auto [error, size] = co_await c->ws.async_read(buffer, tuple_awaitable);
            std::lock_guard lock(mutex);
            if (error) {
                closed_by_client[c->index] = error == websocket::error::closed && !c->closing;
                break;
            }
            received[c->index].push_back({c->ws.got_binary(), beast::buffers_to_string(buffer.data())});
        }
        c->done = true;
        c->wake.cancel();
        if (newest == c) newest.reset();
    }

    asio::awaitable<void> write_loop(std::shared_ptr<Connection> c) {
        while (!c->done) {
            while (!c->outbox.empty() && !c->done) {
                auto message = std::move(c->outbox.front());
                c->outbox.pop_front();
                if (!message) {
                    c->closing = true;
                    co_await c->ws.async_close(websocket::close_code::normal, tuple_awaitable);
                    continue;
                }
                c->ws.binary(true);
                co_await c->ws.async_write(asio::buffer(*message), tuple_awaitable);
            }
            c->wake.expires_at(asio::steady_timer::time_point::max());
            co_await c->wake.async_wait(tuple_awaitable);
        }
    }

    void queue(std::optional<std::string> message) {
        asio::post(io, [this, message = std::move(message)]() mutable {
            if (!newest) return;
            newest->outbox.push_back(std::move(message));
            newest->wake.cancel();
        });
    }
};

WatchPeer::WatchPeer() : impl_(std::make_unique<Impl>()) {
    const std::string cert = data_file("tls_test_cert.pem");
    const std::string key = data_file("tls_test_key.pem");
    impl_->tls.use_certificate_chain(asio::buffer(cert));
    impl_->tls.use_private_key(asio::buffer(key), ssl::context::pem);
    asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

WatchPeer::~WatchPeer() {
    impl_->io.stop();
    impl_->thread.join();
}

std::string WatchPeer::address() const { return "127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()); }

std::shared_ptr<ssl::context> WatchPeer::client_tls() {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    const std::string cert = data_file("tls_test_cert.pem");
    tls->add_certificate_authority(asio::buffer(cert));
    return tls;
}

int WatchPeer::connections() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->received.size());
}

std::vector<WatchReceived> WatchPeer::received(int index) const {
    std::lock_guard lock(impl_->mutex);
    if (index < 0 || index >= static_cast<int>(impl_->received.size())) return {};
    return impl_->received[index];
}

bool WatchPeer::closed_by_client(int index) const {
    std::lock_guard lock(impl_->mutex);
    return index >= 0 && index < static_cast<int>(impl_->closed_by_client.size()) && impl_->closed_by_client[index];
}

void WatchPeer::send_binary(std::string bytes) { impl_->queue(std::move(bytes)); }
void WatchPeer::close() { impl_->queue(std::nullopt); }
void WatchPeer::hold_handshakes(bool hold) { impl_->hold.store(hold); }
void WatchPeer::hold_reads(bool hold) { impl_->hold_reads.store(hold); }

int WatchPeer::pings(int index) const {
    std::lock_guard lock(impl_->mutex);
    return index >= 0 && index < static_cast<int>(impl_->pings.size()) ? impl_->pings[index] : 0;
}

}  // namespace orvane::test
