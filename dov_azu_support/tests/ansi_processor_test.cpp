#include "dov_azu_support/data_parsers/ansi_processor.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <utility>

#include "dov_azu_support/server_template.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

namespace {

using dov::AnsiProcessor;
using dov::MarkedPacket;
namespace pk = vistra::packet;

std::string hex(vistra::Color c) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", c);
    return text;
}

// A packet as one short line, so a case reads as the packets it expects.
std::string describe(const MarkedPacket& marked) {
    return std::visit(
        [](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, pk::Data>) {
                const auto& item = *p.item;
                std::string style;
                if (item.custom_color) {
                    style = hex(item.fg_color) + "/" + std::to_string(item.ansi_fg);
                    if (item.bold) style += " bold";
                    if (item.bg_color) style += " bg " + hex(*item.bg_color) + "/" + std::to_string(item.ansi_bg);
                    if (item.underline) style += " ul";
                    if (item.blink) style += " blink";
                } else {
                    style = "plain";
                    if (item.underline || item.blink || item.bold || item.bg_color) style += "?";
                }
                return style + " '" + item.text + "'";
            } else if constexpr (std::is_same_v<P, pk::CursorUp>) {
                return "up " + std::to_string(p.count);
            } else if constexpr (std::is_same_v<P, pk::CursorDown>) {
                return "down " + std::to_string(p.count);
            } else if constexpr (std::is_same_v<P, pk::CursorForward>) {
                return "forward " + std::to_string(p.count);
            } else if constexpr (std::is_same_v<P, pk::CursorBack>) {
                return "back " + std::to_string(p.count);
            } else if constexpr (std::is_same_v<P, pk::CursorPosition>) {
                return "pos " + std::to_string(p.row) + "," + std::to_string(p.column);
            } else if constexpr (std::is_same_v<P, pk::EraseLine>) {
                return "erase line " + std::to_string(p.n);
            } else if constexpr (std::is_same_v<P, pk::EraseDisplay>) {
                return "erase display " + std::to_string(p.n);
            } else if constexpr (std::is_same_v<P, pk::SetMode>) {
                return "mode " + p.param + (p.on ? " on" : " off");
            } else if constexpr (std::is_same_v<P, pk::ReportCursorPosition>) {
                return "cpr";
            } else {
                return "other";
            }
        },
        marked.packet);
}

std::vector<std::string> run(AnsiProcessor& processor, const std::vector<std::string>& chunks) {
    std::vector<std::string> out;
    for (const auto& chunk : chunks) {
        std::vector<MarkedPacket> packets;
        processor.process(chunk, packets);
        for (const auto& p : packets) out.push_back(describe(p));
    }
    return out;
}

std::vector<std::string> run(const std::vector<std::string>& chunks,
                             std::optional<std::vector<std::string>> ignore = std::nullopt) {
    AnsiProcessor processor(std::move(ignore), std::nullopt, "", nullptr);
    return run(processor, chunks);
}

struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> packets;
};

