#include "open_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

namespace orvane {
namespace {

namespace fs = std::filesystem;

bool is_process_folder(const fs::directory_entry& entry) {
    auto name = entry.path().filename().string();
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool process_holds(const fs::path& process, const std::vector<FileId>& files) {
    std::error_code error;
    for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end; fd.increment(error)) {
        auto id = file_id(fd->path());
        if (id && std::find(files.begin(), files.end(), *id) != files.end()) return true;
    }
    return false;
}

}  // namespace

std::optional<FileId> file_id(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool held_by_other_process(const std::vector<FileId>& files) {
    if (files.empty()) return false;
    const auto self = std::to_string(::getpid());
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        if (!is_process_folder(*process) || process->path().filename() == self) continue;
        if (process_holds(process->path(), files)) return true;
    }
    return false;
}

Result<void> wait_until_released(const std::vector<FileId>& files, std::chrono::milliseconds limit,
                                 const std::function<void()>& while_held) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (held_by_other_process(files)) {
        if (std::chrono::steady_clock::now() >= deadline) return fail("要替换的文件仍被其他程序打开");
        if (while_held) while_held();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

}  // namespace orvane
