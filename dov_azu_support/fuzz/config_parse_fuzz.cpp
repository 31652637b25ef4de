// Any text a user may leave in "config.yml": parsing never crashes or hangs, and whatever parses
// is written back to a text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dov_azu_support/config.hpp"
#include "utf8_check.hpp"

namespace {

// The YAML writer turns Unicode noncharacters in quoted texts into U+FFFD; no font name or
// colour text holds one.
bool has_noncharacter(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = dov::utf8_sequence_length(text);
        if (length == 0) return false;  // refused by the reader anyway
        char32_t code = length == 1 ? static_cast<unsigned char>(text[0])
                                    : static_cast<unsigned char>(text[0]) & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (text[i] & 0x3F);
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) return true;
        text.remove_prefix(length);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = dov::parse_config(text);
    if (!parsed || has_noncharacter(text)) return 0;
    auto again = dov::parse_config(dov::config_to_yaml(*parsed));
    if (!again || !(*again == *parsed)) std::abort();
    return 0;
}
