#include "editors/editor_test_run.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "platform/ui_channel.hpp"
#include "widgets/ui_utils.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

#include <FL/Fl_Text_Display.H>  // last: it brings in X11 macros

namespace orvane {

namespace {

// At the log's insert position (its end unless the user moved it), scrolled into view. Through
// the UI loop while it runs, as the script's `debug` lines go, so the lines keep their order.
void write_to_log(Fl_Text_Display* log, std::string text) {
    if (dov::ui_channel_exists()) {
        dov::send_ui_message(dov::ui::EditorTestLog{std::move(text), log});
        return;
    }
    post_to_ui([alive = WidgetRef(log), text = std::move(text)] {
        auto* shown = static_cast<Fl_Text_Display*>(alive.get());
        if (!shown || !shown->buffer()) return;
        shown->insert(text.c_str());
        shown->show_insert_position();
    });
}

void report_failure(const EditorTestRun& run, const dov::ScriptError& error) {
    std::string line = run.error_prefix + test_run_error_text(error) + "\n";
    if (run.failure_log_target) log::get(*run.failure_log_target)->error("执行脚本失败：{}", line);
    write_to_log(run.log, std::move(line));
}

void run_test(EditorTestRun run) {
    auto run_controls = std::make_shared<dov::RunControls>();
    dov::HookBinding binding{nullptr, dov::make_flag(true), run_controls, dov::make_flag(false),
                             std::make_shared<dov::MemoryCounters>(), run.control};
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
    // A stop holds until every run it was meant for has ended.
    if (run.under_way->fetch_sub(1) == 1) run.control->store(0);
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

void stop_editor_test_runs(std::atomic<std::uint8_t>& control) { control.store(2); }

void start_editor_test_run(EditorTestRun run) {
    run.control->store(1);
    run.under_way->fetch_add(1);
    std::thread([run = std::move(run)]() mutable { run_test(std::move(run)); }).detach();
}

}  // namespace orvane
