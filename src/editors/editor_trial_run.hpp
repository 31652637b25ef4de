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
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Fl_Text_Display;

namespace orvane {

// What every run of one editor shares.
struct TestRunHandles {
    Fl_Text_Display* log = nullptr;  // lives as long as the program
    // 0 idle, 1 under way, 2 stop asked, which stops every run at its next hook. A start sets 1,
    // forgetting an earlier stop; the end of the last run under way sets 0.
    std::shared_ptr<std::atomic<std::uint8_t>> control;
    // The editor's count of runs under way.
    std::shared_ptr<std::atomic<int>> under_way;
    dov::LuaApiContext api;
};

// One run: its script and argument, and the lines its editor writes around it.
struct EditorTestRun {
    std::string chunk_name;  // also in Lua's own messages
    std::string script;
    // The script's one argument; none: it gets no argument.
    std::optional<dov::LuaMachine::Captures> argument;
    std::string start_line;    // written once the script has loaded
    std::string error_prefix;  // before the error's text
    std::optional<std::string> end_line;  // written after every run
    std::optional<std::string> failure_log_target;  // where failures are logged; none: not logged
    TestRunHandles handles;
};

// A run's thread: makes its editor's form of run from the handles and runs it with
// run_editor_test. `session_on` ends with the program.
using TestRunBody = std::function<void(TestRunHandles handles, dov::SharedFlag session_on)>;

void start_editor_test_run(TestRunHandles handles, TestRunBody body);
// On the run's thread, to its end.
void run_editor_test(EditorTestRun run, dov::SharedFlag session_on);
// Asks every run of the editor to stop. A run also stops once its editor is gone.
void stop_editor_test_runs(std::atomic<std::uint8_t>& control);
// Ends every test run of the program and joins its thread (within machine_join_limit), as the
// program quits.
void end_editor_test_runs();

// The text an error shows in a test log: Lua's own message, or the stop's text.
std::string test_run_error_text(const dov::ScriptError& error);

}  // namespace orvane
