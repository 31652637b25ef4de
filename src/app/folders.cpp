#include "app/folders.hpp"

#include <cstddef>

namespace orvane {

namespace {

Arguments& stored_arguments() {
    static Arguments arguments;
    return arguments;
}

std::string argument_or(const Arguments& arguments, std::size_t position, const char* fallback) {
    return arguments.size() > position ? arguments[position] : std::string(fallback);
}

}  // namespace

void set_command_line(Arguments arguments) { stored_arguments() = std::move(arguments); }
const Arguments& command_line() { return stored_arguments(); }

std::string log_dir(const Arguments& arguments) { return argument_or(arguments, 1, "./logs"); }
std::string data_dir(const Arguments& arguments) { return argument_or(arguments, 2, "./data"); }
std::string data_dir() { return data_dir(command_line()); }
std::string config_dir(const Arguments& arguments) { return argument_or(arguments, 3, "config"); }
std::string resources_dir() { return argument_or(command_line(), 4, "resources"); }
std::string history_dir() { return argument_or(command_line(), 5, "history"); }

}  // namespace orvane
