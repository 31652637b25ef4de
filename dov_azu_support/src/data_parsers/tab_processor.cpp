#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <algorithm>
#include <variant>

namespace dov {

void TabProcessor::expand(std::string& text) {
    std::vector<std::size_t> tabs;
    for (std::size_t at = text.find('\t'); at != std::string::npos; at = text.find('\t', at + 1)) {
        tabs.push_back(at);
    }
    if (!tabs.empty()) {
        if (tab_stops_.size() < tabs.size()) tab_stops_.resize(tabs.size(), 0);
        std::string out;
        out.reserve(text.size() + tabs.size() * width_);
        std::size_t item_added = 0;
        std::size_t copied = 0;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const std::size_t column = tabs[i] + column_offset_;
            std::size_t spaces;
            if (tab_stops_[i] == 0) {
                spaces = width_;
                tab_stops_[i] = column + width_ + added_width_;
                added_width_ += width_;
            } else {
                const std::size_t to_stop = tab_stops_[i] > column ? tab_stops_[i] - column : 0;
                // A TAB standing on its stop or past it still moves on.
                spaces = std::max<std::size_t>(to_stop > item_added ? to_stop - item_added : 0, 1);
                item_added += spaces;
            }
            out.append(text, copied, tabs[i] - copied);
            out.append(spaces, ' ');
            copied = tabs[i] + 1;
        }
        out.append(text, copied);
        text = std::move(out);
        break_counter_ = 0;
    }
    const auto last_break = text.rfind('\n');
    if (last_break != std::string::npos) {
        ++break_counter_;
        added_width_ = 0;
        column_offset_ = text.size() - last_break - 1;
    } else {
        column_offset_ += text.size();
    }
    if (break_counter_ == 2) {
        std::fill(tab_stops_.begin(), tab_stops_.end(), 0);
        added_width_ = 0;
        column_offset_ = 0;
        break_counter_ = 0;
    }
}

void TabProcessor::process(std::string_view, std::vector<MarkedPacket>& packets) {
    for (auto& marked : packets) {
        if (auto* data = std::get_if<vistra::packet::Data>(&marked.packet)) expand(data->item->text);
    }
}

}  // namespace dov
