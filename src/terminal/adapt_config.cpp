#include "terminal/adapt_config.hpp"

#include "dov_azu_support/db_support/record.hpp"
#include "dov_azu_support/settings_file.hpp"

namespace orvane {

namespace {

// A real file lists a few sequences for each of some servers, four levels deep.
constexpr std::uintmax_t kMaxBytes = 1u << 20;
constexpr int kMaxDepth = 8;

// Every field must be there with its type; one faulty entry spoils the whole file.
std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> parse_hosts(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("list") || !json["list"].is_array()) return std::nullopt;
    std::vector<std::pair<std::string, std::vector<std::string>>> hosts;
    for (const auto& entry : json["list"]) {
        if (!entry.is_object()) return std::nullopt;
        auto path = entry.find("server_path");
        auto seqs = entry.find("ignore_ansi_seq");
        if (path == entry.end() || !path->is_string() || seqs == entry.end() || !seqs->is_array()) return std::nullopt;
        std::vector<std::string> list;
        for (const auto& seq : *seqs) {
            if (!seq.is_string()) return std::nullopt;
            list.push_back(seq.get<std::string>());
        }
        hosts.emplace_back(path->get<std::string>(), std::move(list));
    }
    return hosts;
}

}  // namespace

std::optional<std::vector<std::string>> lookup_ignore_ansi_seq(const std::string& server,
                                                               const std::filesystem::path& file) {
    auto text = dov::read_settings_file(file, kMaxBytes);
    if (!text || !dov::db::detail::is_utf8(*text)) return std::nullopt;
    auto json = dov::db::parse_json_strict(*text, kMaxDepth);
    if (!json) return std::nullopt;
    auto hosts = parse_hosts(*json);
    if (!hosts) return std::nullopt;
    for (auto& [path, list] : *hosts) {
        if (path != server) continue;
        if (list.empty()) return std::nullopt;
        return std::move(list);
    }
    return std::nullopt;
}

}  // namespace orvane
