#include "remote_watch/watch_frames.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/ui_message.hpp"

#include "platform/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <random>

namespace {

using namespace orvane;

std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string inflated(std::span<const std::uint8_t> stream) {
    WatchInflater inflater;
    auto text = inflater.inflate(stream);
    return text ? std::string(*text) : "error: " + text.error().message;
}

WatchBytes control_frame(std::string_view json) {
    WatchCompressor compressor;
    auto packed = compressor.compress_watch_payload(json);
    EXPECT_TRUE(packed);
    return make_watch_frame(WatchFrameKind::Control, *packed);
}

TEST(RemoteDataFrame, KindByteThenPayload) {
    const struct {
        dov::RemoteData data;
        std::uint8_t kind;
        const char* payload;
    } cases[] = {
        {dov::remote::Status{{"4", dov::TabStatus::Idle}}, 7, R"({"tid":"4","st":"Idle"})"},
        {dov::remote::Tabs{{{"1", "a"}}}, 10, R"([{"tid":"1","p":"a"}])"},
        {dov::remote::AddTab{{"2", "b"}}, 11, R"({"tid":"2","p":"b"})"},
        {dov::remote::DelTab{{"2", ""}}, 12, R"({"tid":"2","p":""})"},
    };
    WatchCompressor compressor;
    for (const auto& c : cases) {
        auto frame = remote_data_frame(c.data, compressor);
        ASSERT_TRUE(frame);
        ASSERT_FALSE(frame->empty());
        EXPECT_EQ((*frame)[0], c.kind);
        EXPECT_EQ(as_text(std::span(*frame).subspan(1)), c.payload);
    }
}

TEST(RemoteDataFrame, VisibleIsOneFinishedRawDeflateStreamEachTime) {
    // Random text larger than the work buffer, so the output is collected in several rounds.
    std::mt19937 random(7);
    std::string big;
    for (int i = 0; i < 400'000; ++i) big += static_cast<char>('a' + random() % 26);
    WatchCompressor compressor;
    for (const std::string& text : {big, std::string("short"), std::string()}) {
        dov::VisibleData visible{"9", {dov::HtmlData{.t = text, .d = 0}}};
        auto frame = remote_data_frame(dov::remote::Visible{visible}, compressor);
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)[0], 3);
        const std::string expected = dov::visible_data_json(visible);
        if (expected.size() <= 262'144) {
            EXPECT_EQ(inflated(std::span(*frame).subspan(1)), expected);
        } else {
            EXPECT_EQ(inflated(std::span(*frame).subspan(1)), expected.substr(0, 262'144));
        }
    }
}

TEST(WatchInflater, FailuresAndCutStreams) {
    WatchCompressor compressor;
    const std::string text = R"({"tid":"1","c":"look"})";
    auto packed = compressor.compress_watch_payload(text);
    ASSERT_TRUE(packed);
    const std::vector<std::uint8_t> whole(packed->begin(), packed->end());
    WatchInflater inflater;
    auto none = inflater.inflate({});
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().no_progress);
    EXPECT_EQ(none.error().message, "BufError");

    const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
    auto bad = inflater.inflate(garbage);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().no_progress);
    EXPECT_FALSE(bad.error().message.empty());

    // The same inflater starts afresh for every frame.
    auto cut = inflater.inflate(std::span(whole).first(whole.size() / 2));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(text.starts_with(*cut));
    EXPECT_EQ(inflated(whole), text);
    auto again = inflater.inflate(whole);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, text);
}

class WatchBinaryTest : public ::testing::Test {
protected:
    WatchBinaryTest() : listener((dov::create_control_channel(), dov::control_channel()->subscribe())) {
        dov::install_ui_channel(&ui);
    }
    ~WatchBinaryTest() override { dov::install_ui_channel(nullptr); }

    std::vector<dov::control::RemoteControl> forwarded() {
        std::vector<dov::control::RemoteControl> out;
        while (auto got = listener.try_recv())
            if (auto* remote = std::get_if<dov::control::RemoteControl>(&*got)) out.push_back(*remote);
        return out;
    }

    dov::ControlListener listener;
    dov::UiChannel ui;
    WatchInflater inflater;
    MalformedCommands malformed;
};

