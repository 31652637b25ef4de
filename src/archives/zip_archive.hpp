#pragma once
// The client's ZIP archives: deflate entries that share one time stamp, compressed straight
// into a temporary file beside the target as they are written, which takes the target's place
// only once the archive is whole; read back entry by entry.
#include "platform/result.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_file;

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
    // fails here, before any work. Temporaries of earlier writers that were killed are removed
    // from that folder first. Entries get `stamp` as their time.
    static Result<ZipWriter> create(std::filesystem::path target, DosTime stamp);

    ZipWriter(ZipWriter&& other) noexcept;
    ZipWriter& operator=(ZipWriter&&) = delete;
    // Unless finished, the temporary goes and the target stays as it was.
    ~ZipWriter();

    // An entry written in pieces: begin, write any number of times, end. One at a time.
    Status begin_entry(const std::string& name);
    Status write(std::string_view bytes);
    Status end_entry();

    Status add(const std::string& name, std::string_view bytes);

    // Writes the central directory and puts the archive in place of the target; also an
    // archive without entries (its end record alone). Once only.
    Status finish();

private:
    struct Entry;
    struct State;
    explicit ZipWriter(std::unique_ptr<State> state);
    void discard();

    std::unique_ptr<State> state_;
};

// One entry of an open archive, read in pieces.
class ZipEntry {
public:
    ZipEntry(ZipEntry&& other) noexcept;
    ZipEntry& operator=(ZipEntry&&) = delete;
    ~ZipEntry();

    // The next piece of the decompressed bytes, empty at the end; an error when reading fails
    // or the content passes the limit.
    Result<std::string_view> next();

private:
    friend class ZipReader;
    ZipEntry(zip_file* file, std::uint64_t limit);

    zip_file* file_;
    std::uint64_t limit_;
    std::uint64_t read_ = 0;
    std::vector<char> buffer_;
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

    // The entry of exactly this name to read piece by piece; nothing as for `read`.
    std::optional<ZipEntry> open_entry(std::string_view name, std::uint64_t limit);

    // The uncompressed size the archive gives for the entry of exactly this name; nothing when
    // there is none.
    std::optional<std::uint64_t> declared_size(std::string_view name) const;

    std::vector<std::string> names() const;

private:
    explicit ZipReader(zip* archive) : archive_(archive) {}
    zip* archive_;
};

// An archive format over a new writer for `target` whose entries carry the moment of this call.
template <class Archive>
Result<Archive> create_stamped_archive(std::filesystem::path target) {
    auto writer = ZipWriter::create(std::move(target), dos_time_of(std::chrono::system_clock::now()));
    if (!writer) return fail(std::move(writer).error());
    return Archive(std::move(*writer));
}

}  // namespace orvane
