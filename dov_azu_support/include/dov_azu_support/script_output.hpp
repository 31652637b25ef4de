#pragma once
// What a tab's scripts show follows the received text that fired them. A trigger's script runs
// while the tab's display may still be behind the text it matched, so its output names the
// tab's display batch that shows that text, and the UI thread holds it until that batch is
// shown. The batch belongs to the running script and is kept per thread: a script runs on its
// machine's thread, and a command it forwards runs on a thread of the call's own.
#include "dov_azu_support/ui_message.hpp"

#include <cstdint>
#include <vector>

namespace dov {

// The display batch the output of this thread's running script follows; 0 when it follows
// none (a timer, a typed command).
std::uint64_t followed_batch();
// Whether the text that fired it was a prompt (see ScriptJob::follows_prompt).
bool followed_prompt();

// While it lives, the script output of this thread follows `batch`.
class FollowingBatch {
public:
    explicit FollowingBatch(std::uint64_t batch, bool prompt = false);
    ~FollowingBatch();
    FollowingBatch(const FollowingBatch&) = delete;
    FollowingBatch& operator=(const FollowingBatch&) = delete;

private:
    std::uint64_t previous_;
    bool previous_prompt_;
};

// Any thread; never blocks. The packets go to the tab's display after the batch this thread's
// script follows.
void send_script_output(std::vector<vistra::DisplayPacket> packets, std::uint64_t tab_id);

}  // namespace dov
