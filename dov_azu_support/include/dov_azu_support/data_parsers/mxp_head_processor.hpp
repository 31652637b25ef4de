#pragma once
// H1..H6 and SMALL: bold text scaled from the tab's font size.
#include <atomic>
#include <functional>

#include "dov_azu_support/data_parsers/mxp_processor.hpp"

namespace dov {

class MxpHeadProcessor : public MxpTagHandler {
public:
    using BoldFontOf = std::function<vistra::Font(vistra::Font)>;

    // The font cell is the tab display's; the size cell follows the tab's font size.
    MxpHeadProcessor(std::shared_ptr<std::atomic<vistra::Font>> font_cell,
                     std::shared_ptr<std::atomic<std::int32_t>> size_cell, BoldFontOf bold_font_of);

    void handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) override;
    std::vector<std::string> tag_names() const override { return {"H1", "H2", "H3", "H4", "H5", "H6", "SMALL"}; }

private:
    std::shared_ptr<std::atomic<vistra::Font>> font_cell_;
    std::shared_ptr<std::atomic<std::int32_t>> size_cell_;
    BoldFontOf bold_font_of_;
};

}  // namespace dov
