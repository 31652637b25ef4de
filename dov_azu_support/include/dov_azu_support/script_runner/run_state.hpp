#pragma once
// State a runner shares between its service loop, its Lua machines and their hooks.
#include "dov_azu_support/db_support/config_ver.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "telnet_client/telnet_sender.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace dov {

using SharedFlag = std::shared_ptr<std::atomic<bool>>;
inline SharedFlag make_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

// A tab's working configuration; one lock guards both of its lists.
struct PackageTree {
    mutable std::shared_mutex mutex;
    db::VersionPackage package;
};
using SharedVersionPackage = std::shared_ptr<PackageTree>;

// The handle through which scripts send commands to the tab's connection; the tab replaces it
// when it connects.
struct CommandSenderSlot {
    explicit CommandSenderSlot(telnet::TelnetSender first) : sender(std::move(first)) {}
    mutable std::shared_mutex mutex;
    telnet::TelnetSender sender;
};
using SharedCommandSender = std::shared_ptr<CommandSenderSlot>;

// One key's run state as its script's hook reads it: one atomic load, no lock.
class RunCell {
public:
    std::optional<RunControl> load() const {
        const int value = state_.load(std::memory_order_acquire);
        if (value == absent) return std::nullopt;
        return static_cast<RunControl>(value);
    }

private:
    friend class RunControls;
    static constexpr int absent = -1;
    std::atomic<int> state_{absent};
};

// The run state of each running script by its key. A script paused in its hook waits until
// it is woken: every change of an entry wakes it, and so does wake().
class RunControls {
public:
    void set(const std::string& key, RunControl control);
    void remove(const std::string& key);
    std::optional<RunControl> get(const std::string& key) const;

    // The cell of `key`, absent until set, for a script to read at each hook event; it follows
    // every later set and remove of that key for as long as it is held.
    std::shared_ptr<const RunCell> cell(const std::string& key);

    // Wakes every paused script; each looks at its entry again at its next hook.
    void wake();

    // A paused hook takes the count, looks at its cell again, and then waits: wait_for_wake
    // returns once a wake came after the count was taken.
    std::uint64_t wake_count() const;
    void wait_for_wake(std::uint64_t seen) const;

private:
    mutable std::shared_mutex mutex_;
    // A removed key keeps its cell (absent) while a script holds it, so a set that follows
    // reaches that script.
    std::unordered_map<std::string, std::shared_ptr<RunCell>> cells_;
    mutable std::mutex wake_mutex_;
    mutable std::condition_variable woken_;
    std::uint64_t wakes_ = 0;
};

// Bytes of Lua memory per machine id.
class MemoryCounters {
public:
    void store(std::uint64_t machine_id, std::size_t bytes);
    void remove(std::uint64_t machine_id);
    std::size_t total() const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::uint64_t, std::size_t> bytes_;
};

}  // namespace dov
