#pragma once
// The folders of the command line: log, data, configuration, resources and history, each an
// optional positional argument used as given.
#include <string>
#include <vector>

namespace orvane {

using Arguments = std::vector<std::string>;  // the program path first

// Kept for the folder functions that read the command line on every call.
void set_command_line(Arguments arguments);
const Arguments& command_line();

std::string log_dir(const Arguments& arguments);
std::string data_dir(const Arguments& arguments);
std::string data_dir();
std::string config_dir(const Arguments& arguments);
std::string resources_dir();
std::string history_dir();

}  // namespace orvane
