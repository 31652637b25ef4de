#pragma once
// Which files other processes hold open, seen through /proc/<pid>/fd.
#include "platform/result.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace orvane {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of the file at `path` (links followed), or nothing when there is none.
std::optional<FileId> file_id(const std::filesystem::path& path);

// Whether a process other than this one has one of `files` open. Processes whose descriptors
// we may not read (other users') are not seen.
bool held_by_other_process(const std::vector<FileId>& files);

// Returns once no other process holds one of `files`; fails when that has not happened
// within `limit`. `while_held` is called each time they are found held, before the next look.
Result<void> wait_until_released(const std::vector<FileId>& files, std::chrono::milliseconds limit,
                                 const std::function<void()>& while_held);

}  // namespace orvane
