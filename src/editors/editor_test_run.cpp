#include "editors/editor_test_run.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace orvane {

namespace {

// Through the UI loop, which inserts it at the log's insert position and scrolls there.
void write_to_log(Fl_Text_Display* log, std::string text) {
    dov::send_ui_message(dov::ui::EditorTestLog{std::move(text), log});
}

void report_failure(const EditorTestRun& run, const dov::ScriptError& error) {
    std::string line = run.error_prefix + test_run_error_text(error) + "\n";
    if (run.failure_log_target) log::get(*run.failure_log_target)->error("执行脚本失败：{}", line);
    write_to_log(run.log, std::move(line));
}

void run_test(EditorTestRun run) {
    auto run_controls = std::make_shared<dov::RunControls>();
    dov::HookBinding binding{run.stop, dov::make_flag(true), run_controls, dov::make_flag(false),
                             std::make_shared<dov::MemoryCounters>()};
    boost::asio::io_context loop;
    {
        dov::LuaMachine machine(std::move(binding), run.api);
        dov::register_test_console_api(machine.state(), run.log);
        auto chunk = machine.compile(run.chunk_name, run.script);
        if (!chunk) {
            report_failure(run, chunk.error());
        } else {
            run_controls->set(run.chunk_name, dov::RunControl::Continue);
            write_to_log(run.log, run.start_line);
            std::optional<Result<void, dov::ScriptError>> outcome;
            const dov::LuaMachine::Captures* argument = run.argument ? &*run.argument : nullptr;
            boost::asio::co_spawn(loop, machine.run(*chunk, run.chunk_name, argument),
                                  [&outcome](std::exception_ptr, Result<void, dov::ScriptError> result) {
                                      outcome = std::move(result);
                                  });
            loop.run();
            if (outcome && !*outcome) report_failure(run, outcome->error());
        }
    }
    if (run.end_line) write_to_log(run.log, *run.end_line);
    write_to_log(run.log, "");  // shows the insert position
    // A stop holds until every run it was meant for has ended.
    if (run.under_way->fetch_sub(1) == 1) run.stop->store(false);
}

}  // namespace

std::string test_run_error_text(const dov::ScriptError& error) {
    using namespace dov::script_error;
    return std::visit(
        Overloaded{
            [](const SyntaxError& e) { return e.message; },
            [](const RuntimeError& e) { return e.text; },
            [](const ExternalError& e) {
                if (!e.error) return std::string("None");
                return std::visit(Overloaded{[](const dov::TerminateError&) { return std::string(dov::TerminateError::text); },
                                             [](const GeneralError& g) { return g.message; }},
                                  *e.error);
            },
            [](const CallbackError& e) {
                if (!e.cause) return e.traceback;
                std::string cause = test_run_error_text(*e.cause);
                if (cause == dov::TerminateError::text) return cause;
                return cause + "\n" + e.traceback;
            },
            [](const WithContext& e) {
                return e.cause ? e.context + ": " + test_run_error_text(*e.cause) : e.context;
            },
            [&error](const auto&) { return dov::numbered_text(error); },
        },
        error.kind);
}

void start_editor_test_run(EditorTestRun run) {
    run.stop->store(false);
    run.under_way->fetch_add(1);
    std::thread([run = std::move(run)]() mutable { run_test(std::move(run)); }).detach();
}

}  // namespace orvane
