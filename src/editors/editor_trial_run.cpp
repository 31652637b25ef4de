#include "editors/editor_trial_run.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"
#include "platform/ui_channel.hpp"
#include "widgets/ui_utils.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <iterator>
#include <list>
#include <mutex>
#include <utility>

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
    write_to_log(run.handles.log, std::move(line));
}

// The threads of the test runs under way, each with its session switch, so that a quit ends
// and joins them.
struct TestRunThread {
    dov::SharedFlag session_on;
    dov::MachineThread thread;
};

struct TestRunThreads {
    std::mutex mutex;
    std::list<TestRunThread> threads;
};

TestRunThreads& test_run_threads() {
    static TestRunThreads threads;
    return threads;
}

// Takes the runs' threads out of the list, those that ended or all; they are joined as the
// list goes, outside the lock.
std::list<TestRunThread> take_test_run_threads(bool ended_only) {
    auto& all = test_run_threads();
    std::list<TestRunThread> taken;
    std::lock_guard lock(all.mutex);
    for (auto it = all.threads.begin(); it != all.threads.end();) {
        const auto next = std::next(it);
        if (!ended_only || it->thread.finished()) taken.splice(taken.end(), all.threads, it);
        it = next;
    }
    return taken;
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

// The run holds its editor's control only weakly: once the editor is gone, the run ends.
void run_editor_test(EditorTestRun run, dov::SharedFlag session_on) {
    const std::weak_ptr<std::atomic<std::uint8_t>> control = std::exchange(run.handles.control, nullptr);
    auto run_controls = std::make_shared<dov::RunControls>();
    dov::HookBinding binding{.quit = nullptr,
                             .service_on = std::move(session_on),
                             .run_controls = run_controls,
                             .memory_stats_on = dov::make_flag(false),
                             .memory_counters = std::make_shared<dov::MemoryCounters>(),
                             .test_run = true,
                             .test_run_control = control};
    boost::asio::io_context loop;
    {
        dov::LuaMachine machine(std::move(binding), run.handles.api, run.chunk_name);
        if (machine.state()) dov::register_test_console_api(machine.state(), run.handles.log);
        auto chunk = machine.compile(run.chunk_name, run.script);
        if (!chunk) {
            report_failure(run, chunk.error());
        } else {
            run_controls->set(run.chunk_name, dov::RunControl::Continue);
            write_to_log(run.handles.log, run.start_line);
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
    if (run.end_line) write_to_log(run.handles.log, *run.end_line);
    // A stop holds until every run it was meant for has ended.
    if (run.handles.under_way->fetch_sub(1) == 1) {
        if (const auto held = control.lock()) held->store(0);
    }
}

void start_editor_test_run(TestRunHandles handles, TestRunBody body) {
    take_test_run_threads(true);
    handles.control->store(1);
    handles.under_way->fetch_add(1);
    auto session_on = dov::make_flag(true);
    dov::MachineThread thread(
        [handles = std::move(handles), body = std::move(body), session_on]() mutable {
            body(std::move(handles), session_on);
        },
        std::make_shared<dov::RunControls>());
    auto& all = test_run_threads();
    std::lock_guard lock(all.mutex);
    all.threads.push_back(TestRunThread{std::move(session_on), std::move(thread)});
}

void end_editor_test_runs() {
    auto taken = take_test_run_threads(false);
    for (auto& run : taken) {
        run.session_on->store(false);
        run.thread.wake();
    }
    const auto deadline = std::chrono::steady_clock::now() + dov::machine_join_limit;
    for (auto& run : taken) run.thread.end_by(deadline);
}

}  // namespace orvane
