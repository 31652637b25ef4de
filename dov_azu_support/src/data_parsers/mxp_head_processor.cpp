#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"

#include <cmath>
#include <iterator>
#include <string_view>

namespace dov {
namespace {

float factor_of(std::string_view name) {
    if (name == "H1") return 2.0f;
    if (name == "H2") return 1.5f;
    if (name == "H3") return 1.17f;
    if (name == "H5") return 0.83f;
    if (name == "H6") return 0.75f;
    if (name == "SMALL") return 0.5f;
    return 1.0f;
}

// The codes trigger expressions compare with: the order of the trigger editor's size list.
std::uint8_t size_code_of(std::string_view name) {
    static constexpr std::string_view names[] = {"SMALL", "H6", "H5", "H4", "H3", "H2", "H1"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (names[i] == name) return static_cast<std::uint8_t>(i + 1);
    return 0;
}

std::int32_t scaled(std::int32_t size, float factor) {
    float value = std::floor(static_cast<float>(size) * factor);
    if (std::isnan(value)) return 0;
    if (value > 2147483520.0f) return INT32_MAX;
    if (value < -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

MxpHeadProcessor::MxpHeadProcessor(std::shared_ptr<std::atomic<vistra::Font>> font_cell,
                                   std::shared_ptr<std::atomic<std::int32_t>> size_cell, BoldFontOf bold_font_of)
    : font_cell_(std::move(font_cell)), size_cell_(std::move(size_cell)), bold_font_of_(std::move(bold_font_of)) {}

void MxpHeadProcessor::handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) {
    float factor = factor_of(tag.tag_name);
    for (std::size_t i = first; i < end && i < packets.size(); ++i) {
        auto* data = std::get_if<vistra::packet::Data>(&packets[i]);
        if (!data) continue;
        data->item->font = bold_font_of_(font_cell_->load());
        data->item->size = scaled(size_cell_->load(), factor);
        data->item->relative_size = size_code_of(tag.tag_name);
        data->item->custom_font = true;
    }
}

}  // namespace dov
