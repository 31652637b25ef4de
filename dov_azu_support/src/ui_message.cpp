#include "dov_azu_support/ui_message.hpp"

#include <atomic>

namespace dov {
namespace {
std::atomic<UiChannel*> installed_channel{nullptr};
}

void install_ui_channel(UiChannel* channel) { installed_channel.store(channel); }

bool ui_channel_exists() { return installed_channel.load() != nullptr; }

ui::DisplayItems marked_display_items(std::vector<MarkedPacket> batch, std::uint64_t tab_id) {
    ui::DisplayItems items;
    items.tab_id = tab_id;
    items.packets.reserve(batch.size());
    items.chat_marks.reserve(batch.size());
    for (MarkedPacket& entry : batch) {
        items.packets.push_back(std::move(entry.packet));
        items.chat_marks.push_back(entry.chat_mark);
    }
    return items;
}

void send_ui_message(UiMessage message) {
    if (auto* channel = installed_channel.load()) channel->send(std::move(message));
}

}  // namespace dov
