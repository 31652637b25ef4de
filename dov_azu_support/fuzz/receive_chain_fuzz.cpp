// Received bytes through a tab's whole receive chain: telnet decoding, panel flow, ANSI, tab
// expansion and MXP with its handlers, in reads cut at random places, with or without a quiet
// pause after each read that releases what MXP holds. No escape or other control byte but TAB,
// LF and CR may reach a display item, the ANSI stage keeps every line feed, and MXP adds none
// (it keeps them all when the text holds no markup).
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"
// The connection's decoder is private to the telnet library; its header stands on its own.
#include "../../telnet_client/src/stream_decoder.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::size_t line_feeds(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

bool control_byte(unsigned char c, bool escapes_allowed) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && !(escapes_allowed && c == 0x1b);
}

// Counts the line feeds of the items, aborting on a control byte.
std::size_t checked_line_feeds(const std::vector<dov::MarkedPacket>& packets, bool escapes_allowed) {
    std::size_t n = 0;
    for (const auto& marked : packets) {
        const auto* data = std::get_if<vistra::packet::Data>(&marked.packet);
        if (!data) continue;
        const std::string& text = (*data->item).text;
        if (std::any_of(text.begin(), text.end(), [&](unsigned char c) { return control_byte(c, escapes_allowed); }))
            std::abort();
        n += line_feeds(text);
    }
    return n;
}

struct Chain {
    telnet::OutgoingQueue::Ends queue = telnet::OutgoingQueue::make(64);
    dov::ProcessorChain front;  // up to the tab processor; MXP mode sequences still travel in the text
    dov::MxpProcessor mxp{telnet::TelnetSender(queue.sender)};

    Chain() {
        front.push_back(std::make_unique<dov::PanelFlowProcessor>());
        front.push_back(std::make_unique<dov::AnsiProcessor>(std::nullopt, std::nullopt, "", nullptr));
        front.push_back(std::make_unique<dov::TabProcessor>());
        mxp.add_tag_handler(std::make_shared<dov::MxpHeadProcessor>(std::make_shared<std::atomic<vistra::Font>>(0),
                                                                    std::make_shared<std::atomic<std::int32_t>>(16),
                                                                    [](vistra::Font f) { return f; }));
        mxp.add_tag_handler(std::make_shared<dov::MxpSendProcessor>());
        mxp.add_tag_handler(std::make_shared<dov::MxpExpireProcessor>());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the read length, the second whether MXP is switched on and whether
    // the server pauses after each read.
    const std::size_t read_length = 1 + data[0] % 64;
    const bool mxp_on = data[1] & 1;
    const bool pauses = data[1] & 2;
    std::vector<std::uint8_t> input(data + 2, data + size);
    // Three line ends release whatever MXP still holds for a cut-off or open tag.
    for (const char c : std::string_view("\r\n\r\n\r\n")) input.push_back(static_cast<std::uint8_t>(c));

    Chain chain;
    if (mxp_on) {
        std::vector<dov::MarkedPacket> support = dov::run_processor_chain(chain.front, "\x1b[1z<SUPPORT>");
        chain.mxp.process("", support);
    }
    std::atomic<bool> compression{false};
    telnet::StreamDecoder decoder(compression);
    std::size_t text_feeds = 0, ansi_feeds = 0, shown_feeds = 0;
    bool markup = false;
    const auto run = [&](const std::string& text) {
        text_feeds += line_feeds(text);
        markup = markup || text.find('<') != std::string::npos;
        std::vector<dov::MarkedPacket> packets = dov::run_processor_chain(chain.front, text);
        ansi_feeds += checked_line_feeds(packets, true);
        chain.mxp.process(text, packets);
        shown_feeds += checked_line_feeds(packets, false);
    };
    const auto pause = [&] {
        std::vector<dov::MarkedPacket> held;
        chain.mxp.release_held(held);
        if (chain.mxp.holds_text()) std::abort();
        shown_feeds += checked_line_feeds(held, false);
    };
    for (std::size_t at = 0; at < input.size(); at += read_length) {
        const std::size_t n = std::min(read_length, input.size() - at);
        decoder.feed(std::span<const std::uint8_t>(input.data() + at, n));
        std::string text;
        do {
            (void)decoder.next(text);  // telnet events have their own handlers; only the text matters here
        } while (!decoder.drained());
        if (!text.empty()) run(text);
        if (pauses) pause();
    }
    pause();
    if (ansi_feeds != text_feeds) std::abort();
    if (shown_feeds > text_feeds || (!markup && shown_feeds != text_feeds)) std::abort();
    return 0;
}
