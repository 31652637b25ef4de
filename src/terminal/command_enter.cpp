#include "terminal/tab_input.hpp"

#include "dov_azu_support/builtin_command.hpp"

namespace orvane {

void on_command_enter(const CommandBinding& binding, const std::string& line) {
    std::vector<std::string> lines;
    for (auto& bytes : dov::run_builtin_command(line, binding.account_id, binding.tab_id, binding.trigger_package)) {
        lines.emplace_back(bytes.begin(), bytes.end());
    }
    // A line typed while the server echoes is a password: it is not shown.
    const bool secret = binding.negotiation->server_echo.load();
    queue_tab_input(binding.input,
                    TabInput{.lines = std::move(lines), .echo = binding.echo->load() && !secret, .secret = secret,
                             .sender = binding.sender},
                    binding.tab_id);
}

}  // namespace orvane
