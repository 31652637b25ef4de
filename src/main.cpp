#include "app/start.hpp"

#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "editors/editor_trial_run.hpp"
#include "platform/log.hpp"
#include "platform/process.hpp"
#include "platform/runtime.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    orvane::share_one_malloc_arena();
    std::unique_ptr<orvane::Runtime> runtime;
    try {
        runtime = std::make_unique<orvane::Runtime>();
    } catch (const std::exception&) {
        std::fputs("Failed building the Runtime\n", stderr);
        return 1;
    }
    orvane::install_runtime(*runtime);
    const int code = orvane::run_main(orvane::Arguments(argv, argv + argc));
    orvane::end_editor_test_runs();
    runtime.reset();
    // A script thread left running must neither hold the exit up nor meet freed globals.
    if (dov::abandoned_machine_threads() != 0) {
        orvane::log::flush();
        std::_Exit(code);
    }
    return code;
}
