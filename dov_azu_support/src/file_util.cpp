#include "file_util.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace dov {
namespace {

// A fresh file beside the target; created with the usual mode (0666 less the umask), which
// mkstemp's 0600 would not give.
int create_temp(const std::filesystem::path& target, std::string& temp_path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = (target.parent_path() / ("." + target.filename().string() + ".tmp." +
                                             std::to_string(::getpid()) + "." +
                                             std::to_string(counter++)))
                        .string();
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing for readers.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string errno_text() { return std::generic_category().message(errno); }

orvane::Status write_all(int fd, std::string_view& bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return orvane::fail(errno_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}


orvane::Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(target, error);
    if (error) return orvane::fail(error.message());
    std::string temp;
    const int fd = create_temp(absolute, temp);
    if (fd < 0) return orvane::fail(errno_text());

    std::string_view rest = bytes;
    orvane::Status status = write_all(fd, rest);
    if (status && ::fsync(fd) != 0) status = orvane::fail(errno_text());
    if (::close(fd) != 0 && status) status = orvane::fail(errno_text());
    if (status && ::rename(temp.c_str(), absolute.c_str()) != 0) status = orvane::fail(errno_text());
    if (!status) {
        ::unlink(temp.c_str());
        return status;
    }
    sync_folder(absolute.parent_path());
    return {};
}

std::error_code ensure_directory(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!error && !std::filesystem::is_directory(dir, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    return error;
}

}  // namespace dov
