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
    // A byte that stands for the character of its own code (U+0000 to U+00FF): telnet's escaped
    // data byte 255 (IAC IAC) is never part of UTF-8, so it is read as Latin-1's "ÿ". A character
    // left unfinished before it is lost.
    void decode_latin1(std::uint8_t byte, std::string& out);
    bool holds_partial() const { return held_ > 0; }

private:
    void begin(std::uint8_t lead, std::string& out);

    std::array<char, 4> partial_{};
    std::uint8_t held_ = 0;
    std::uint8_t missing_ = 0;  // continuation bytes still to come
    std::uint8_t lowest_ = 0x80, highest_ = 0xBF;  // range of the next continuation byte
};

}  // namespace telnet
