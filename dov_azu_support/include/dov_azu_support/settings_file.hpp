#pragma once
// Settings files that are read whole ("adapt.json", "servers.json"): a file past its bound is
// refused unread, so a huge one costs neither time nor memory.
#include "platform/result.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace dov {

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
