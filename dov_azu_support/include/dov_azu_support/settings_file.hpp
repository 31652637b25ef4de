#pragma once
// Settings files that are read whole ("adapt.json", "servers.json", "config.yml",
// "remote_watch.yml"): a file past its bound is refused unread, so a huge one costs neither time
// nor memory.
#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace dov {

// The YAML settings files hold a few keys, two levels deep.
inline constexpr std::uintmax_t kYamlSettingsMaxBytes = 1u << 20;
inline constexpr int kYamlSettingsMaxDepth = 8;

// How many documents a YAML text holds, 0, 1 or 2 (two or more), read without building them.
// Only two are read: the reader can hand out endless empty documents for a stray "," at the top
// level. Fails on a syntax error, with the reader's message, and on sequences and mappings
// nested deeper than `max_depth` in them.
orvane::Result<int> count_yaml_documents(const std::string& text, int max_depth);

inline orvane::Result<std::string> read_settings_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return orvane::fail("cannot open " + file.string());
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    const std::string too_large = file.filename().string() + " is larger than " + std::to_string(max_bytes) + " bytes";
    if (!error && size > max_bytes) return orvane::fail(too_large);
    std::string text(static_cast<std::size_t>(max_bytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return orvane::fail("cannot read " + file.string());
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_bytes) return orvane::fail(too_large);  // it grew since
    return text;
}

}  // namespace dov
