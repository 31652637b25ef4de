#pragma once
// Dated files of received text and pictures under a history folder.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace dov {

// A file written through an 8 KiB buffer. Pieces that fit are copied into the buffer, larger
// ones are written through. Dropping it writes what is still buffered (errors dropped).
class BufferedFile {
public:
    static constexpr std::size_t kCapacity = 8192;

    explicit BufferedFile(int fd);  // takes the descriptor over
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    orvane::Status write(std::string_view bytes);
    // Writes every buffered byte to the file; on failure the unwritten bytes stay buffered.
    orvane::Status flush();
    std::size_t buffered() const { return used_; }

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// How an existing file of the same name is treated: received text continues it, a picture
// fetched again replaces it.
enum class HistoryOpen { Append, Replace };

struct HistoryFile {
    std::unique_ptr<BufferedFile> writer;  // absent when no file could be opened
    std::optional<std::string> path;       // absent too when the path is not valid UTF-8
};

// Opens B/<year>/<month>/<yyyymmdd>_<label>_<hhmm><suffix> at the current local time, creating
// the folders on the way. B is `base` (created when missing; when it is a plain file, the first
// free sibling named after it with 0..255 appended) or "history" in the working folder. Never
// fails outright: failures are logged and give an empty HistoryFile.
HistoryFile open_history_file(const std::optional<std::filesystem::path>& base, std::string_view label,
                              std::string suffix, HistoryOpen mode = HistoryOpen::Append);
// The same at a given local time.
HistoryFile open_history_file_at(const std::optional<std::filesystem::path>& base,
                                 std::string_view label, std::string suffix, HistoryOpen mode,
                                 const std::tm& local);

// Where a history file for that label, suffix and local time lies below the folder `base`.
std::filesystem::path history_file_path(const std::filesystem::path& base, std::string_view label,
                                        std::string_view suffix, const std::tm& local);

// Keeps letters and digits of any script, "." and "_"; every other character becomes "_", so
// the result has as many characters as the input (a malformed UTF-8 byte counts as one).
std::string sanitize_file_name(std::string name);

}  // namespace dov