TEST(AnsiProcessor, SequencesGiveTheirPackets) {
    const std::vector<Case> cases = {
        {"plain text", {"hello 你好"}, {"plain 'hello 你好'"}},
        {"red", {"\x1b[31mred"}, {"C0000000/2 'red'"}},
        {"bright red either order", {"\x1b[1;31ma\x1b[0m\x1b[31;1mb"}, {"58/2 bold 'a'", "58/2 bold 'b'"}},
        {"bright black and white", {"\x1b[1;30ma\x1b[1;37mb"}, {"7F7F7F00/1 bold 'a'", "FF/8 bold 'b'"}},
        {"background", {"\x1b[32;44mx"}, {"C00000/3 bg 8000/5 'x'"}},
        {"bold brightens the foreground in either order", {"\x1b[44;1mx\x1b[0;1;44my"},
         {"FF/8 bold bg 8000/5 'x'", "FF/8 bold bg 8000/5 'y'"}},
        {"bold after a background", {"\x1b[41;1ma\x1b[0;1;41mb"}, {"FF/8 bold bg 80000000/2 'a'", "FF/8 bold bg 80000000/2 'b'"}},
        {"black background is none", {"\x1b[33;40mx"}, {"C0C00000/4 'x'"}},
        {"codes apply in order", {"\x1b[31;0mx"}, {"plain 'x'"}},
        {"reset forms", {"\x1b[31ma\x1b[mb\x1b[31ma\x1b[10mb\x1b[31ma\x1b[00mb"},
         {"C0000000/2 'a'", "plain 'b'", "C0000000/2 'a'", "plain 'b'", "C0000000/2 'a'", "C0000000/2 'b'"}},
        {"underline keeps bold, background and blink", {"\x1b[1;31;42;5;4mx"}, {"58/2 bold bg 800000/3 ul blink 'x'"}},
        {"faint undoes bright", {"\x1b[1;32ma\x1b[2mb"}, {"3F/3 bold 'a'", "C00000/3 'b'"}},
        {"extended colours do not act as attributes",
         {"\x1b[38;5;196mx\x1b[0;48;2;1;4;5;31my"}, {"C0C0C000/8 'x'", "C0000000/2 'y'"}},
        {"an extended colour cut short", {"\x1b[38;1mx\x1b[0;38my\x1b[0;48;5mz"},
         {"FF/8 bold 'x'", "C0C0C000/8 'y'", "C0C0C000/8 'z'"}},
        {"cursor moves", {"\x1b[2A\x1b[B\x1b[0C\x1b[12D"}, {"up 2", "down 1", "forward 0", "back 12"}},
        {"positions", {"\x1b[H\x1b[5H\x1b[;7H\x1b[3;+4H"}, {"pos 1,1", "pos 5,1", "pos 1,7", "pos 3,1"}},
        {"erase", {"\x1b[K\x1b[2K\x1b[300J\x1b[1J"}, {"erase line 0", "erase line 2", "erase display 0", "erase display 1"}},
        {"modes", {"\x1b[?25l\x1b[?25h"}, {"mode ?25 off", "mode ?25 on"}},
        {"cursor report request", {"a\x1b[6nb"}, {"plain 'a'", "cpr", "plain 'b'"}},
        {"text flushed at the escape", {"ab\x1b[31mcd"}, {"plain 'ab'", "C0000000/2 'cd'"}},
        {"mxp mode stays in the text", {"a\x1b[1zb"}, {"plain 'a'", "plain '\x1b[1zb'"}},
        {"only a line-mode number is an mxp mode", {"a\x1b[?1zb\x1b[123zc"}, {"plain 'a'", "plain 'b'", "plain 'c'"}},
        {"numbers beyond 64 bits saturate", {"\x1b[99999999999999999999999;99999999999999999999999H\x1b[99999999999999999999A"},
         {"pos 18446744073709551615,18446744073709551615", "up 18446744073709551615"}},
        {"unsupported CSI dropped", {"a\x1b[5Sb"}, {"plain 'a'", "plain 'b'"}},
        {"charset designation dropped", {"\x1b(Bx\x1b)0y"}, {"plain 'x'", "plain 'y'"}},
        {"OSC to BEL or ST dropped", {"\x1b]0;title 标题\x07x\x1b]2;t\x1b\\y"}, {"plain 'x'", "plain 'y'"}},
        {"OSC does not move the cursor", {"\x1b]0;ABCDH\x07x"}, {"plain 'x'"}},
        {"an unterminated OSC ends with its line", {"\x1b]0;title\r\nnext line\r\n"}, {"plain '\r\nnext line\r\n'"}},
        {"DCS dropped", {"\x1b" "P1;2|xyzH\x1b\\z"}, {"plain 'z'"}},
        {"two-byte escapes dropped", {"\x1b" "7a\x1b" "8b\x1b" "cc\x1b=d"}, {"plain 'a'", "plain 'b'", "plain 'c'", "plain 'd'"}},
        {"new escape ends an unfinished one", {"\x1b[3\x1b[31mx"}, {"C0000000/2 'x'"}},
        {"new escape ends an unfinished string", {"\x1b]0;t\x1b[2Ax"}, {"up 2", "plain 'x'"}},
        {"line break after ESC or inside a CSI still breaks the line",
         {"\x1b\r\n[1;31ma\x1b[0;\r\n32mb\x1b\r\x01[2A"}, {"58/2 bold '\r\na'", "C00000/3 '\r\nb'", "up 2", "C00000/3 '\r'"}},
        {"non-ASCII byte breaks a CSI off", {"\x1b[3\xe4\xbd\xa0x"}, {"plain '\xe4\xbd\xa0x'"}},
        {"overlong CSI dropped whole", {"\x1b[" + std::string(100, '1') + "Ax"}, {"plain 'x'"}},
        {"invalid UTF-8 replaced", {"a\xff" "b"}, {"plain 'a\xEF\xBF\xBD" "b'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.chunks), c.packets) << c.what;
}

TEST(AnsiProcessor, SequencesSplitAcrossChunks) {
    const std::vector<Case> cases = {
        {"SGR", {"a\x1b[3", "1mb"}, {"plain 'a'", "C0000000/2 'b'"}},
        {"ESC alone", {"a\x1b", "[2Kb"}, {"plain 'a'", "erase line 2", "plain 'b'"}},
        {"position", {"\x1b[1", "2;", "4", "H"}, {"pos 12,4"}},
        {"OSC", {"\x1b]0;ti", "tle\x1b", "\\x"}, {"plain 'x'"}},
        {"style carries on", {"\x1b[1;34mx", "y"}, {"D8/5 bold 'x'", "D8/5 bold 'y'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.chunks), c.packets) << c.what;
}

// A connection's processor warns about each kind of sequence it does not know once; the next
// connection's warns again.
TEST(AnsiProcessor, UnknownSequencesAreDroppedAndWarnedOncePerKind) {
    const auto logger = orvane::log::get("dov_azu_support::data_parsers::ansi_processor");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
    logger->sinks().push_back(caught);
    AnsiProcessor processor(std::nullopt, std::nullopt, "", nullptr);
    const auto packets = run(processor, {"a\x1b\\b\x1b[5Sc\x1b[1q", "\x1b\\d\x1b[7Se\x1b", "\\f\x1b[5S\x1b[2qg"});
    AnsiProcessor next_connection(std::nullopt, std::nullopt, "", nullptr);
    const auto again = run(next_connection, {"h\x1b\\i"});
    logger->sinks().pop_back();

    EXPECT_EQ(packets, (std::vector<std::string>{"plain 'a'", "plain 'b'", "plain 'c'", "plain 'd'", "plain 'e'",
                                                 "plain 'f'", "plain 'g'"}));
    EXPECT_EQ(again, (std::vector<std::string>{"plain 'h'", "plain 'i'"}));
    std::vector<std::string> warnings;
    for (const auto& record : caught->last_raw())
        if (record.level == spdlog::level::warn) warnings.emplace_back(record.payload.data(), record.payload.size());
    EXPECT_EQ(warnings, (std::vector<std::string>{"未识别的转义序列：ESC \"\"", "不支持的CSI序列: ESC[5S",
                                                  "不支持的CSI序列: ESC[1q", "未识别的转义序列：ESC \"\""}));
}

TEST(AnsiProcessor, IgnoreListDropsOnlyCursorMovesAndModes) {
    const auto packets = run({"\x1b[2A\x1b[2B\x1b[2C\x1b[2D\x1b[2h\x1b[2l\x1b[2J\x1b[2K\x1b[2H\x1b[3A"},
                             std::vector<std::string>{"2"});
    EXPECT_EQ(packets, (std::vector<std::string>{"erase display 2", "erase line 2", "pos 2,1", "up 3"}));
}

TEST(AnsiProcessor, ChatMarksRunFromPrefixToSuffix) {
    dov::ServerTemplate chat_server;
    chat_server.chat_prefix = std::vector<std::string>{"【闲聊】", "【谣言】"};
    chat_server.chat_suffix = "\x1b[2;37;0";
    {
        auto table = dov::server_template_table();
        std::unique_lock lock(table->lock);
        table->templates["chat test"] = chat_server;
    }
    auto chat_switch = std::make_shared<std::atomic<bool>>(true);
    AnsiProcessor processor(std::nullopt, std::nullopt, "chat test", chat_switch);
    std::vector<MarkedPacket> packets;
    processor.process("before\x1b[32m【闲聊】张三：\x1b[37m你好\x1b[2;37;0mafter\x1b[36m【谣言】x", packets);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].chat_mark, 0);
    EXPECT_NE(packets[1].chat_mark, 0);
    EXPECT_EQ(packets[2].chat_mark, packets[1].chat_mark);
    EXPECT_EQ(packets[3].chat_mark, 0);  // after the suffix
    EXPECT_NE(packets[4].chat_mark, 0);
    EXPECT_NE(packets[4].chat_mark, packets[1].chat_mark);

    chat_switch->store(false);
    packets.clear();
    processor.process("\x1b[0m【闲聊】y\x1b[2;37;0m", packets);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].chat_mark, 0) << "no marks while the switch is off";

    AnsiProcessor unknown_template(std::nullopt, std::nullopt, "no such template", chat_switch);
    chat_switch->store(true);
    packets.clear();
    unknown_template.process("【闲聊】y", packets);
    EXPECT_EQ(packets.at(0).chat_mark, 0);
}

TEST(AnsiProcessor, CursorReportReachesTheConnection) {
    orvane::Runtime rt(2, 1);
    orvane::install_runtime(rt);
    auto queue = telnet::OutgoingQueue::make(4);
    AnsiProcessor processor(std::nullopt, telnet::TelnetSender(queue.sender), "", nullptr);
    std::vector<MarkedPacket> packets;
    processor.process("\x1b[6n", packets);
    ASSERT_EQ(packets.size(), 1u);
    const auto& request = std::get<pk::ReportCursorPosition>(packets[0].packet);
    request.callback("\x1b[3;9R");
    const auto received = queue.receiver.recv_for(std::chrono::seconds(10));
    ASSERT_TRUE(received.ok());
    EXPECT_EQ(std::string(received->begin(), received->end()), "\x1b[3;9R");
}

TEST(AnsiProcessor, StyleTable) {
    EXPECT_EQ(dov::sgr_color("37", true, false), (dov::SgrColor{255, 8}));
    EXPECT_EQ(dov::sgr_color("47", false, true), (dov::SgrColor{255, 8}));
    EXPECT_EQ(dov::sgr_color("41", true, false), (dov::SgrColor{0x80000000, 2}));
    EXPECT_EQ(dov::sgr_color("38", false, false), (dov::SgrColor{56, 1}));
    EXPECT_EQ(dov::sgr_color("", true, true), (dov::SgrColor{56, 1}));
}

}  // namespace
