#pragma once
// What a script's cmd() does with its text: the command box's processing, then the lines to the
// tab's connection, echoed when the tab's local echo is on.
#include <utility>

#include "dov_azu_support/script_runner/run_state.hpp"
#include "platform/result.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace dov {

// The text as given, or "channel closed" when the connection's writer is gone.
boost::asio::awaitable<orvane::Result<std::string>> forward_command(
    std::string text, std::int64_t account_id, std::uint64_t tab_id,
    SharedCommandSender command_sender, SharedVersionPackage package, SharedFlag echo);

// Runs forward_command on a thread of its own with its own event loop and waits for it: the
// caller's thread drives its machine's loop and is blocked meanwhile.
orvane::Result<std::string> command_thread(std::string text, std::int64_t account_id,
                                           std::uint64_t tab_id, SharedCommandSender command_sender,
                                           SharedVersionPackage package, SharedFlag echo);

}  // namespace dov
