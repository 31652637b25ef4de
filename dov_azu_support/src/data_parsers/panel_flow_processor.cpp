#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <utility>

namespace dov {

namespace {

// Cursor to column 1 of some row, an optional CR LF, erase-line, then text without NUL.
const pcre2_code* panel_end_pattern() {
    static pcre2_code* const code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        constexpr const char* pattern = R"(^\x1b\[\d+;1H(\r\n)?\x1b\[K[^\x00]*$)";
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                             &error, &offset, nullptr);
    }();
    return code;
}

bool ends_panel(std::string_view chunk) {
    const pcre2_code* code = panel_end_pattern();
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    // Invalid UTF-8 and a hit limit count as no match.
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(chunk.data()), chunk.size(), 0, 0, match.get(), nullptr) >= 0;
}

// The display opens a screen for cursor moves, a cursor home and an erase of the display.
bool opens_screen(char final_byte, std::string_view params) {
    if (final_byte == 'A' || final_byte == 'B' || final_byte == 'C' || final_byte == 'D' || final_byte == 'J')
        return true;
    if (final_byte != 'H' && final_byte != 'f') return false;
    const auto is_one = [](std::string_view n) {
        const std::size_t digits = n.find_first_not_of('0');
        return digits == std::string_view::npos || n.substr(digits) == "1" ||
               n.find_first_not_of("0123456789") != std::string_view::npos;
    };
    const std::size_t semicolon = params.find(';');
    const std::string_view row = params.substr(0, semicolon);
    const std::string_view column = semicolon == std::string_view::npos ? std::string_view{} : params.substr(semicolon + 1);
    return is_one(row) && is_one(column.substr(0, column.find(';')));
}

constexpr std::size_t kMaxPartial = 64;

}  // namespace

void PanelFlowProcessor::process(std::string_view chunk, std::vector<MarkedPacket>& packets) {
    if (on_screen_ && ends_panel(chunk)) {
        packets.push_back({vistra::packet::PanelFlowEnd{}, 0});
        on_screen_ = false;
    }
    note_screen_sequences(chunk);
}

void PanelFlowProcessor::note_screen_sequences(std::string_view chunk) {
    std::string joined;
    if (!partial_.empty()) {
        joined = std::exchange(partial_, {});
        joined.append(chunk);
        chunk = joined;
    }
    for (std::size_t at = chunk.find('\x1b'); at != std::string_view::npos; at = chunk.find('\x1b', at + 1)) {
        if (at + 1 == chunk.size()) {
            partial_ = chunk.substr(at);
            return;
        }
        if (chunk[at + 1] != '[') continue;
        std::size_t end = at + 2;
        while (end < chunk.size() && static_cast<unsigned char>(chunk[end]) >= 0x20 &&
               static_cast<unsigned char>(chunk[end]) < 0x40)
            ++end;
        if (end == chunk.size()) {
            if (end - at <= kMaxPartial) partial_ = chunk.substr(at);
            return;
        }
        if (opens_screen(chunk[end], chunk.substr(at + 2, end - at - 2))) on_screen_ = true;
    }
}

}  // namespace dov
