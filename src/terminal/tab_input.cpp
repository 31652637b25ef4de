#include "terminal/tab_input.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"

#include <string_view>

namespace orvane {

namespace {

std::vector<vistra::DisplayPacket> echo_packets(const std::vector<std::string>& lines) {
    std::vector<vistra::DisplayPacket> packets;
    packets.reserve(lines.size());
    for (const auto& line : lines) packets.push_back(vistra::data_packet(vistra::new_text_item(line)));
    return packets;
}

// One batch: every line is tried even after a failed one; the echo shows them as one batch.
boost::asio::awaitable<void> send_commands(const TabInput& input, std::uint64_t tab_id) {
    const char* failure = input.echo ? "从命令行发送命令失败：" : "发送远程命令失败：";
    if (input.echo) log::get("orvane::ui_utils")->debug("本地回显命令");
    for (const auto& line : input.lines) {
        auto sent = co_await telnet::send_bytes(input.sender, telnet::Bytes(line.begin(), line.end()));
        if (!sent) SPDLOG_LOGGER_ERROR(log::get("orvane::ui_utils"), "{}{}", failure, sent.error().message);
    }
    if (input.echo) dov::send_ui_message(dov::ui::DisplayItems{echo_packets(input.lines), tab_id});
}

}  // namespace

boost::asio::awaitable<void> tab_input_task(TabInputQueue::Receiver inputs, std::uint64_t tab_id) {
    for (;;) {
        auto input = co_await inputs.async_recv();
        if (!input) co_return;
        co_await send_commands(*input, tab_id);
    }
}

// The line as the player typed it; an instant key's control bytes in caret form (ESC is "^[").
std::string not_sent_text(std::string_view line, bool secret) {
    if (line.ends_with("\r\n")) line.remove_suffix(2);
    std::string text = "命令未发送：";
    if (secret) return text + "******\n";
    for (const char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            text += '^';
            text += static_cast<char>(c ^ 0x40);
        } else {
            text += c;
        }
    }
    return text + "\n";
}

void queue_tab_input(std::optional<TabInputQueue::Sender> queue, TabInput input, std::uint64_t tab_id) {
    if (!queue || input.lines.empty()) return;
    const std::vector<std::string> lines = input.lines;
    const bool secret = input.secret;
    auto queued = queue->try_send(std::move(input));
    if (queued) return;
    SPDLOG_LOGGER_ERROR(log::get("orvane::terminal"), "命令队列已满，丢弃命令：{}", queued.error().message);
    std::vector<vistra::DisplayPacket> notices;
    for (const auto& line : lines) notices.push_back(vistra::data_packet(vistra::new_text_item(not_sent_text(line, secret))));
    dov::send_ui_message(dov::ui::DisplayItems{std::move(notices), tab_id});
}

}  // namespace orvane

namespace orvane {

void bind_command_sender(TermTab& tab, dov::SharedFlag echo, telnet::TelnetSender sender) {
    if (!tab.command) return;
    CommandBinding binding{tab.input,          std::move(sender),   std::move(echo),
                           tab.negotiation,    tab.trigger_package, tab.account.id.value_or(0),
                           tab.tab_id};
    tab.command->on_enter = [binding = std::move(binding)](const std::string& line) { on_command_enter(binding, line); };
}

}  // namespace orvane
