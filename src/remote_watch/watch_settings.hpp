#pragma once
// Where the watch service is: read from "remote_watch.yml" in the configuration folder, each key
// falling back to its default when the file or the key is absent.
#include "platform/result.hpp"

#include <filesystem>
#include <string>

namespace orvane {

struct WatchSettings {
    std::string server;                 // "host" or "host:port"
    std::string server_key;             // the compressed SM2 point in 66 hexadecimal digits
    std::string watcher_page_base_url;  // the QR link is this, "test/" and the code
};

// The key has no default: until one is set every connection attempt fails.
WatchSettings default_watch_settings();

// One YAML mapping with the keys server, server_key and watcher_page_base_url; absent, null or
// unknown keys are left at their defaults. Nesting deeper than the other settings files allow
// fails.
Result<WatchSettings> parse_watch_settings(const std::string& text);

// A missing file gives the defaults; one that cannot be read, is larger than the other settings
// files may be, or cannot be parsed is logged and gives the defaults too.
WatchSettings load_watch_settings(const std::filesystem::path& config_dir);

// Hands the server, its key and the watcher page to remote watch.
void apply_watch_settings(const WatchSettings& settings);

std::string watcher_page_base_url();

}  // namespace orvane
