#include "stream_decoder.hpp"
#include "support/zlib_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace telnet {
namespace {

using testing::bytes;
using testing::Deflater;

// Runs chunks through a decoder the way the dispatcher does and writes down what comes out:
// "t:" text passed on, "n:" negotiations, "s:" sub-negotiations. A COMPRESS2 sub-negotiation
// sets the flag, as its handler does.
struct Transcript {
    std::atomic<bool> compression{false};
    StreamDecoder decoder{compression};
    std::vector<std::string> lines;
    std::size_t text_bytes = 0;

    void pass_on(std::string& text) {
        if (text.empty()) return;
        text_bytes += text.size();
        lines.push_back("t:" + (text.size() > 64 ? std::to_string(text.size()) + " bytes" : text));
        text.clear();
    }

    void feed(const std::string& chunk) {
        decoder.feed({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
        std::string text;
        do {
            while (auto event = decoder.next(text)) {
                pass_on(text);
                if (auto* n = std::get_if<Negotiation>(&*event)) {
                    lines.push_back("n:" + std::string(command_name(n->command)) + " " + std::to_string(n->option));
                } else {
                    auto& s = std::get<Subnegotiation>(*event);
                    std::string line = "s:" + std::string(option_name(s.option)) + "/" + std::to_string(s.code);
                    for (auto b : s.payload) line += " " + std::to_string(b);
                    lines.push_back(line);
                    if (s.option == TelnetOption::Compress2) compression = true;
                }
            }
            pass_on(text);
        } while (!decoder.drained());
    }
};

struct DecoderCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;
};

TEST(StreamDecoder, TelnetFraming) {
    const DecoderCase cases[] = {
        {"text around a negotiation", {"abc" + bytes({255, 251, 1}) + "def"}, {"t:abc", "n:WILL 1", "t:def"}},
        {"NOP", {bytes({255, 241}) + "x"}, {"t:x"}},
        {"GA", {bytes({255, 249}) + "x"}, {"t:x"}},
        {"unknown command dropped", {bytes({255, 243}) + "x"}, {"t:x"}},
        {"IAC IAC is the data byte 255, the character of that code",
         {"a" + bytes({255, 255}) + "x"}, {"t:a\xC3\xBFx"}},
        {"IAC IAC split over reads", {bytes({255}), bytes({255}) + "x"}, {"t:\xC3\xBFx"}},
        {"IAC IAC inside a character ends it", {"\xE4\xB8" + bytes({255, 255})}, {"t:\xEF\xBF\xBD\xC3\xBF"}},
        {"terminal type request", {bytes({255, 250, 24, 1, 255, 240})}, {"s:TerminalType/24 1"}},
        {"stray SE takes an option", {bytes({255, 240, 65})}, {"n:SE 65"}},
        {"MXP is the unknown option", {bytes({255, 251, 91})}, {"n:WILL 91"}},
        {"an unknown option's sub-negotiation keeps its code", {bytes({255, 250, 91, 255, 240}) + "x"},
         {"s:Unknown/91", "t:x"}},
        {"split over three reads", {"a" + bytes({255}), bytes({253}), bytes({24}) + "b"},
         {"t:a", "n:DO 24", "t:b"}},
        {"payload keeps 240 and escaped 255", {bytes({255, 250, 201, 97, 240, 255, 255, 98, 255, 240})},
         {"s:GMCPGenericMudCommunicationProtocol/201 97 240 255 98"}},
        {"sub-negotiation split", {bytes({255, 250, 31, 0}), bytes({80, 255}), bytes({240}) + "z"},
         {"s:NAWSNegotiateAboutWindowSize/31 0 80", "t:z"}},
        {"character split by an IAC", {"\xE4\xB8" + bytes({255, 241}) + "\xAD"}, {"t:\xE4\xB8\xAD"}},
    };
    for (const auto& c : cases) {
        Transcript t;
        for (const auto& chunk : c.chunks) t.feed(chunk);
        EXPECT_EQ(t.lines, c.expected) << c.name;
    }
}

TEST(StreamDecoder, RunawaySubnegotiationIsCapped) {
    Transcript t;
    t.feed(bytes({255, 250, 201}) + std::string(IacParser::max_payload + 1000, 'x') + bytes({255, 240}) + "after");
    ASSERT_EQ(t.lines.size(), 2u);
    EXPECT_EQ(t.lines[0].size(), std::string("s:GMCPGenericMudCommunicationProtocol/201").size() + 4 * IacParser::max_payload);
    EXPECT_EQ(t.lines[1], "t:after");
}

TEST(StreamDecoder, CompressionStartsAtTheByteAfterTheSubnegotiation) {
    Deflater z;
    const std::string start = bytes({255, 250, 86, 255, 240});
    Transcript t;
    // Negotiation, start and compressed data all in one read, as servers often send them.
    t.feed("hello" + start + z.deflate("inside" + bytes({255, 251, 1}) + "more"));
    t.feed(z.deflate("next read"));
    EXPECT_EQ(t.lines, (std::vector<std::string>{"t:hello", "s:Compress2/86", "t:inside", "n:WILL 1", "t:more",
                                                 "t:next read"}));
    EXPECT_TRUE(t.decoder.inflating());
}

TEST(StreamDecoder, StreamEndGoesBackToPlainTextInTheSameRead) {
    Deflater z;
    Transcript t;
    t.feed(bytes({255, 250, 86, 255, 240}));
    t.feed(z.deflate("last words", Z_FINISH) + "plain again");
    EXPECT_EQ(t.lines, (std::vector<std::string>{"s:Compress2/86", "t:last words", "t:plain again"}));
    EXPECT_FALSE(t.compression);
    // A later COMPRESS2 starts a new stream.
    Deflater z2;
    t.feed(bytes({255, 250, 86, 255, 240}) + z2.deflate("second stream"));
    EXPECT_EQ(t.lines.back(), "t:second stream");
}

TEST(StreamDecoder, LargeInflatedOutputIsNeverDropped) {
    // Repetitive text inflates to many times the output buffer from one small read.
    std::string big;
    for (int i = 0; big.size() < 5 * Inflater::buffer_size; ++i) big += "line " + std::to_string(i % 10) + "\r\n";
    Deflater z;
    Transcript t;
    const std::string compressed = z.deflate(big);
    ASSERT_LT(compressed.size(), Inflater::buffer_size / 4);
    t.feed(bytes({255, 250, 86, 255, 240}) + compressed);
    EXPECT_EQ(t.text_bytes, big.size());
}

TEST(StreamDecoder, ACorruptStreamEndsDecoding) {
    Transcript t;
    t.feed("before" + bytes({255, 250, 86, 255, 240}) + "not zlib at all");
    ASSERT_TRUE(t.decoder.failure().has_value());
    EXPECT_FALSE(t.decoder.failure()->empty());
    // Nothing read later is taken for text or commands, compressed or not.
    Deflater z;
    t.feed("plain" + bytes({255, 251, 1}) + z.deflate("inflated"));
    EXPECT_EQ(t.lines, (std::vector<std::string>{"t:before", "s:Compress2/86"}));
    EXPECT_TRUE(t.decoder.drained());
}

}  // namespace
}  // namespace telnet
