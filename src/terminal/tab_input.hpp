#pragma once
// What the user types leaves through one queue per tab, so lines and instant keys reach the
// server in the order they were typed, whatever the connection's other senders do.
#include <utility>

#include "terminal/term_tab.hpp"

#include <boost/asio/awaitable.hpp>

namespace orvane {

// Sends each batch's lines in order, then shows the echoed ones in the tab as one batch. Ends
// when the tab lets go of its queue.
boost::asio::awaitable<void> tab_input_task(TabInputQueue::Receiver inputs, std::uint64_t tab_id);

// UI thread: queues a batch without waiting. A batch the queue cannot take (the server has
// stopped reading) is shown in the tab line by line as not sent, a secret one without its text.
void queue_tab_input(std::optional<TabInputQueue::Sender> queue, TabInput input, std::uint64_t tab_id);

// What the command input's Enter of one connection works with.
struct CommandBinding {
    std::optional<TabInputQueue::Sender> input;
    telnet::TelnetSender sender;
    dov::SharedFlag echo;
    telnet::SharedNegotiation negotiation;
    dov::SharedVersionPackage trigger_package;
    std::int64_t account_id = 0;
    std::uint64_t tab_id = 0;
};

// The line the command input's Enter gives: expanded by the built-in commands, then queued.
// While the server echoes (a password prompt) nothing is echoed locally.
void on_command_enter(const CommandBinding& binding, const std::string& line);

// The UI loop's BindCommandSender: Enter in the command input now sends through `sender`.
void bind_command_sender(TermTab& tab, dov::SharedFlag echo, telnet::TelnetSender sender);

}  // namespace orvane
