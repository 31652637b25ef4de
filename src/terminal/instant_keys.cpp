#include "terminal/instant_keys.hpp"

#include <FL/Enumerations.H>

#include <array>
#include <optional>

namespace orvane {

namespace {

struct KeySequence {
    int key;
    std::string_view bytes;
};

// As xterm sends them in its normal cursor-key mode.
constexpr std::array<KeySequence, 27> kSequences = {{
    {FL_BackSpace, "\x7f"},
    {FL_Tab, "\t"},
    {FL_Enter, "\r\n"},
    {FL_KP_Enter, "\r\n"},
    {FL_Escape, "\x1b"},
    {FL_Up, "\x1b[A"},
    {FL_Down, "\x1b[B"},
    {FL_Right, "\x1b[C"},
    {FL_Left, "\x1b[D"},
    {FL_Home, "\x1b[H"},
    {FL_End, "\x1b[F"},
    {FL_Insert, "\x1b[2~"},
    {FL_Delete, "\x1b[3~"},
    {FL_Page_Up, "\x1b[5~"},
    {FL_Page_Down, "\x1b[6~"},
    {FL_F + 1, "\x1bOP"},
    {FL_F + 2, "\x1bOQ"},
    {FL_F + 3, "\x1bOR"},
    {FL_F + 4, "\x1bOS"},
    {FL_F + 5, "\x1b[15~"},
    {FL_F + 6, "\x1b[17~"},
    {FL_F + 7, "\x1b[18~"},
    {FL_F + 8, "\x1b[19~"},
    {FL_F + 9, "\x1b[20~"},
    {FL_F + 10, "\x1b[21~"},
    {FL_F + 11, "\x1b[23~"},
    {FL_F + 12, "\x1b[24~"},
}};

std::optional<std::string_view> sequence_of(int key) {
    for (const KeySequence& entry : kSequences) {
        if (entry.key == key) return entry.bytes;
    }
    return std::nullopt;
}

telnet::Bytes bytes_of(std::string_view text) { return telnet::Bytes(text.begin(), text.end()); }

// The UTF-8 form of a code point below 0x800 (what a key code below 0x100 stands for).
telnet::Bytes utf8_of_latin1(int code) {
    if (code < 0x80) return {static_cast<std::uint8_t>(code)};
    return {static_cast<std::uint8_t>(0xC0 | (code >> 6)), static_cast<std::uint8_t>(0x80 | (code & 0x3F))};
}

}  // namespace

telnet::Bytes instant_key_bytes(int key, std::string_view text) {
    if (auto sequence = sequence_of(key)) return bytes_of(*sequence);
    // The toolkit's text holds what the key types: shifted letters, control characters, input
    // method results and keypad characters.
    if (!text.empty()) return bytes_of(text);
    if ((key >= 0x20 && key < 0x7F) || (key >= 0xA0 && key < 0x100)) return utf8_of_latin1(key);
    return {};
}

}  // namespace orvane
