#include "dov_azu_support/data_parsers/content_processor.hpp"

namespace dov {

std::vector<MarkedPacket> run_processor_chain(ProcessorChain& chain, std::string_view chunk) {
    std::vector<MarkedPacket> packets;
    for (auto& processor : chain) processor->process(chunk, packets);
    return packets;
}

}  // namespace dov
