#include "dov_azu_support/data_parsers/content_processor.hpp"

#include <algorithm>

namespace dov {

std::vector<MarkedPacket> run_processor_chain(ProcessorChain& chain, std::string_view chunk) {
    std::vector<MarkedPacket> packets;
    for (auto& processor : chain) processor->process(chunk, packets);
    return packets;
}

bool chain_holds_text(const ProcessorChain& chain) {
    return std::any_of(chain.begin(), chain.end(), [](const auto& processor) { return processor->holds_text(); });
}

std::vector<MarkedPacket> release_held_text(ProcessorChain& chain) {
    std::vector<MarkedPacket> packets;
    for (auto& processor : chain) processor->release_held(packets);
    return packets;
}

}  // namespace dov
