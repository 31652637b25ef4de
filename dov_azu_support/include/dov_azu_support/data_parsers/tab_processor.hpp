#pragma once
// Replaces the TABs of the text items by spaces. Servers align table columns with TABs; the
// stops are learned from the first rows of a table and forgotten when the table has ended.
#include "dov_azu_support/data_parsers/content_processor.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

class TabProcessor final : public ContentProcessor {
public:
    explicit TabProcessor(std::size_t width = 2) : width_(width) {}

    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "Tab Processor"; }

    // Column of the i-th TAB of a line, in bytes from the line start as received; 0 while not
    // learned.
    const std::vector<std::size_t>& tab_stops() const { return tab_stops_; }
    std::size_t column_offset() const { return column_offset_; }
    std::uint8_t break_counter() const { return break_counter_; }

private:
    // Expands the TABs of one item's text and moves the state on past it.
    void expand(std::string& text);
    std::size_t spaces_for_tab();
    void line_break();

    std::vector<std::size_t> tab_stops_;
    std::size_t width_;
    std::size_t added_width_ = 0;    // spaces put in for unlearned stops since the last line break
    std::size_t line_added_ = 0;     // spaces put in for learned stops since the last line break
    std::size_t column_offset_ = 0;  // bytes of the current line received so far, TABs as one
    std::size_t line_tabs_ = 0;      // TABs of the current line so far
    std::uint8_t break_counter_ = 0;  // line breaks since the last TAB
};

}  // namespace dov
