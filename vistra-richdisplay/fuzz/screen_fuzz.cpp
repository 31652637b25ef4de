// Text, cursor moves, erases and screen ends in any order into a view: the screen's rows stay on
// its grid, the kept text stays within the cache, and a row rewritten in place never grows.
#include "vistra_richdisplay/rich_text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kCache = 200;

using vistra::DisplayEntry;

void check(const vistra::RichText& view) {
    if (view.saved_entries().size() > kCache) std::abort();
    const vistra::PanelArea* panel = view.panel();
    if (!panel) return;
    if (panel->row < 1 || panel->row > panel->max_row) std::abort();
    for (const auto& [row, entries] : panel->lines) {
        if (row < 1 || row > panel->rows) std::abort();
        // Every entry of a row holds at least one of its cells, but a blank row's own one.
        std::size_t cells = 0;
        for (const DisplayEntry& entry : entries) cells += entry.text.size();
        if (entries.size() > cells + 1) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vistra;
    namespace pk = packet;
    static RichText view(0, 0, 310, 210, nullptr, std::make_unique<FixedMeasurer>(10, 20, 18));
    view.set_panel_flow(true);
    view.clear();
    view.set_cache_size(kCache);
    std::vector<DisplayPacket> packets;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i], arg = data[i + 1];
        const std::uint64_t big = arg > 250 ? ~0ull - arg : arg;
        switch (op % 10) {
            case 0: packets.push_back(pk::CursorUp{big}); break;
            case 1: packets.push_back(pk::CursorDown{big}); break;
            case 2: packets.push_back(pk::CursorBack{big}); break;
            case 3: packets.push_back(pk::CursorForward{big}); break;
            case 4: packets.push_back(pk::CursorPosition{big, op / 10u}); break;
            case 5: packets.push_back(pk::EraseLine{static_cast<std::uint8_t>(arg % 4)}); break;
            case 6: packets.push_back(pk::EraseDisplay{static_cast<std::uint8_t>(arg % 4)}); break;
            case 7: packets.push_back(pk::PanelFlowEnd{}); break;
            default: {
                // Text: the next `arg % 16` bytes, line ends and spaces as likely as letters.
                std::string text;
                for (std::size_t k = 0; k < arg % 16u && i + 2 < size; ++k, ++i) {
                    const std::uint8_t b = data[i + 2];
                    text += b % 4 == 0 ? '\n' : b % 4 == 1 ? ' ' : static_cast<char>('a' + b % 26);
                }
                packets.push_back(data_packet(new_text_item(text)));
            }
        }
        view.apply_packets(std::exchange(packets, {}));
        check(view);
    }
    return 0;
}
