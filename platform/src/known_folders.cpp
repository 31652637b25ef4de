#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

fs::path config_folder() {
    if (auto config = environment("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) return *config;
    return home_folder() / ".config";
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// `XDG_<KEY>_DIR="$HOME/..."` or `XDG_<KEY>_DIR="/..."`; anything else is not a folder.
std::optional<fs::path> folder_of_line(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    if (!line.starts_with(key)) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            closed = true;
            break;
        }
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    if (!closed) return std::nullopt;

    fs::path folder;
    if (std::string_view(value).starts_with("$HOME") && (value.size() == 5 || value[5] == '/'))
        folder = home_folder() / std::string_view(value).substr(std::min<std::size_t>(value.size(), 6));
    else if (value.starts_with('/'))
        folder = value;
    else
        return std::nullopt;
    const std::string text = folder.string();
    if (text.size() > 1 && text.back() == '/') return fs::path(text.substr(0, text.find_last_not_of('/') + 1));
    return folder;
}

fs::path user_folder(std::string_view name) {
    const std::string key = "XDG_" + std::string(name) + "_DIR";
    std::optional<fs::path> found;
    std::ifstream in(config_folder() / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        if (auto folder = folder_of_line(line, key)) found = std::move(folder);  // the last one counts
    }
    return found.value_or(home_folder());
}

}  // namespace

fs::path home_folder() {
    if (auto home = environment("HOME")) return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

fs::path documents_folder() { return user_folder("DOCUMENTS"); }
fs::path pictures_folder() { return user_folder("PICTURES"); }

}  // namespace orvane
