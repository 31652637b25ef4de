#pragma once
// A test run of an editor's Lua script (a timer's action, a trigger's action with its
// captures): a thread of its own with its own event loop and a new Lua machine carrying the
// tab's program API, whose `debug` and `clear_console` write to the editor's test log. The run
// reports into that log; the caller neither waits nor hears back.
#include "dov_azu_support/lua_functions/lua_api.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/script_runner/script_error.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Fl_Text_Display;

namespace orvane {

struct EditorTestRun {
    std::string chunk_name;  // also in Lua's own messages
    std::string script;
    // The script's one argument; none: it gets no argument.
    std::optional<dov::LuaMachine::Captures> argument;
    std::string start_line;    // written once the script has loaded
    std::string error_prefix;  // before the error's text
    std::optional<std::string> end_line;  // written after every run
    std::optional<std::string> failure_log_target;  // where failures are logged; none: not logged
    Fl_Text_Display* log = nullptr;  // lives as long as the program
    // Shared by every run of one editor: 0 idle, 1 under way, 2 stop asked, which stops them
    // all at their next hook. A start sets 1, forgetting an earlier stop; the end of the last
    // run under way sets 0.
    std::shared_ptr<std::atomic<std::uint8_t>> control;
    // The editor's count of runs under way.
    std::shared_ptr<std::atomic<int>> under_way;
    dov::LuaApiContext api;
};

void start_editor_test_run(EditorTestRun run);
// Asks every run of the editor to stop. A run also stops once its editor is gone.
void stop_editor_test_runs(std::atomic<std::uint8_t>& control);
// Ends every test run of the program and joins its thread (within machine_join_limit), as the
// program quits.
void end_editor_test_runs();

// The text an error shows in a test log: Lua's own message, or the stop's text.
std::string test_run_error_text(const dov::ScriptError& error);

}  // namespace orvane
