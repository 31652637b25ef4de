#pragma once
// Received text reaches the display through a chain of processors; each sees the chunk and the
// packets its predecessors made, and may add packets or rewrite earlier ones.
#include "vistra_richdisplay/display_item.hpp"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dov {

struct MarkedPacket {
    vistra::DisplayPacket packet;
    // 0, or the id of the chat-channel message the packet belongs to.
    std::int64_t chat_mark = 0;
};

class ContentProcessor {
public:
    virtual ~ContentProcessor() = default;
    // Handles and logs its own failures: a processor never stops the chain.
    virtual void process(std::string_view chunk, std::vector<MarkedPacket>& packets) = 0;
    virtual std::string_view name() const = 0;
};

using ProcessorChain = std::vector<std::unique_ptr<ContentProcessor>>;

std::vector<MarkedPacket> run_processor_chain(ProcessorChain& chain, std::string_view chunk);

}  // namespace dov
