#include "dov_azu_support/ui_message.hpp"

#include "telnet_client/iac_handler.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>

namespace dov {
namespace {

std::atomic<UiChannel*> installed_channel{nullptr};

// Sends between their look at the channel and their return, counted per generation: a channel
// taken away is not destroyed under the sends that may have seen it, and the sends that start
// later (counted in the other slot) cannot keep the replacing waiting.
std::atomic<unsigned> generation{0};
std::atomic<int> sends_in_flight[2];

unsigned enter_send() {
    for (;;) {
        const unsigned seen = generation.load();
        sends_in_flight[seen & 1].fetch_add(1);
        if (generation.load() == seen) return seen & 1;
        sends_in_flight[seen & 1].fetch_sub(1);
    }
}

}  // namespace

UiChannel* install_ui_channel(UiChannel* channel) {
    UiChannel* previous = installed_channel.exchange(channel);
    const unsigned earlier = generation.fetch_add(1) & 1;
    // What arrives in the old channel meanwhile has nobody to handle it any more.
    while (sends_in_flight[earlier].load() > 0) {
        if (previous) {
            while (previous->try_take()) {
            }
        }
        std::this_thread::yield();
    }
    return previous;
}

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
    give_back_packet_list(std::move(batch));
    return items;
}

void send_ui_message(UiMessage message) {
    const unsigned slot = enter_send();
    if (auto* channel = installed_channel.load()) channel->send(std::move(message));
    sends_in_flight[slot].fetch_sub(1);
}

void install_remote_flow_display() {
    telnet::set_remote_flow_sink([](std::uint64_t tab_id, std::uint8_t value) {
        std::vector<MarkedPacket> packets;
        packets.push_back(MarkedPacket{vistra::packet::RemoteFlowControl{value}, 0});
        send_ui_message(marked_display_items(std::move(packets), tab_id));
    });
}

void take_following_batches(ui::DisplayItems& batch, std::size_t most_packets) {
    auto* channel = installed_channel.load();
    if (!channel) return;
    const auto same_tab = [tab = batch.tab_id](const UiMessage& m) {
        const auto* items = std::get_if<ui::DisplayItems>(&m);
        return items && items->tab_id == tab && items->follows_batch == 0 && !items->own_row;
    };
    std::shared_ptr<std::vector<std::shared_ptr<void>>> credits;
    while (batch.packets.size() < most_packets) {
        auto next = channel->try_take_if(same_tab);
        if (!next) break;
        auto& more = std::get<ui::DisplayItems>(*next);
        // Marks left out count as 0: pad before the next batch's marks follow.
        batch.chat_marks.resize(batch.packets.size(), 0);
        std::move(more.packets.begin(), more.packets.end(), std::back_inserter(batch.packets));
        batch.chat_marks.insert(batch.chat_marks.end(), more.chat_marks.begin(), more.chat_marks.end());
        batch.batch = std::max(batch.batch, more.batch);
        if (!credits) {
            credits = std::make_shared<std::vector<std::shared_ptr<void>>>();
            credits->push_back(std::move(batch.backlog_credit));
        }
        credits->push_back(std::move(more.backlog_credit));
    }
    if (credits) batch.backlog_credit = std::move(credits);
}

}  // namespace dov
