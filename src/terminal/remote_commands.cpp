#include "terminal/tab_tasks.hpp"

#include "dov_azu_support/builtin_command.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"

namespace orvane {

boost::asio::awaitable<void> remote_command_task(telnet::TelnetSender sender, std::uint64_t tab_id,
                                                 std::int64_t account_id, dov::SharedFlag connected,
                                                 dov::SharedVersionPackage trigger_package) {
    auto control_broadcast = dov::control_channel();
    if (!control_broadcast) co_return;
    auto listener = control_broadcast->subscribe();
    // The end of the connection is broadcast to the tab after the flag is cleared, so the wait
    // needs no time-out.
    while (connected->load()) {
        auto got = co_await listener.async_recv();
        if (!connected->load()) break;
        if (!got) {
            if (got.error().is(orvane::ChannelErrc::closed)) break;
            continue;  // fell behind: go on with what the channel still holds
        }
        const auto* remote = std::get_if<dov::control::RemoteControl>(&*got);
        if (!remote || remote->tab_id != tab_id) continue;
        // The watcher plays the game: "#" and "@" expand, "/" commands (they can run Lua) do not.
        auto lines = dov::run_builtin_command(remote->command, account_id, tab_id, trigger_package,
                                              dov::CommandOrigin::RemoteWatcher);
        for (auto& line : lines) {
            auto sent = co_await telnet::send_bytes(sender, std::move(line));
            if (!sent) SPDLOG_LOGGER_ERROR(log::get("orvane::terminal"), "发送远程命令失败：{}", sent.error().message);
        }
    }
}

}  // namespace orvane
