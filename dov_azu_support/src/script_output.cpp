#include "dov_azu_support/script_output.hpp"

namespace dov {
namespace {

thread_local std::uint64_t running_script_batch = 0;
thread_local bool running_script_prompt = false;

}  // namespace

std::uint64_t followed_batch() { return running_script_batch; }
bool followed_prompt() { return running_script_prompt; }

FollowingBatch::FollowingBatch(std::uint64_t batch, bool prompt)
    : previous_(running_script_batch), previous_prompt_(running_script_prompt) {
    running_script_batch = batch;
    running_script_prompt = prompt;
}

FollowingBatch::~FollowingBatch() {
    running_script_batch = previous_;
    running_script_prompt = previous_prompt_;
}

void send_script_output(std::vector<vistra::DisplayPacket> packets, std::uint64_t tab_id) {
    ui::DisplayItems items{std::move(packets), tab_id};
    items.follows_batch = running_script_batch;
    items.follows_prompt = running_script_prompt;
    send_ui_message(std::move(items));
}

}  // namespace dov
