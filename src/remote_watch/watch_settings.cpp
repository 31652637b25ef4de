#include "remote_watch/watch_settings.hpp"

#include "remote_watch/watch_session.hpp"

#include "dov_azu_support/settings_file.hpp"
#include "platform/log.hpp"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <mutex>
#include <optional>

namespace orvane {
namespace {

constexpr const char* file_name = "remote_watch.yml";

auto& remote_log() { return *log::get("orvane::remote"); }

struct PageCell {
    std::mutex mutex;
    std::string url = default_watch_settings().watcher_page_base_url;
};
PageCell& page_cell() {
    static PageCell cell;
    return cell;
}

Result<void> read_text_key(const YAML::Node& map, const char* key, std::string& target) {
    const YAML::Node value = map[key];
    if (!value || value.IsNull()) return {};
    if (!value.IsScalar()) return fail(std::string(key) + " is not a text");
    target = value.Scalar();
    return {};
}

// An odd length or a non-digit gives no bytes, which no key parses from.
WatchBytes hex_bytes(const std::string& hex) {
    WatchBytes bytes;
    if (hex.size() % 2 != 0) return bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::uint8_t value = 0;
        const char* pair = hex.data() + i;
        const auto [end, error] = std::from_chars(pair, pair + 2, value, 16);
        if (error != std::errc() || end != pair + 2) return {};
        bytes.push_back(value);
    }
    return bytes;
}

}  // namespace

WatchSettings default_watch_settings() {
    return {.server = "watch.orvane.example",
            .server_key = "",
            .watcher_page_base_url = "https://watch.orvane.example/open_we_app/watcher/"};
}

Result<WatchSettings> parse_watch_settings(const std::string& text) {
    WatchSettings settings = default_watch_settings();
    if (auto nesting = dov::count_yaml_documents(text, dov::kYamlSettingsMaxDepth); !nesting) return fail(nesting.error());
    try {
        const YAML::Node root = YAML::Load(text);
        if (root.IsNull()) return settings;
        if (!root.IsMap()) return fail("the settings are not a mapping");
        for (auto [key, target] : {std::pair{"server", &settings.server},
                                   std::pair{"server_key", &settings.server_key},
                                   std::pair{"watcher_page_base_url", &settings.watcher_page_base_url}}) {
            if (auto read = read_text_key(root, key, *target); !read) return fail(read.error());
        }
    } catch (const YAML::Exception& e) {
        return fail(e.what());
    }
    return settings;
}

WatchSettings load_watch_settings(const std::filesystem::path& config_dir) {
    const auto path = config_dir / file_name;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return default_watch_settings();
    auto text = dov::read_settings_file(path, dov::kYamlSettingsMaxBytes);
    if (!text) {
        remote_log().error("读取远程观察设置时出错: {}", text.error().message);
        return default_watch_settings();
    }
    auto settings = parse_watch_settings(*text);
    if (!settings) {
        remote_log().error("解析远程观察设置时出错: {}", settings.error().message);
        return default_watch_settings();
    }
    return *settings;
}

void apply_watch_settings(const WatchSettings& settings) {
    set_watch_server({settings.server, nullptr});
    const WatchBytes key = hex_bytes(settings.server_key);
    set_watch_server_key(key);
    std::lock_guard lock(page_cell().mutex);
    page_cell().url = settings.watcher_page_base_url;
}

std::string watcher_page_base_url() {
    std::lock_guard lock(page_cell().mutex);
    return page_cell().url;
}

}  // namespace orvane
