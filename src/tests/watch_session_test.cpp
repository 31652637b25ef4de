// The watch session against a TLS WebSocket server on 127.0.0.1 that the test plays.
#include <utility>

#include "remote_watch/watch_session.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace orvane;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

std::string file_text(const std::string& name) {
    std::ifstream in(std::string(ORVANE_TEST_DATA) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The curve's base point, compressed: a valid server key whose private half nobody needs here.
WatchBytes sm2_public_point() {
    const char* hex = "0232C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";
    WatchBytes point;
    for (int i = 0; hex[i]; i += 2) point.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return point;
}

// Bounded polling for what another thread delivers; the bound only keeps a broken run finite.
template <class Poll>
auto wait_for(Poll poll) -> decltype(poll()) {
    for (int i = 0; i < 2000; ++i) {
        if (auto got = poll()) return got;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

struct Received {
    bool binary = false;
    std::string bytes;
};

// One client, scripted: takes the registration, asks for the tab list, sends a command, then
// reads until the client closes.
class WatchServerPeer {
public:
    WatchServerPeer() : tls_(ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        const std::string cert = file_text("tls_test_cert.pem");
        const std::string key = file_text("tls_test_key.pem");
        tls_.use_certificate_chain(asio::buffer(cert));
        tls_.use_private_key(asio::buffer(key), ssl::context::pem);
        thread_ = std::thread([this] { serve(); });
    }
    ~WatchServerPeer() {
        if (thread_.joinable()) thread_.join();
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    void join() { thread_.join(); }

    std::mutex mutex;
    std::vector<Received> received;
    std::atomic<bool> got_status{false};
    beast::error_code close_error;

private:
    void serve() {
        beast::error_code error;
        tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error) return;
        websocket::stream<beast::ssl_stream<tcp::socket>> ws(std::move(socket), tls_);
        ws.next_layer().handshake(ssl::stream_base::server, error);
        if (!error) ws.accept(error);
        if (error) return;
        read_one(ws);
        read_one(ws);
        ws.binary(true);
        const std::uint8_t tab_list[] = {9, 0};
        ws.write(asio::buffer(tab_list), error);
        WatchCompressor compressor;
        auto command = compressor.compress_watch_payload(R"({"c":"look","tid":"42"})");
        ws.write(asio::buffer(make_watch_frame(WatchFrameKind::Control, *command)), error);
        while (read_one(ws)) {
        }
    }

    template <class Ws>
    bool read_one(Ws& ws) {
        beast::flat_buffer buffer;
        beast::error_code error;
        ws.read(buffer, error);
        std::lock_guard lock(mutex);
        if (error) {
            close_error = error;
            return false;
        }
        received.push_back({ws.got_binary(), beast::buffers_to_string(buffer.data())});
        if (received.back().binary && !received.back().bytes.empty() && received.back().bytes[0] == 7)
            got_status.store(true);
        return true;
    }

    asio::io_context io_;
    ssl::context tls_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

std::shared_ptr<ssl::context> trusting_test_cert() {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_client);
    const std::string cert = file_text("tls_test_cert.pem");
    tls->add_certificate_authority(asio::buffer(cert));
    return tls;
}

class WatchSessionTest : public ::testing::Test {
protected:
    WatchSessionTest() {
        dov::create_control_channel();
        dov::install_ui_channel(&ui);
        set_watch_server_key(sm2_public_point());
        set_connection_token("code-1");
    }
    ~WatchSessionTest() override { dov::install_ui_channel(nullptr); }

    void connect(const WatchSession& session) {
        asio::co_spawn(runtime().executor(), watch_connect_attempt(session, {}), asio::use_future).get();
    }

    template <class Message>
    bool ui_got() {
        return wait_for([&]() -> std::optional<bool> {
                   while (auto message = ui.try_take())
                       if (std::holds_alternative<Message>(*message)) return true;
                   return std::nullopt;
               })
            .has_value();
    }

    dov::UiChannel ui;
};

TEST_F(WatchSessionTest, RegistersMirrorsTakesCommandsAndDisconnects) {
    WatchServerPeer peer;
    set_watch_server({"127.0.0.1:" + std::to_string(peer.port()), trusting_test_cert()});
    auto commands = dov::control_channel()->subscribe();
    WatchSession session;
    connect(session);
    ASSERT_TRUE(dov::watch_connected());
    EXPECT_FALSE(watch_registering().load());
    ASSERT_TRUE(session.sender());

    // The outgoing loop subscribes as it starts: offer the status until it comes through.
    const dov::control::RemoteData status{dov::remote::Status{{"42", dov::TabStatus::Idle}}};
    for (int i = 0; i < 400 && !peer.got_status.load(); ++i) {
        (void)dov::send_control_message(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(peer.got_status.load());

    EXPECT_TRUE(ui_got<dov::ui::SendTabListToWatcher>());
    auto command = wait_for([&]() -> std::optional<dov::control::RemoteControl> {
        while (auto got = commands.try_recv())
            if (auto* remote = std::get_if<dov::control::RemoteControl>(&*got)) return *remote;
        return std::nullopt;
    });
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (dov::control::RemoteControl{42, "look"}));

    disconnect_watch(session, false);
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_FALSE(watch_auto_reconnect().load());
    EXPECT_FALSE(session.sender());
    disconnect_watch(session, true);  // nothing live: only the value is kept
    EXPECT_TRUE(watch_auto_reconnect().load());
    EXPECT_TRUE(ui_got<dov::ui::ReconnectWatch>());
    peer.join();

    std::lock_guard lock(peer.mutex);
    ASSERT_GE(peer.received.size(), 3u);
    EXPECT_FALSE(peer.received[0].binary);
    EXPECT_EQ(peer.received[0].bytes, R"({"producer":true,"token":"code-1","uname":"orvane"})");
    ASSERT_TRUE(peer.received[1].binary);
    EXPECT_EQ(peer.received[1].bytes[0], 4);
    // Kind byte, C1, C3, then C2 as long as the greeting "orvane_" + up to ten digits.
    const std::size_t greeting_size = peer.received[1].bytes.size() - 1 - 33 - 32;
    EXPECT_GE(greeting_size, watch_greeting(0).size());
    EXPECT_LE(greeting_size, watch_greeting(4294967295u).size());
    EXPECT_EQ(peer.received[2].bytes, std::string("\x07") + R"({"tid":"42","st":"Idle"})");
    EXPECT_EQ(peer.close_error, websocket::error::closed);
}

TEST_F(WatchSessionTest, RefusedServerIsTriedFourTimesThenLeftDisconnected) {
    unsigned short port = 0;
    {
        asio::io_context io;
        tcp::acceptor closed_again(io, {asio::ip::make_address("127.0.0.1"), 0});
        port = closed_again.local_endpoint().port();
    }
    set_watch_server({"127.0.0.1:" + std::to_string(port), trusting_test_cert()});
    WatchSession session;
    watch_connection_thread(session, {});
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_FALSE(watch_registering().load());
    EXPECT_FALSE(session.sender());
}

}  // namespace
