#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace telnet {

// Turns received bytes into valid UTF-8 as they arrive. A character split between two calls is
// held back until its last byte comes; bytes that can never form a character become U+FFFD
// (one per maximal ill-formed subpart), so a server that is not quite UTF-8 never stalls later text.
class Utf8Decoder {
public:
    void decode(std::span<const std::uint8_t> bytes, std::string& out);
    bool holds_partial() const { return held_ > 0; }

private:
    void begin(std::uint8_t lead, std::string& out);

    std::array<char, 4> partial_{};
    std::uint8_t held_ = 0;
    std::uint8_t missing_ = 0;  // continuation bytes still to come
    std::uint8_t lowest_ = 0x80, highest_ = 0xBF;  // range of the next continuation byte
};

}  // namespace telnet
