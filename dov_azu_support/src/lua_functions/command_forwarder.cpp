#include "dov_azu_support/lua_functions/command_forwarder.hpp"

#include "dov_azu_support/builtin_command.hpp"
#include "dov_azu_support/script_output.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "../utf8_check.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <mutex>
#include <thread>

namespace dov {
namespace {

void echo_lines(std::uint64_t tab_id, const std::vector<telnet::Bytes>& lines) {
    std::vector<vistra::DisplayPacket> packets;
    for (const auto& line : lines) {
        const std::string_view bytes(reinterpret_cast<const char*>(line.data()), line.size());
        packets.push_back(vistra::data_packet(vistra::new_text_item(utf8_lossy(bytes))));
    }
    send_script_output(std::move(packets), tab_id);
}

}  // namespace

boost::asio::awaitable<orvane::Result<std::string>> forward_command(
    std::string text, std::int64_t account_id, std::uint64_t tab_id,
    SharedCommandSender command_sender, SharedVersionPackage package, SharedFlag echo) {
    const telnet::TelnetSender sender = [&] {
        std::shared_lock lock(command_sender->mutex);
        return command_sender->sender;
    }();
    const std::vector<telnet::Bytes> lines = run_builtin_command(text, account_id, tab_id, package);
    const bool echo_on = echo && echo->load();
    for (const auto& line : lines) {
        if (auto sent = co_await send_bytes(sender, line); !sent) {
            orvane::log::get("dov_azu_support::lua_functions")->error("发送远程命令失败：channel closed");
            co_return orvane::fail("channel closed");
        }
    }
    if (echo_on) echo_lines(tab_id, lines);
    co_return text;
}

orvane::Result<std::string> command_thread(std::string text, std::int64_t account_id,
                                           std::uint64_t tab_id, SharedCommandSender command_sender,
                                           SharedVersionPackage package, SharedFlag echo) {
    orvane::Result<std::string> outcome = orvane::fail("命令线程异常结束");
    const std::uint64_t batch = followed_batch();  // what the command shows follows the script's output
    const bool prompt = followed_prompt();
    std::thread thread([&] {
        const FollowingBatch following(batch, prompt);
        boost::asio::io_context loop(1);
        boost::asio::co_spawn(
            loop,
            forward_command(std::move(text), account_id, tab_id, std::move(command_sender),
                            std::move(package), std::move(echo)),
            [&](std::exception_ptr failure, orvane::Result<std::string> result) {
                if (!failure) {
                    outcome = std::move(result);
                    return;
                }
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& e) {
                    outcome = orvane::fail(e.what());
                } catch (...) {
                }
            });
        loop.run();
    });
    thread.join();
    return outcome;
}

}  // namespace dov