TEST_F(WatchBinaryTest, CommandsReachTheTabsOnlyWhenWellFormed) {
    const struct {
        WatchBytes frame;
        std::optional<dov::control::RemoteControl> expected;
    } cases[] = {
        {control_frame(R"({"tid":"12","c":"look"})"), dov::control::RemoteControl{12, "look"}},
        {control_frame(R"(["18446744073709551615","n"])"),
         dov::control::RemoteControl{18446744073709551615ull, "n"}},
        {control_frame(R"({"tid":"abc","c":"look"})"), std::nullopt},
        {control_frame(R"({"tid":"-1","c":"look"})"), std::nullopt},
        {control_frame(R"({"tid":"18446744073709551616","c":"look"})"), std::nullopt},
        {control_frame(R"({"tid":" 1","c":"look"})"), std::nullopt},
        {control_frame(R"({"tid":"1"})"), std::nullopt},
        {control_frame(R"({"tid":"1","c":")" + std::string(300'000, 'x') + "\"}"), std::nullopt},
        {make_watch_frame(WatchFrameKind::Control, as_bytes(R"({"tid":"1","c":"raw"})")), std::nullopt},
        {WatchBytes{2}, std::nullopt},
        {WatchBytes{0, 1, 2}, std::nullopt},
        {WatchBytes{}, std::nullopt},
        {[] {
             auto frame = control_frame(R"({"tid":"1","c":"look"})");
             frame[0] = 5;
             return frame;
         }(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        handle_watch_binary(c.frame, inflater, malformed);
        auto got = forwarded();
        if (c.expected) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], *c.expected);
        } else {
            EXPECT_TRUE(got.empty()) << (got.empty() ? "" : got[0].command);
        }
    }
    EXPECT_FALSE(ui.try_take());
}

TEST_F(WatchBinaryTest, TabListRequestGoesToTheUiLoop) {
    handle_watch_binary(WatchBytes{9, 1, 2, 3}, inflater, malformed);
    auto message = ui.try_take();
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::holds_alternative<dov::ui::SendTabListToWatcher>(*message));
    EXPECT_FALSE(ui.try_take());
    EXPECT_TRUE(forwarded().empty());
}

// A watcher that keeps sending broken commands fills no log: the first of each kind is an error
// line with its cause, the rest are counted, one line per kind at the session's end.
TEST_F(WatchBinaryTest, MalformedCommandsAreLoggedOncePerKindThenCounted) {
    const struct {
        const char* name;
        WatchBytes frame;
        MalformedCommands::Kind kind;
        int sent;
        const char* first;
    } cases[] = {
        {"no output", WatchBytes{2}, MalformedCommands::Kind::NoOutput, 300, "解压缩出错 BufError"},
        {"not deflate", WatchBytes{2, 0xff, 0xff, 0xff}, MalformedCommands::Kind::Inflate, 200, "解压缩观察者的控制消息出错 "},
        {"not a command", control_frame("[1,"), MalformedCommands::Kind::Reading, 1, "反序列化观察者的控制消息时出错 "},
    };
    const auto logger = log::get("orvane::remote_data");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    logger->sinks().push_back(caught);
    for (const auto& c : cases) {
        for (int i = 0; i < c.sent; ++i) handle_watch_binary(c.frame, inflater, malformed);
        handle_watch_binary(control_frame(R"({"tid":"3","c":"look"})"), inflater, malformed);  // good ones still pass
    }
    malformed.log_counts();
    logger->sinks().pop_back();
    EXPECT_EQ(forwarded().size(), std::size(cases));
    std::vector<std::string> errors, warnings;
    for (const auto& record : caught->last_raw()) {
        std::string text(record.payload.data(), record.payload.size());
        (record.level == spdlog::level::err ? errors : warnings).push_back(std::move(text));
    }
    ASSERT_EQ(errors.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(errors[i].starts_with(cases[i].first)) << errors[i];
        EXPECT_EQ(malformed.count(cases[i].kind), static_cast<std::uint64_t>(cases[i].sent));
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"本次会话解压缩出错共 300 次，只记录了第一次",
                                                 "本次会话解压缩观察者的控制消息出错共 200 次，只记录了第一次"}));
}

}  // namespace
