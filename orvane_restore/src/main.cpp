#include <string>
#include <vector>

#include "orvane_restore/restore.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return orvane::run_restore_window(arguments);
}
