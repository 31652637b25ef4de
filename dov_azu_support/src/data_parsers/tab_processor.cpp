#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <algorithm>
#include <variant>

namespace dov {

// Stops belong to the TABs of a line, counted from its start, whatever items the line came in:
// where the reads cut a row changes nothing.
std::size_t TabProcessor::spaces_for_tab() {
    const std::size_t i = line_tabs_++;
    if (tab_stops_.size() <= i) tab_stops_.resize(i + 1, 0);
    break_counter_ = 0;
    if (tab_stops_[i] == 0) {
        tab_stops_[i] = column_offset_ + width_ + added_width_;
        added_width_ += width_;
        return width_;
    }
    const std::size_t to_stop = tab_stops_[i] > column_offset_ ? tab_stops_[i] - column_offset_ : 0;
    // A TAB standing on its stop or past it still moves on.
    const std::size_t spaces = std::max<std::size_t>(to_stop > line_added_ ? to_stop - line_added_ : 0, 1);
    line_added_ += spaces;
    return spaces;
}

void TabProcessor::line_break() {
    column_offset_ = 0;
    line_tabs_ = 0;
    added_width_ = 0;
    line_added_ = 0;
    // A line without a TAB after the table's last row ends the table.
    if (++break_counter_ == 2) {
        std::fill(tab_stops_.begin(), tab_stops_.end(), 0);
        break_counter_ = 0;
    }
}

void TabProcessor::expand(std::string& text) {
    if (text.find('\t') == std::string::npos) {
        for (std::size_t start = 0;;) {
            const std::size_t brk = text.find('\n', start);
            if (brk == std::string::npos) {
                column_offset_ += text.size() - start;
                return;
            }
            line_break();
            start = brk + 1;
        }
    }
    std::string out;
    out.reserve(text.size() + 8 * width_);
    for (const char c : text) {
        if (c == '\t') {
            out.append(spaces_for_tab(), ' ');
            ++column_offset_;
        } else if (c == '\n') {
            out += c;
            line_break();
        } else {
            out += c;
            ++column_offset_;
        }
    }
    text = std::move(out);
}

void TabProcessor::process(std::string_view, std::vector<MarkedPacket>& packets) {
    for (auto& marked : packets) {
        if (auto* data = std::get_if<vistra::packet::Data>(&marked.packet)) expand(data->item->text);
    }
}

}  // namespace dov
