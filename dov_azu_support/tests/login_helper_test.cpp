#include "dov_azu_support/data_parsers/login_helper.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace dov {
namespace {

using namespace std::chrono_literals;

std::vector<MarkedPacket> items(std::initializer_list<const char*> texts) {
    std::vector<MarkedPacket> packets;
    for (const char* t : texts) packets.push_back({vistra::data_packet(vistra::new_text_item(t)), 0});
    return packets;
}

struct Fixture {
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(16);
    std::shared_ptr<std::atomic<std::uint8_t>> mode = std::make_shared<std::atomic<std::uint8_t>>(2);

    LoginHelper make(std::optional<std::string> password, std::string_view pass_prompt = "^Password:",
                     std::string_view uname_prompt = "^Account:") {
        return LoginHelper("alice", uname_prompt, std::move(password), pass_prompt, "^Welcome", telnet::TelnetSender(queue.sender),
                           7, mode);
    }
    std::string next_line() {
        auto got = queue.receiver.recv_for(10s);
        return got ? std::string(got.value().begin(), got.value().end()) : "<none>";
    }
    bool nothing_queued() { return !queue.receiver.try_recv(); }
    void feed(LoginHelper& helper, std::initializer_list<const char*> texts) {
        auto packets = items(texts);
        helper.process("", packets);
    }
};

void wait_for(const std::function<bool()>& ready) {
    for (int i = 0; i < 1000 && !ready(); ++i) std::this_thread::sleep_for(10ms);
}

TEST(LoginHelper, AnswersBothPromptsOnceThenIgnoresThem) {
    Fixture f;
    LoginHelper helper = f.make("s3cret");
    f.feed(helper, {"Hello\r\nAcc", "ou"});  // split over chunks and items
    EXPECT_TRUE(f.nothing_queued());
    f.feed(helper, {"nt:"});
    EXPECT_EQ(f.next_line(), "alice\r\n");
    wait_for([&] { return helper.name_sent(); });
    f.feed(helper, {"Password:"});
    EXPECT_EQ(f.next_line(), "s3cret\r\n");
    wait_for([&] { return helper.password_sent(); });
    f.feed(helper, {"x"});
    f.feed(helper, {"Account:", "Password:"});
    EXPECT_TRUE(f.nothing_queued());
}

TEST(LoginHelper, PasswordOnlyForAPromptOnTheUnterminatedLine) {
    Fixture f;
    // Unanchored prompt: would match anywhere in the gathered text.
    LoginHelper helper = f.make("s3cret", "Password:");
    f.feed(helper, {"Account:"});
    EXPECT_EQ(f.next_line(), "alice\r\n");
    wait_for([&] { return helper.name_sent(); });
    f.feed(helper, {"Bob says: Password: please\r\n"});
    EXPECT_TRUE(f.nothing_queued());
    f.feed(helper, {"Password: "});
    EXPECT_EQ(f.next_line(), "s3cret\r\n");
}

TEST(LoginHelper, WithoutPasswordOrWithBadPromptOnlyTheNameGoes) {
    for (bool bad_prompt : {false, true}) {
        Fixture f;
        LoginHelper helper = bad_prompt ? f.make("s3cret", "^(Password") : f.make(std::nullopt);
        f.feed(helper, {"Account:"});
        EXPECT_EQ(f.next_line(), "alice\r\n");
        wait_for([&] { return helper.name_sent(); });
        f.feed(helper, {"Password:"});
        EXPECT_TRUE(f.nothing_queued()) << bad_prompt;
    }
}

TEST(LoginHelper, UnanchoredNamePromptMatchesMidLine) {
    Fixture f;
    LoginHelper helper = f.make(std::nullopt, "^Password:", "name\\?");
    f.feed(helper, {"what is your name? "});
    EXPECT_EQ(f.next_line(), "alice\r\n");
}

TEST(LoginHelper, SuccessLineStartsTimersOnceInModeTwoOnly) {
    create_control_channel();
    for (std::uint8_t mode : {2, 1, 0}) {
        auto listener = control_channel()->subscribe();
        Fixture f;
        f.mode->store(mode);
        LoginHelper helper = f.make(std::nullopt);
        f.feed(helper, {"a", "x\r\nWelcome back\r\n", "b"});
        f.feed(helper, {"Welcome"});
        std::vector<ControlMessage> sent;
        while (auto message = listener.try_recv()) sent.push_back(std::move(message).value());
        const auto expected = mode == 2 ? std::vector<ControlMessage>{control::ToggleTimerService{7, true}}
                                        : std::vector<ControlMessage>{};
        EXPECT_EQ(sent, expected) << int(mode);
    }
}

}  // namespace
}  // namespace dov
