#include "support/loopback.hpp"
#include "support/zlib_stream.hpp"
#include "platform/log.hpp"
#include "testkit/loopback.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace telnet {
namespace {

using testing::bytes;
using testing::ClientSide;
using testing::Deflater;
using testing::ScriptedPeer;

// One scripted session: negotiation, text, MCCP2 started in the same write as its first
// compressed data, a large compressed burst, then the server closes.
TEST(TelnetClient, ScriptedSession) {
    ScriptedPeer peer;
    ClientSide client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port(), naws_size_bytes(100, 30)).ok());
    peer.accept();

    struct Exchange {
        std::string server;
        std::string reply;
    };
    const Exchange negotiation[] = {
        {bytes({255, 253, 24}), bytes({255, 251, 24})},
        {bytes({255, 250, 24, 1, 255, 240}), bytes({255, 250, 24, 0, 'a', 'n', 's', 'i', 255, 240})},
        {bytes({255, 253, 31}), bytes({255, 251, 31, 255, 250, 31, 0, 100, 0, 30, 255, 240})},
        {bytes({255, 251, 1}), bytes({255, 253, 1})},
        {bytes({255, 253, 1}), bytes({255, 252, 1})},
        {bytes({255, 251, 3}), ""},
        {bytes({255, 253, 3}), bytes({255, 251, 3})},
        {bytes({255, 251, 91}), bytes({255, 253, 91})},
        {bytes({255, 253, 201}) + bytes({255, 251, 201}), bytes({255, 252, 201, 255, 254, 201})},
        {bytes({255, 253, 32}) + bytes({255, 254, 32}), bytes({255, 252, 32})},
        {bytes({255, 251, 86}), bytes({255, 253, 86})},
    };
    for (const auto& step : negotiation) {
        peer.send(step.server);
        if (!step.reply.empty()) {
            EXPECT_EQ(peer.read(step.reply.size()), step.reply);
        }
    }

    peer.send("abc" + bytes({255, 241}) + "d\xE4\xB8");
    peer.send("\xAD" "文\r\n");
    EXPECT_EQ(client.text_until("\r\n"), "abcd中文\r\n");

    Deflater z;
    peer.send("plain" + bytes({255, 250, 86, 255, 240}) +
              z.deflate("inflated " + bytes({255, 253, 24}) + "after"));
    EXPECT_EQ(peer.read(3), bytes({255, 251, 24}));
    EXPECT_EQ(client.text_until("after"), "plaininflated after");

    std::string burst;
    while (burst.size() < 600000) burst += "room " + std::to_string(burst.size() % 7) + "\r\n";
    peer.send(z.deflate(burst));
    EXPECT_EQ(client.text(burst.size()).size(), burst.size());

    peer.send(z.deflate("bye", Z_FINISH) + "raw tail");
    EXPECT_EQ(client.text_until("raw tail"), "byeraw tail");

    peer.close();
    EXPECT_EQ(client.until_end(), std::optional<std::string>(""));
}

TEST(TelnetClient, QueuedBytesGoOutInOrderAndDroppingEverySenderShutsTheWriteSide) {
    ScriptedPeer peer;
    ClientSide client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()).ok());
    peer.accept();
    client.send("look\r\n");
    client.send("north\r\n");
    EXPECT_EQ(peer.read(13), "look\r\nnorth\r\n");
    client.drop_sender();
    // The option handlers hold the last clones until the server's side ends.
    peer.send(bytes({255, 253, 24}));
    EXPECT_EQ(peer.read(3), bytes({255, 251, 24}));
    peer.shutdown_write();
    EXPECT_TRUE(client.until_end().has_value());
    EXPECT_TRUE(peer.at_eof());
}

TEST(TelnetClient, TheServerEndingTheConnectionClosesOursAndLaterSendsFail) {
    ScriptedPeer peer;
    ClientSide client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()).ok());
    peer.accept();
    peer.shutdown_write();
    EXPECT_TRUE(client.until_end().has_value());
    // The terminal still holds its sender: the socket closes all the same.
    EXPECT_TRUE(peer.at_eof());
    EXPECT_THROW(client.send("look\r\n"), std::runtime_error);
}

