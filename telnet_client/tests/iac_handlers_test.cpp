#include <utility>

#include "iac_handlers.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace telnet {
namespace {

struct Case {
    const char* name;
    TelnetCommand command;
    std::uint8_t option;
    std::optional<Bytes> payload;
    Bytes reply;  // empty: no reply
};

// The eleven handlers of one connection, answering into a queue the test reads.
struct Registry {
    OutgoingQueue::Ends queue = OutgoingQueue::make(64);
    CompressionFlag compression = std::make_shared<std::atomic<bool>>(false);
    IacHandlerMap map;

    explicit Registry(NawsSize size = naws_size_bytes(100, 30), SharedNegotiation negotiation = nullptr) {
        register_iac_handlers(map, TelnetSender(queue.sender), size, compression, 7, std::move(negotiation));
    }

    // Runs the handler the dispatcher would pick and returns every reply it queued.
    std::vector<Bytes> run(TelnetCommand command, std::uint8_t option, std::optional<Bytes> payload = {}) {
        auto it = map.find(option_from_code(option));
        if (it == map.end()) it = map.find(TelnetOption::Unknown);
        boost::asio::io_context context;
        boost::asio::co_spawn(context, it->second->handle(command, std::move(payload), option), boost::asio::detached);
        context.run();
        std::vector<Bytes> replies;
        while (auto reply = queue.receiver.try_recv()) replies.push_back(std::move(*reply));
        return replies;
    }
};

using C = TelnetCommand;

TEST(IacHandlers, RepliesByOptionAndCommand) {
    const Case cases[] = {
        {"DO TTYPE", C::DO, 24, {}, {255, 251, 24}},
        {"TTYPE SEND", C::SB, 24, Bytes{1}, {255, 250, 24, 0, 'a', 'n', 's', 'i', 255, 240}},
        {"TTYPE WONT", C::WONT, 24, {}, {}},
        {"DO NAWS", C::DO, 31, {}, {255, 251, 31, 255, 250, 31, 0, 100, 0, 30, 255, 240}},
        {"NAWS SB", C::SB, 31, Bytes{}, {255, 250, 31, 0, 100, 0, 30, 255, 240}},
        {"DO GMCP refused", C::DO, 201, {}, {255, 252, 201}},
        {"DONT GMCP", C::DONT, 201, {}, {255, 252, 201}},
        {"WILL GMCP declined", C::WILL, 201, {}, {255, 254, 201}},
        {"WILL MXP accepted", C::WILL, 91, {}, {255, 253, 91}},
        {"DO MXP", C::DO, 91, {}, {255, 252, 91}},
        {"stray SE", C::SE, 65, {}, {}},
        {"WILL MCCP2", C::WILL, 86, {}, {255, 253, 86}},
        {"DO MCCP2", C::DO, 86, {}, {}},
        {"WILL ECHO", C::WILL, 1, {}, {255, 253, 1}},
        {"WONT ECHO", C::WONT, 1, {}, {255, 254, 1}},
        {"DO ECHO declined", C::DO, 1, {}, {255, 252, 1}},
        {"DONT ECHO", C::DONT, 1, {}, {255, 252, 1}},
        {"DO SGA", C::DO, 3, {}, {255, 251, 3}},
        {"WILL SGA", C::WILL, 3, {}, {}},
        {"DO TSPEED", C::DO, 32, {}, {255, 252, 32}},
        {"WILL TSPEED", C::WILL, 32, {}, {}},
        {"DONT TSPEED", C::DONT, 32, {}, {}},
        {"DO XDISPLOC", C::DO, 35, {}, {255, 252, 35}},
        {"DO NEW-ENVIRON", C::DO, 39, {}, {255, 252, 39}},
        {"DO STATUS", C::DO, 5, {}, {255, 252, 5}},
        {"DO LFLOW", C::DO, 33, {}, {255, 251, 33}},
        {"WILL LFLOW", C::WILL, 33, {}, {}},
    };
    for (const auto& c : cases) {
        Registry registry;
        auto replies = registry.run(c.command, c.option, c.payload);
        if (c.reply.empty()) {
            EXPECT_TRUE(replies.empty()) << c.name;
        } else {
            EXPECT_EQ(replies, std::vector<Bytes>{c.reply}) << c.name;
        }
    }
}

TEST(IacHandlers, RepeatedNegotiationGetsTheSameReply) {
    Registry registry;
    auto first = registry.run(C::DO, 24);
    EXPECT_EQ(first, registry.run(C::DO, 24));
}

TEST(IacHandlers, Mccp2SubnegotiationSwitchesCompressionOn) {
    Registry registry;
    EXPECT_TRUE(registry.run(C::SB, 86, Bytes{}).empty());
    EXPECT_TRUE(registry.compression->load());
}

TEST(IacHandlers, RemoteFlowValueGoesToTheSinkForTheTab) {
    std::vector<std::pair<std::uint64_t, int>> posted;
    set_remote_flow_sink([&](std::uint64_t tab, std::uint8_t value) { posted.emplace_back(tab, value); });
    Registry registry;
    EXPECT_TRUE(registry.run(C::SB, 33, Bytes{}).empty());
    EXPECT_TRUE(registry.run(C::SB, 33, Bytes{3, 9}).empty());
    set_remote_flow_sink(nullptr);
    registry.run(C::SB, 33, Bytes{1});
    EXPECT_EQ(posted, (std::vector<std::pair<std::uint64_t, int>>{{7, 0}, {7, 3}}));
}

TEST(IacHandlers, ClosedQueueOnlyCostsTheReply) {
    Registry registry;
    registry.queue.receiver.close();
    EXPECT_TRUE(registry.run(C::DO, 24).empty());
}

TEST(NawsBytes, SizesAndEscaping) {
    EXPECT_EQ(naws_message(naws_size_bytes(300, 40)), (Bytes{255, 251, 31, 255, 250, 31, 1, 44, 0, 40, 255, 240}));
    // 255 is IAC: inside the sub-negotiation it is doubled.
    EXPECT_EQ(naws_message(naws_size_bytes(255, 0xFFFF)),
              (Bytes{255, 251, 31, 255, 250, 31, 0, 255, 255, 255, 255, 255, 255, 255, 240}));
    Registry registry(naws_size_bytes(511, 30));
    EXPECT_EQ(registry.run(C::SB, 31, Bytes{}), std::vector<Bytes>{Bytes({255, 250, 31, 1, 255, 255, 0, 30, 255, 240})});
}

TEST(Negotiation, NawsReportsTheCurrentWindowAndEchoIsTracked) {
    auto negotiation = std::make_shared<NegotiatedOptions>();
    negotiation->set_window(80, 24);
    Registry registry(naws_size_bytes(1, 1), negotiation);
    EXPECT_FALSE(negotiation->naws_agreed.load());
    negotiation->set_window(255, 40);  // changed after the handlers were made
    EXPECT_EQ(registry.run(C::DO, 31), std::vector<Bytes>{Bytes({255, 251, 31, 255, 250, 31, 0, 255, 255, 0, 40, 255, 240})});
    EXPECT_TRUE(negotiation->naws_agreed.load());
    EXPECT_EQ(naws_update(negotiation->window_size()), (Bytes{255, 250, 31, 0, 255, 255, 0, 40, 255, 240}));

    EXPECT_EQ(registry.run(C::WILL, 1), std::vector<Bytes>{Bytes({255, 253, 1})});
    EXPECT_TRUE(negotiation->server_echo.load());
    EXPECT_EQ(registry.run(C::WONT, 1), std::vector<Bytes>{Bytes({255, 254, 1})});
    EXPECT_FALSE(negotiation->server_echo.load());

    negotiation->server_echo.store(true);
    negotiation->reset_agreements();
    EXPECT_FALSE(negotiation->naws_agreed.load() || negotiation->server_echo.load());
}

TEST(Negotiation, MxpIsAgreedByWillOrByItsSubnegotiation) {
    struct Step {
        const char* name;
        TelnetCommand command;
        std::uint8_t option;
        bool agreed;
    };
    const Step steps[] = {
        {"DO MXP is refused", C::DO, 91, false},
        {"another option's sub-negotiation", C::SB, 200, false},
        {"WILL MXP", C::WILL, 91, true},
        {"MXP sub-negotiation", C::SB, 91, true},
    };
    for (const Step& step : steps) {
        auto negotiation = std::make_shared<NegotiatedOptions>();
        Registry registry(naws_size_bytes(80, 24), negotiation);
        registry.run(step.command, step.option, step.command == C::SB ? std::optional<Bytes>(Bytes{}) : std::nullopt);
        EXPECT_EQ(negotiation->mxp_agreed.load(), step.agreed) << step.name;
        negotiation->reset_agreements();
        EXPECT_FALSE(negotiation->mxp_agreed.load()) << step.name;
    }
}

}  // namespace
}  // namespace telnet
