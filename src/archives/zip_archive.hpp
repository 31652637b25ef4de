#pragma once
// The client's ZIP archives: written whole in memory with deflate entries that share one time
// stamp, then put in place through a temporary file and a rename; read back entry by entry.
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_source;

namespace orvane {

struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01

    bool operator==(const DosTime&) const = default;
};

// The UTC date and time in the DOS fields (two-second resolution); years outside 1980..2107
// give 1980-01-01 00:00:00.
DosTime dos_time_of(std::chrono::system_clock::time_point moment);

class ZipWriter {
public:
    // Makes the temporary file beside `target` at once, so that a target that cannot be written
    // fails here, before any work. Entries get `stamp` as their time.
    static Result<ZipWriter> create(std::filesystem::path target, DosTime stamp);

    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    ~ZipWriter();

    Status add(const std::string& name, std::string bytes);

    // Writes the central directory and puts the archive in place of the target; also an
    // archive without entries (its end record alone). Once only.
    Status finish();

private:
    ZipWriter(std::filesystem::path target, std::filesystem::path temporary, zip_source* buffer, zip* archive,
              DosTime stamp);
    void discard();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    zip_source* buffer_ = nullptr;
    zip* archive_ = nullptr;
    DosTime stamp_;
    std::deque<std::string> contents_;  // libzip reads them when the archive is finished
};

class ZipReader {
public:
    // Fails when the file cannot be opened or is not a ZIP archive.
    static Result<ZipReader> open(const std::filesystem::path& file);

    ZipReader(ZipReader&& other) noexcept;
    ZipReader& operator=(ZipReader&&) = delete;
    ~ZipReader();

    // The entry of exactly this name, decompressed and checked: nothing when there is none or
    // it cannot be opened (encrypted, unknown method); an error when reading fails or the
    // content passes `limit` bytes.
    Result<std::optional<std::string>> read(std::string_view name, std::uint64_t limit);

    // The uncompressed size the archive gives for the entry of exactly this name; nothing when
    // there is none.
    std::optional<std::uint64_t> declared_size(std::string_view name) const;

    std::vector<std::string> names() const;

private:
    explicit ZipReader(zip* archive) : archive_(archive) {}
    zip* archive_;
};

}  // namespace orvane
