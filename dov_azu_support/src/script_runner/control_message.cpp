#include "dov_azu_support/script_runner/control_message.hpp"

#include <atomic>
#include <mutex>

namespace dov {
namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Never freed: the channel lives until the process ends.
std::atomic<ControlChannel*> process_channel{nullptr};

}  // namespace

std::uint8_t control_tag(const ControlMessage& message) {
    return std::visit([](const auto& m) { return m.tag; }, message);
}

std::string_view control_name(const ControlMessage& message) {
    return std::visit([](const auto& m) { return m.name; }, message);
}

std::optional<std::uint64_t> addressed_tab(const ControlMessage& message) {
    return std::visit(
        Overloaded{
            [](const control::TabFontChanged& m) -> std::optional<std::uint64_t> {
                return m.font.tab_id;
            },
            [](const control::LuaExecuteResult&) -> std::optional<std::uint64_t> { return {}; },
            [](const control::GlobalVarChanged&) -> std::optional<std::uint64_t> { return {}; },
            [](const auto& m) -> std::optional<std::uint64_t> { return m.tab_id; },
        },
        message);
}

void create_control_channel() {
    static std::once_flag made;
    std::call_once(made, [] { process_channel.store(new ControlChannel(control_channel_slots)); });
}

std::optional<ControlChannel> control_channel() {
    if (auto* channel = process_channel.load()) return *channel;
    return std::nullopt;
}

bool send_control_message(ControlMessage message) {
    auto* channel = process_channel.load();
    return channel && channel->send(std::move(message)).ok();
}

}  // namespace dov
