#include "dov_azu_support/script_output.hpp"

namespace dov {
namespace {

thread_local std::uint64_t running_script_batch = 0;

}  // namespace

std::uint64_t followed_batch() { return running_script_batch; }

FollowingBatch::FollowingBatch(std::uint64_t batch) : previous_(running_script_batch) {
    running_script_batch = batch;
}

FollowingBatch::~FollowingBatch() { running_script_batch = previous_; }

void send_script_output(std::vector<vistra::DisplayPacket> packets, std::uint64_t tab_id) {
    ui::DisplayItems items{std::move(packets), tab_id};
    items.follows_batch = running_script_batch;
    send_ui_message(std::move(items));
}

}  // namespace dov