TEST(TelnetClient, StopClosesTheConnectionAtOnce) {
    ScriptedPeer peer;
    // The reader waits on a quiet socket without end: only an immediate stop ends this in time.
    ClientSide client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()).ok());
    peer.accept();
    peer.send("hello");
    EXPECT_EQ(client.text(5), "hello");
    client.stop();
    EXPECT_TRUE(peer.at_eof());
    EXPECT_TRUE(client.until_end().has_value());
}

TEST(TelnetClient, StopReachesAReaderBlockedOnAFullQueue) {
    ScriptedPeer peer;
    ClientSide client(1);
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()).ok());
    peer.accept();
    // Nobody reads the terminal queue: dispatcher and then reader wait for room.
    peer.flood();
    client.stop();
    EXPECT_TRUE(peer.at_eof());
}

// The reader goes from read to read while a flood keeps the socket full and the terminal keeps
// up: the writer on its strand still gets a command out, and a stop still ends the connection.
TEST(TelnetClient, AFloodTheTerminalKeepsUpWithHoldsBackNeitherACommandNorAStop) {
    ScriptedPeer peer;
    ClientSide client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()).ok());
    peer.accept();
    bool closed = false;
    std::thread flood([&] { closed = peer.flood_until_closed(); });
    std::optional<std::string> ended;
    std::thread terminal([&] { ended = client.until_end(); });
    client.send("look\r\n");
    EXPECT_EQ(peer.read(6), "look\r\n");
    client.stop();
    flood.join();
    terminal.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ended.has_value());
}

// Corrupt MCCP2 data: the client ends the connection, tells the user on a line of its own and
// logs the failure once, however much more garbage was already on its way.
TEST(TelnetClient, ACorruptCompressedStreamEndsTheConnection) {
    const auto logger = orvane::log::get("telnet_client");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    logger->sinks().push_back(caught);
    {
        ScriptedPeer peer;
        ClientSide client;
        ASSERT_TRUE(client.connect("127.0.0.1", peer.port()).ok());
        peer.accept();
        peer.send(bytes({255, 251, 86}));
        EXPECT_EQ(peer.read(3), bytes({255, 253, 86}));
        std::string garbage = "Welcome" + bytes({255, 250, 86, 255, 240}) + "not zlib at all";
        while (garbage.size() < 600000) garbage += "more garbage ";
        try {
            peer.send(garbage);
        } catch (const std::runtime_error&) {
            // The client may hang up before all of it is out.
        }
        EXPECT_EQ(client.until_end(),
                  std::optional<std::string>("Welcome\r\n\x1b[1;31m服务器发来的压缩数据已损坏，连接已断开！\x1b[0m\r\n"));
        EXPECT_TRUE(peer.at_eof());
    }
    logger->sinks().pop_back();
    std::vector<std::string> errors;
    for (const auto& record : caught->last_raw())
        if (record.level >= spdlog::level::warn) errors.emplace_back(record.payload.data(), record.payload.size());
    ASSERT_EQ(errors.size(), 1u) << errors.back();
    EXPECT_TRUE(errors[0].starts_with("解压数据时出错 ")) << errors[0];
}

// A port that accepts nothing: its only backlog slot is taken and the second SYN goes unanswered.
struct SilentPort {
    testkit::Listener listener = testkit::listen_on_loopback(0);
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = listener.port;

    SilentPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~SilentPort() {
        ::close(filler);
        ::close(listener.socket);
    }
};

std::uint16_t closed_port() {
    ScriptedPeer peer;
    return peer.port();  // closed again when the peer goes
}

TEST(TelnetClient, ConnectFailures) {
    SilentPort silent;
    const std::uint16_t refused = closed_port();
    {
        ClientSide client;
        auto result = client.connect("127.0.0.1", silent.port, naws_size_bytes(80, 24), 1);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), "连接到 127.0.0.1:" + std::to_string(silent.port) + " 超时: 1秒");
    }
    {
        ClientSide client;
        auto result = client.connect("127.0.0.1", refused);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), "IO错误: Connection refused");
        EXPECT_TRUE(std::holds_alternative<telnet_errors::Io>(result.error().kind));
    }
}

}  // namespace
}  // namespace telnet
