#include "dov_azu_support/ui_message.hpp"

#include <atomic>

namespace dov {
namespace {
std::atomic<UiChannel*> installed_channel{nullptr};
}

void install_ui_channel(UiChannel* channel) { installed_channel.store(channel); }

bool ui_channel_exists() { return installed_channel.load() != nullptr; }

void send_ui_message(UiMessage message) {
    if (auto* channel = installed_channel.load()) channel->send(std::move(message));
}

}  // namespace dov
