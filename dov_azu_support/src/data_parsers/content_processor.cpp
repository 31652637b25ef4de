#include "dov_azu_support/data_parsers/content_processor.hpp"

#include <algorithm>

namespace dov {

std::vector<MarkedPacket> run_processor_chain(ProcessorChain& chain, std::string_view chunk) {
    std::vector<MarkedPacket> packets;
    for (auto& processor : chain) processor->process(chunk, packets);
    return packets;
}

std::vector<MarkedPacket> release_held_text(ProcessorChain& chain) {
    std::vector<MarkedPacket> packets;
    for (auto& processor : chain) processor->release_held(packets);
    return packets;
}

HeldText chain_held_text(const ProcessorChain& chain) {
    HeldText most = HeldText::nothing;
    for (const auto& processor : chain) most = std::min(most, processor->held_text());
    return most;
}

std::vector<MarkedPacket> release_waited_text(ProcessorChain& chain) {
    const HeldText waited = chain_held_text(chain);
    std::vector<MarkedPacket> packets;
    for (auto& processor : chain)
        if (processor->held_text() == waited) processor->release_waited(packets);
    return packets;
}

}  // namespace dov
