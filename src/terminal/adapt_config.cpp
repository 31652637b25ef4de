#include "terminal/adapt_config.hpp"

#include "dov_azu_support/db_support/record.hpp"
#include "dov_azu_support/settings_file.hpp"

namespace orvane {

namespace {

// A real file lists a few sequences for each of some servers, four levels deep.
constexpr std::uintmax_t kMaxBytes = 1u << 20;
constexpr int kMaxDepth = 8;

std::optional<HostConfig> parse_host_config(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto path = entry.find("server_path");
    auto seqs = entry.find("ignore_ansi_seq");
    if (path == entry.end() || !path->is_string() || seqs == entry.end() || !seqs->is_array()) return std::nullopt;
    HostConfig host{.server_path = path->get<std::string>(), .ignore_ansi_seq = {}};
    for (const auto& seq : *seqs) {
        if (!seq.is_string()) return std::nullopt;
        host.ignore_ansi_seq.push_back(seq.get<std::string>());
    }
    return host;
}

// Every field must be there with its type; one faulty entry spoils the whole file.
std::optional<AdaptConfig> parse_adapt_config(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("list") || !json["list"].is_array()) return std::nullopt;
    AdaptConfig config;
    for (const auto& entry : json["list"]) {
        auto host = parse_host_config(entry);
        if (!host) return std::nullopt;
        config.list.push_back(std::move(*host));
    }
    return config;
}

std::optional<AdaptConfig> read_adapt_config(const std::filesystem::path& file) {
    auto text = dov::read_settings_file(file, kMaxBytes);
    if (!text || !dov::db::detail::is_utf8(*text)) return std::nullopt;
    auto json = dov::db::parse_json_strict(*text, kMaxDepth);
    if (!json) return std::nullopt;
    return parse_adapt_config(*json);
}

}  // namespace

std::optional<std::vector<std::string>> lookup_ignore_ansi_seq(const std::string& server,
                                                               const std::filesystem::path& file) {
    auto config = read_adapt_config(file);
    if (!config) return std::nullopt;
    for (HostConfig& host : config->list) {
        if (host.server_path != server) continue;
        if (host.ignore_ansi_seq.empty()) return std::nullopt;
        return std::move(host.ignore_ansi_seq);
    }
    return std::nullopt;
}

}  // namespace orvane
