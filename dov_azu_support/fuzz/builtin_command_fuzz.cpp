// Any line the remote watcher may send: the processor never crashes, never sends more than a
// bounded sequence makes, and every line it gives ends in CR LF.
#include "dov_azu_support/builtin_command.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto package = std::make_shared<dov::PackageTree>();
    std::string line(reinterpret_cast<const char*>(data), size);
    // No table holds aliases for this account, so nothing but the line itself expands.
    const auto lines = dov::run_builtin_command(std::move(line), 1, 1, package, dov::CommandOrigin::RemoteWatcher);
    if (lines.size() > dov::max_sequence_lines) std::abort();
    for (const auto& bytes : lines)
        if (bytes.size() < 2 || bytes[bytes.size() - 2] != '\r' || bytes.back() != '\n') std::abort();
    return 0;
}
