#pragma once
// "./adapt.json": per server, the cursor-move and cursor show/hide sequences its tabs drop.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* adapt_file_name = "./adapt.json";

// One adapted server: "address:port", and the parameter texts of the sequences its tabs drop.
struct HostConfig {
    std::string server_path;
    std::vector<std::string> ignore_ansi_seq;
};

// The whole file: the adapted servers in the order of lookup.
struct AdaptConfig {
    std::vector<HostConfig> list;
};

// The list of the first entry for `server` ("address:port"); absent when the file is missing,
// unreadable, malformed or past its bounds (1 MiB, eight levels), when no entry matches, or
// when the matching list is empty. Read anew on every call, off the UI thread.
std::optional<std::vector<std::string>> lookup_ignore_ansi_seq(const std::string& server,
                                                               const std::filesystem::path& file = adapt_file_name);

}  // namespace orvane
