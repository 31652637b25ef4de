#include "terminal/instant_keys.hpp"

#include <FL/Enumerations.H>

#include <array>

namespace orvane {

namespace {

struct KeyBytes {
    int key;
    std::string_view bytes;
};

// What the servers of these tabs read; their arrows and paging keys are not xterm's.
constexpr std::array<KeyBytes, 14> kKeyTable = {{
    {FL_BackSpace, "\x7f"},
    {FL_Tab, "\x1b[K"},
    {FL_Enter, "\r\n"},
    {FL_Home, "\x1b[G"},
    {FL_Left, "\x1b[A"},
    {FL_Up, "\x1b[C"},
    {FL_Right, "\x1b[B"},
    {FL_Down, "\x1b[D"},
    {FL_Page_Up, "\x1b[E"},
    {FL_Page_Down, "\x1b[F"},
    {FL_End, "\x1b[H"},
    {FL_Insert, "\x1b[I"},
    {FL_KP_Enter, "\r\n"},
    {FL_Delete, "\x1b\x7f"},
}};

// X's codes of AltGr: ISO_Level3_Shift, and Mode_switch on older layouts.
constexpr int kLevel3Shift = 0xFE03;
constexpr int kModeSwitch = 0xFF7E;

// Shift, Control, Caps Lock, Meta, Alt (and Super and Hyper, which some keyboards give for
// Meta), AltGr and Num Lock: released alone they would send the low byte of their code.
bool is_modifier(int key) {
    return (key >= FL_Shift_L && key <= 0xFFEE) || key == kLevel3Shift || key == kModeSwitch || key == FL_Num_Lock;
}

telnet::Bytes bytes_of(std::string_view text) { return telnet::Bytes(text.begin(), text.end()); }

}  // namespace

telnet::Bytes instant_key_bytes(int key, bool shift_held, std::string_view text) {
    if (is_modifier(key)) return {};
    if (shift_held) return bytes_of(text);
    for (const KeyBytes& entry : kKeyTable) {
        if (entry.key == key) return bytes_of(entry.bytes);
    }
    return {static_cast<std::uint8_t>(key & 0xFF)};
}

}  // namespace orvane
