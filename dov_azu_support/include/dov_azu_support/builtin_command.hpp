#pragma once
// The command box's own language: "#" sequences with repeat counts, "@" aliases, "/" built-in
// commands, and plain lines.
#include "dov_azu_support/script_runner/run_state.hpp"
#include "telnet_client/telnet_sender.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dov {

// A sequence that would make more lines or bytes than this, or nest deeper, is refused whole.
inline constexpr std::size_t max_sequence_lines = 1000;
inline constexpr std::size_t max_sequence_bytes = 4u << 20;
inline constexpr std::size_t max_sequence_depth = 32;

// Where a line comes from. The remote watcher's lines are game input: their "#" and "@" forms
// expand, but no "/" command runs, at any level (each refused one is logged).
enum class CommandOrigin { User, RemoteWatcher };

// The lines to send for one command-box line, in order, each ending in CR LF. Output of the
// built-in commands goes to tab `tab_id`'s display. Any thread inside the runtime's reach:
// aliases and variables are saved by background tasks.
std::vector<telnet::Bytes> run_builtin_command(std::string line, std::int64_t account_id,
                                               std::uint64_t tab_id,
                                               const SharedVersionPackage& package,
                                               CommandOrigin origin = CommandOrigin::User);

}  // namespace dov
