#pragma once
// Received text reaches the display through a chain of processors; each sees the chunk and the
// packets its predecessors made, and may add packets or rewrite earlier ones.
#include "vistra_richdisplay/display_item.hpp"

#include <atomic>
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

using ReadOnlyFlag = std::shared_ptr<const std::atomic<bool>>;

// What held text waits for, most urgent first: it sets how long a quiet server may keep it.
enum class HeldText : std::uint8_t {
    text,         // text to show that only stands before a tag still coming, as a prompt may
    tag_content,  // the content of a tag whose close is still coming
    markup,       // only a cut-off tag, which shows nothing: it waits for the bytes that end it
    nothing,
};

class ContentProcessor {
public:
    virtual ~ContentProcessor() = default;
    // Handles and logs its own failures: a processor never stops the chain.
    virtual void process(std::string_view chunk, std::vector<MarkedPacket>& packets) = 0;
    virtual std::string_view name() const = 0;
    // Whether received text waits inside for more (a tag cut off at the end of a read).
    virtual bool holds_text() const { return false; }
    // No more is coming soon: what is held goes on as it stands, after `packets` (which a
    // processor holding nothing leaves as they are).
    virtual void release_held(std::vector<MarkedPacket>&) {}
    virtual HeldText held_text() const { return holds_text() ? HeldText::text : HeldText::nothing; }
    // The server stayed quiet as long as held_text() lets it: what waited goes on after
    // `packets`; a tag still to be finished may stay.
    virtual void release_waited(std::vector<MarkedPacket>& packets) { release_held(packets); }
};

using ProcessorChain = std::vector<std::unique_ptr<ContentProcessor>>;

// The chain's lists of packets are used again on the thread that ran it: whoever hands a list's
// packets on gives the emptied list back, so a flood grows one list instead of one for each read.
std::vector<MarkedPacket> take_packet_list();
void give_back_packet_list(std::vector<MarkedPacket>&& packets);

std::vector<MarkedPacket> run_processor_chain(ProcessorChain& chain, std::string_view chunk);
// The packets of what the chain held, once the server has gone quiet with it.
std::vector<MarkedPacket> release_held_text(ProcessorChain& chain);
// The most urgent of what the chain's processors hold.
HeldText chain_held_text(const ProcessorChain& chain);
// The packets of what waited as long as chain_held_text() lets it.
std::vector<MarkedPacket> release_waited_text(ProcessorChain& chain);

}  // namespace dov
