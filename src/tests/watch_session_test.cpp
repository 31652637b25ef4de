// The watch session against a TLS WebSocket server on 127.0.0.1 that the test plays.
#include <utility>

#include "remote_watch/watch_address.hpp"
#include "remote_watch/watch_session.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include "support/watch_peer.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <array>
#include <future>
#include <thread>

namespace {

using namespace orvane;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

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

bool got_status(const test::WatchPeer& peer) {
    for (const auto& message : peer.received(0))
        if (message.binary && !message.bytes.empty() && message.bytes[0] == 7) return true;
    return false;
}

class WatchSessionTest : public ::testing::Test {
protected:
    WatchSessionTest() {
        dov::create_control_channel();
        earlier_ui = dov::install_ui_channel(&ui);
        set_watch_server_key(sm2_public_point());
        set_connection_token("code-1");
    }
    ~WatchSessionTest() override { dov::install_ui_channel(earlier_ui); }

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
    dov::UiChannel* earlier_ui = nullptr;
};

TEST_F(WatchSessionTest, RegistersMirrorsTakesCommandsAndDisconnects) {
    test::WatchPeer peer;
    set_watch_server({peer.address(), test::WatchPeer::client_tls()});
    auto commands = dov::control_channel()->subscribe();
    WatchSession session;
    connect(session);
    ASSERT_TRUE(dov::watch_connected());
    EXPECT_FALSE(watch_registering().load());
    ASSERT_TRUE(session.sender());

    // Registration first; then the watcher asks for the tab list and sends a command.
    ASSERT_TRUE(wait_for([&] { return peer.received(0).size() >= 2; }));
    peer.send_binary(std::string("\x09\x00", 2));
    WatchCompressor compressor;
    auto command = compressor.compress_watch_payload(R"({"c":"look","tid":"42"})");
    const WatchBytes control = make_watch_frame(WatchFrameKind::Control, *command);
    peer.send_binary(std::string(control.begin(), control.end()));

    // The outgoing loop subscribes as it starts: offer the status until it comes through.
    const dov::control::RemoteData status{dov::remote::Status{{"42", dov::TabStatus::Idle}}};
    for (int i = 0; i < 400 && !got_status(peer); ++i) {
        (void)dov::send_control_message(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(got_status(peer));

    EXPECT_TRUE(ui_got<dov::ui::SendTabListToWatcher>());
    auto remote = wait_for([&]() -> std::optional<dov::control::RemoteControl> {
        while (auto got = commands.try_recv())
            if (auto* remote = std::get_if<dov::control::RemoteControl>(&*got)) return *remote;
        return std::nullopt;
    });
    ASSERT_TRUE(remote);
    EXPECT_EQ(*remote, (dov::control::RemoteControl{42, "look"}));

    disconnect_watch(session, false);
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_FALSE(watch_auto_reconnect().load());
    EXPECT_FALSE(session.sender());
    disconnect_watch(session, true);  // nothing live: only the value is kept
    EXPECT_TRUE(watch_auto_reconnect().load());
    EXPECT_TRUE(ui_got<dov::ui::ReconnectWatch>());
    EXPECT_TRUE(wait_for([&] { return peer.closed_by_client(0); }));

    const auto received = peer.received(0);
    ASSERT_GE(received.size(), 3u);
    EXPECT_FALSE(received[0].binary);
    EXPECT_EQ(received[0].bytes, R"({"producer":true,"token":"code-1","uname":"orvane"})");
    ASSERT_TRUE(received[1].binary);
    EXPECT_EQ(received[1].bytes[0], 4);
    // Kind byte, C1, C3, then C2 as long as the greeting "orvane_" + up to ten digits.
    const std::size_t greeting_size = received[1].bytes.size() - 1 - 33 - 32;
    EXPECT_GE(greeting_size, watch_greeting(0).size());
    EXPECT_LE(greeting_size, watch_greeting(4294967295u).size());
    EXPECT_EQ(received[2].bytes, std::string("\x07") + R"({"tid":"42","st":"Idle"})");
}

TEST_F(WatchSessionTest, RefusedServerIsTriedFourTimesThenLeftDisconnected) {
    unsigned short port = 0;
    {
        asio::io_context io;
        tcp::acceptor closed_again(io, {asio::ip::make_address("127.0.0.1"), 0});
        port = closed_again.local_endpoint().port();
    }
    set_watch_server({"127.0.0.1:" + std::to_string(port), test::WatchPeer::client_tls()});
    WatchSession session;
    asio::co_spawn(runtime().executor(), watch_connection_thread(session, {}), asio::use_future).get();
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_FALSE(watch_registering().load());
    EXPECT_FALSE(session.sender());
}

// Attempts wait on the runtime without holding a worker: more attempts than workers all finish.
TEST_F(WatchSessionTest, MoreSimultaneousAttemptsThanWorkersAllFinish) {
    test::WatchPeer peer;
    set_watch_server({peer.address(), test::WatchPeer::client_tls()});
    peer.hold_handshakes(true);
    std::array<WatchSession, 3> sessions;
    std::vector<std::future<void>> attempts;
    {
        Runtime two_workers(2, 1);
        for (const auto& session : sessions)
            attempts.push_back(asio::co_spawn(two_workers.executor(), watch_connection_thread(session, {}),
                                              asio::use_future));
        peer.hold_handshakes(false);
        for (auto& attempt : attempts) EXPECT_EQ(attempt.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(peer.connections(), 3);
        for (const auto& session : sessions) EXPECT_TRUE(session.sender());
        for (const auto& session : sessions) disconnect_watch(session, true);
    }
}

TEST_F(WatchSessionTest, AnExpiredCodeIsNeverRegistered) {
    test::WatchPeer peer;
    set_watch_server({peer.address(), test::WatchPeer::client_tls()});
    const auto now = std::chrono::steady_clock::now();
    set_connection_token("old-code", now - std::chrono::seconds(301));
    EXPECT_TRUE(connection_token_expired());
    auto [sender, receiver] = make_watch_queue();
    EXPECT_FALSE(register_watch_session(sender));
    EXPECT_FALSE(receiver.try_recv());

    WatchSession session;
    connect(session);
    EXPECT_FALSE(dov::watch_connected());
    EXPECT_FALSE(session.sender());
    EXPECT_EQ(peer.connections(), 0);

    set_connection_token("", now);
    EXPECT_TRUE(connection_token_expired());
    set_connection_token("fresh-code", now - std::chrono::seconds(299));
    EXPECT_FALSE(connection_token_expired());
    set_connection_token("code-1");
}

TEST_F(WatchSessionTest, ServerThatCannotBeTrustedIsRefusedBeforeTheUpgrade) {
    test::WatchPeer peer;
    const std::string port = peer.address().substr(peer.address().rfind(':'));
    struct Case {
        const char* title;
        WatchServer server;
    };
    const std::vector<Case> cases = {
        {"certificate no authority vouches for", {peer.address(), nullptr}},
        {"certificate for another host name", {"localhost" + port, test::WatchPeer::client_tls()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        set_watch_server(c.server);
        WatchSession session;
        auto outcome =
            asio::co_spawn(runtime().executor(), connect_watch_server(session), asio::use_future).get();
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(std::holds_alternative<watch_error::LowError>(outcome.error()));
        EXPECT_FALSE(session.sender());
    }
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(WatchSessionTest, AFrameOverTheLimitEndsTheSessionUnread) {
    test::WatchPeer peer;
    set_watch_server({peer.address(), test::WatchPeer::client_tls()});
    const auto logger = log::get("orvane::remote_data");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    logger->sinks().push_back(caught);
    WatchSession session;
    connect(session);
    ASSERT_TRUE(session.sender());
    while (ui.try_take()) {
    }
    // A tab-list request, padded past the limit: the watcher's ask must not come through.
    peer.send_binary(std::string((16u << 20) + 1, '\x09'));
    bool asked_for_tabs = false;
    const auto ended = wait_for([&]() -> std::optional<bool> {
        while (auto message = ui.try_take()) {
            asked_for_tabs |= std::holds_alternative<dov::ui::SendTabListToWatcher>(*message);
            if (std::holds_alternative<dov::ui::ReconnectWatch>(*message)) return true;
        }
        return std::nullopt;
    });
    EXPECT_TRUE(ended);
    logger->sinks().pop_back();
    EXPECT_FALSE(asked_for_tabs);
    EXPECT_FALSE(session.sender());
    EXPECT_FALSE(dov::watch_connected());
    // The session's end names its cause.
    std::vector<std::string> errors;
    for (const auto& record : caught->last_raw()) {
        if (record.level == spdlog::level::err) errors.emplace_back(record.payload.data(), record.payload.size());
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"读取websocket消息出错: 收到的消息超过 16 MiB，结束会话"}));
}

// With the period cut to 40 ms: a quiet server is pinged and its answers keep the session; a
// server that answers nothing is given up after three periods.
TEST_F(WatchSessionTest, QuietServerIsPingedAndASilentOneCountsAsLost) {
    struct ShortPeriod {
        ShortPeriod() { set_watch_silence_period(std::chrono::milliseconds(40)); }
        ~ShortPeriod() { set_watch_silence_period(std::chrono::seconds(10)); }
    } short_period;
    test::WatchPeer answering;
    set_watch_server({answering.address(), test::WatchPeer::client_tls()});
    WatchSession kept;
    connect(kept);
    ASSERT_TRUE(kept.sender());
    EXPECT_TRUE(wait_for([&] { return answering.pings(0) >= 4; }));
    EXPECT_TRUE(kept.sender()) << "four periods have passed, each ended by an answer";
    disconnect_watch(kept, true);

    test::WatchPeer silent;
    silent.hold_reads(true);
    set_watch_server({silent.address(), test::WatchPeer::client_tls()});
    WatchSession lost;
    connect(lost);
    ASSERT_TRUE(lost.sender());
    EXPECT_TRUE(wait_for([&] { return !lost.sender(); }));
}

TEST_F(WatchSessionTest, OutgoingLoopGoesOnAfterFallingBehind) {
    Broadcast<dov::ControlMessage> control(4);
    auto listener = control.subscribe();
    const dov::control::RemoteData status{dov::remote::Status{{"7", dov::TabStatus::Idle}}};
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(control.send(status));

    auto [sender, receiver] = make_watch_queue();
    WatchSession session;
    session.put(sender, 1);
    dov::set_watch_connected(true);
    runtime().spawn(watch_outgoing_loop(session, std::move(listener)));
    // The four still held, then one sent after the backlog.
    for (int i = 0; i < 5; ++i) {
        if (i == 4) { ASSERT_TRUE(control.send(status)); }
        auto message = receiver.recv_for(std::chrono::seconds(5));
        ASSERT_TRUE(message) << i;
        ASSERT_TRUE(std::holds_alternative<watch_message::Binary>(*message));
        EXPECT_EQ(std::get<watch_message::Binary>(*message).bytes[0], static_cast<std::uint8_t>(WatchFrameKind::Status));
    }
    control.close();
    dov::set_watch_connected(false);
}

TEST(WatchAddress, TakesHostNamesAddressesAndBracketedIpv6) {
    struct Case {
        const char* server;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"watch.example", "watch.example", "443"},
        {"watch.example:8443", "watch.example", "8443"},
        {"127.0.0.1:9", "127.0.0.1", "9"},
        {"[::1]:8443", "::1", "8443"},
        {"[2001:db8::5]", "2001:db8::5", "443"},
        {"2001:db8::5", "2001:db8::5", "443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        const auto split = split_watch_address(c.server);
        EXPECT_EQ(split.host, c.host);
        EXPECT_EQ(split.port, c.port);
    }
}

}  // namespace
