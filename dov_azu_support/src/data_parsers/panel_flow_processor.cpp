#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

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

}  // namespace

PanelFlowProcessor::PanelFlowProcessor(std::shared_ptr<std::atomic<bool>> flow_flag)
    : flow_flag_(std::move(flow_flag)) {}

void PanelFlowProcessor::process(std::string_view chunk, std::vector<MarkedPacket>& packets) {
    if (flow_flag_->load()) return;
    if (ends_panel(chunk)) packets.push_back({vistra::packet::PanelFlowEnd{}, 0});
}

}  // namespace dov
