#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.hpp"

namespace dov {

// The text of the current errno.
std::string errno_text();

// Writes all of `bytes`, retrying on EINTR; on failure `bytes` holds what was not written.
orvane::Status write_all(int fd, std::string_view& bytes);

// Replaces `target` with `bytes` through a temporary file in the same folder, synced and then
// renamed over it: a crash leaves either the old file or the new one, never a partial one.
orvane::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Creates the folder with its missing parents; an error when it cannot be made or when the path
// exists but is not a folder.
std::error_code ensure_directory(const std::filesystem::path& dir);

}  // namespace dov
