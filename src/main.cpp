#include "app/start.hpp"

#include "platform/runtime.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    std::unique_ptr<orvane::Runtime> runtime;
    try {
        runtime = std::make_unique<orvane::Runtime>();
    } catch (const std::exception&) {
        std::fputs("Failed building the Runtime\n", stderr);
        return 1;
    }
    orvane::install_runtime(*runtime);
    return orvane::run_main(orvane::Arguments(argv, argv + argc));
}
