#include "dov_azu_support/data_parsers/content_processor.hpp"

#include <algorithm>
#include <utility>

namespace dov {

namespace {

// A list that grew beyond this many packets in a burst is let go rather than kept.
constexpr std::size_t spare_packets_kept = 8192;
thread_local std::vector<MarkedPacket> spare_packets;

}  // namespace

std::vector<MarkedPacket> take_packet_list() { return std::exchange(spare_packets, {}); }

void give_back_packet_list(std::vector<MarkedPacket>&& packets) {
    if (packets.capacity() > spare_packets_kept || packets.capacity() <= spare_packets.capacity()) return;
    packets.clear();
    spare_packets = std::move(packets);
}

std::vector<MarkedPacket> run_processor_chain(ProcessorChain& chain, std::string_view chunk) {
    std::vector<MarkedPacket> packets = take_packet_list();
    for (auto& processor : chain) processor->process(chunk, packets);
    return packets;
}

std::vector<MarkedPacket> release_held_text(ProcessorChain& chain) {
    std::vector<MarkedPacket> packets = take_packet_list();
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
    std::vector<MarkedPacket> packets = take_packet_list();
    for (auto& processor : chain)
        if (processor->held_text() == waited) processor->release_waited(packets);
    return packets;
}

}  // namespace dov
