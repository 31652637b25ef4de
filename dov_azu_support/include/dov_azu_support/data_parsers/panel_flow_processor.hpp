#pragma once
// First processor of a tab's chain: notices the chunk that ends a server-drawn panel screen.
#include "dov_azu_support/data_parsers/content_processor.hpp"

#include <string>

namespace dov {

class PanelFlowProcessor : public ContentProcessor {
public:
    // Whether a screen is shown is what this processor has itself seen in the received bytes
    // (the sequences that open one in the display, the end it sent), never the display's flag,
    // which the UI thread may not have updated yet.
    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "REMOTE_FLOW_CONTROL"; }

private:
    void note_screen_sequences(std::string_view chunk);

    bool on_screen_ = false;
    std::string partial_;  // an escape sequence cut off at the end of the last chunk
};

}  // namespace dov
