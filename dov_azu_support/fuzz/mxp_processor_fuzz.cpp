// Any received text through the MXP processor, split into chunks and items, some followed by a
// pause or the end that releases what is held: it never crashes or hangs, and the positions it
// keeps never reach outside its packets.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto queue = telnet::OutgoingQueue::make(4);
    dov::MxpProcessor mxp{telnet::TelnetSender(queue.sender)};
    mxp.add_tag_handler(std::make_shared<dov::MxpHeadProcessor>(std::make_shared<std::atomic<vistra::Font>>(0),
                                                                std::make_shared<std::atomic<std::int32_t>>(16),
                                                                [](vistra::Font f) { return f; }));
    mxp.add_tag_handler(std::make_shared<dov::MxpSendProcessor>());
    mxp.add_tag_handler(std::make_shared<dov::MxpExpireProcessor>());
    // "\n\n" ends a chunk, "\n" an item within it; every input starts with MXP switched on.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<dov::MarkedPacket> packets;
    packets.push_back({vistra::data_packet(vistra::new_text_item("\x1b[1z<SUPPORT>")), 0});
    mxp.process("", packets);
    while (!input.empty()) {
        std::size_t chunk_end = input.find("\n\n");
        std::string_view chunk = input.substr(0, chunk_end);
        input = chunk_end == std::string_view::npos ? std::string_view{} : input.substr(chunk_end + 2);
        packets.clear();
        while (true) {
            std::size_t item_end = chunk.find('\n');
            packets.push_back({vistra::data_packet(vistra::new_text_item(std::string(chunk.substr(0, item_end)))), 0});
            if (item_end == std::string_view::npos) break;
            chunk = chunk.substr(item_end + 1);
        }
        // Chunks of an even number of items are followed by a pause as long as what is held may
        // wait; of four, by the connection's end, which releases all of it.
        const std::size_t items = packets.size();
        if (items % 3 == 0) packets.push_back({vistra::packet::Expire{"x"}, 0});
        mxp.process("", packets);
        if (items % 2 == 0) {
            packets.clear();
            if (items % 4 == 0)
                mxp.release_held(packets);
            else
                mxp.release_waited(packets);
        }
    }
    return 0;
}
