#include "utf8_decoder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace telnet {
namespace {

struct Utf8Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> outputs;  // after each chunk
};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Utf8Decoder, IncrementalAndReplacing) {
    const std::string fffd = "\xEF\xBF\xBD";
    const Utf8Case cases[] = {
        {"ascii", {"look"}, {"look"}},
        {"two-byte split", {"a\xC3", "\xA9z"}, {"a", "\xC3\xA9z"}},
        {"four-byte over four reads", {"\xF0", "\x9F", "\x98", "\x80!"}, {"", "", "", "\xF0\x9F\x98\x80!"}},
        {"cut character then ascii", {"\xE4\xB8", "A"}, {"", fffd + "A"}},
        {"stray bytes", {"\xFF" "a\x80" "b"}, {fffd + "a" + fffd + "b"}},
        {"overlong", {"\xC0\x80"}, {fffd + fffd}},
        {"surrogate", {"\xED\xA0\x80"}, {fffd + fffd + fffd}},
        {"above U+10FFFF", {"\xF4\x90\x80\x80"}, {fffd + fffd + fffd + fffd}},
        {"lead after lead", {"\xE4\xE4\xB8\xAD"}, {fffd + "\xE4\xB8\xAD"}},
        {"gbk text never blocks", {"\xC4\xE3", "ok"}, {fffd, fffd + "ok"}},
    };
    for (const auto& c : cases) {
        Utf8Decoder decoder;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            std::string out;
            decoder.decode(bytes_of(c.chunks[i]), out);
            EXPECT_EQ(out, c.outputs[i]) << c.name << " chunk " << i;
        }
    }
}

}  // namespace
}  // namespace telnet
