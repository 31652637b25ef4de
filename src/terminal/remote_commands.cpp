#include "terminal/tab_tasks.hpp"

#include "dov_azu_support/builtin_command.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace orvane {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

boost::asio::awaitable<void> remote_command_task(telnet::TelnetSender sender, std::uint64_t tab_id,
                                                 std::int64_t account_id, dov::SharedFlag connected,
                                                 dov::SharedVersionPackage trigger_package) {
    auto channel = dov::control_channel();
    if (!channel) co_return;
    auto listener = channel->subscribe();
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    while (connected->load()) {
        timer.expires_after(500ms);
        auto got = co_await (listener.async_recv() || timer.async_wait(boost::asio::use_awaitable));
        if (got.index() != 0 || !std::get<0>(got)) continue;
        const auto* remote = std::get_if<dov::control::RemoteControl>(&*std::get<0>(got));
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
