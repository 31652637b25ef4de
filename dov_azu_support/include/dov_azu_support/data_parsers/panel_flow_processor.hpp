#pragma once
// First processor of a tab's chain: notices the chunk that ends a server-drawn panel screen.
#include "dov_azu_support/data_parsers/content_processor.hpp"

#include <atomic>
#include <memory>

namespace dov {

class PanelFlowProcessor : public ContentProcessor {
public:
    // `flow_flag`: the display's panel-flow flag; true while it shows flowing text.
    explicit PanelFlowProcessor(std::shared_ptr<std::atomic<bool>> flow_flag);

    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "REMOTE_FLOW_CONTROL"; }

private:
    std::shared_ptr<std::atomic<bool>> flow_flag_;
};

}  // namespace dov
