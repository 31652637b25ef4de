#pragma once
// One script runner per terminal tab: its main Lua machine, the shared state its scripts run
// under, and the service loop that acts on the control messages addressed to its tab.
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/run_state.hpp"
#include "dov_azu_support/script_runner/trigger_matching.hpp"
#include "dov_azu_support/script_runner/trigger_package.hpp"

#include <cstdint>
#include <future>
#include <memory>

namespace dov {

// The handle the tab keeps; cheap to copy, every copy reaches the same runner.
struct ScriptRunner {
    ScriptJobQueue::Sender script_jobs;  // 1024 entries; the main machine takes them
    RawTextQueue::Sender raw_text_queue;  // received chunks for the worker before decoding
    DecodedPacketsQueue::Sender decoded_packets_queue;  // their packets, for the one after
    // The receive task takes a credit per chunk before the hand-offs and so waits (and stops
    // reading) while the workers are behind.
    TriggerRoom trigger_room{};
    // Kept by the tab's receive task; read by the trigger workers.
    SharedConnectionQuiet connection_quiet = std::make_shared<ConnectionQuiet>();
    // Shared by the hand-offs and the trigger workers.
    SharedJobOrder job_order = std::make_shared<JobOrder>();
    SharedFlag timer_service_on;
    SharedFlag trigger_service_on;  // the tab's; jobs run only while it is on
    SharedCommandSender command_sender;  // the tab's
    SharedVersionPackage package;        // the tab's
    std::shared_ptr<RunControls> run_controls;
    std::shared_ptr<MemoryCounters> lua_memory_counters;
    std::shared_ptr<LuaMemoryCap> lua_memory;  // the cap all its machines' states share
    std::shared_ptr<ScriptFileCount> script_files;  // the files they hold open, all together
    SharedFlag memory_stats_on;
    TriggerPackage trigger_package;
    SharedFlag quit_flag;
    std::int64_t account_id = 0;
    std::uint64_t tab_id = 0;
    // Ready once the service loop has ended and every machine thread of the runner is joined.
    std::shared_future<void> ended;
    // The last handle stops the trigger workers and joins their threads.
    std::shared_ptr<TriggerWorkers> trigger_workers;
};

inline constexpr std::size_t script_job_capacity = 1024;

// A stand-in for a tab whose runner is not started yet: every job sent to it fails, and so does
// every send through its command sender.
ScriptRunner prepare_runner_handles();

// Starts the runner of one tab. Its service loop listens from this call on; messages sent
// before it are not seen.
ScriptRunner start_script_runner(std::int64_t account_id, std::uint64_t tab_id,
                                 SharedCommandSender command_sender, SharedVersionPackage package,
                                 SharedFlag trigger_service_on, SharedFlag echo);

void set_memory_stats_enabled(const ScriptRunner& runner, bool on);
bool memory_stats_enabled(const ScriptRunner& runner);
std::size_t total_lua_memory(const ScriptRunner& runner);
// Puts a new pair of lists in place of the running package's; the editors call it before they
// broadcast a reload. Callers that guard the runner take their lock before this one.
void replace_shared_lists(const ScriptRunner& runner, db::VersionPackage lists);

}  // namespace dov
