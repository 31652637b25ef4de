#include "archives/zip_archive.hpp"

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace orvane {

namespace {

std::string libzip_error(zip_error_t* error) { return zip_error_strerror(error); }

std::string libzip_error_code(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// An archive without entries is its end-of-central-directory record alone.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Reads until `read` reports the end; a negative count takes its text from `error`.
template <class Read, class Error>
Result<std::string> read_to_end(Read read, Error error, std::uint64_t limit) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const zip_int64_t n = read(chunk, sizeof chunk);
        if (n < 0) return fail(error());
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::uint64_t>(n) > limit)
            return fail("entry larger than " + std::to_string(limit) + " bytes");
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

Result<std::string> buffer_contents(zip_source_t* buffer) {
    if (zip_source_open(buffer) < 0) return fail(libzip_error(zip_source_error(buffer)));
    auto bytes = read_to_end([buffer](char* chunk, std::size_t size) { return zip_source_read(buffer, chunk, size); },
                             [buffer] { return libzip_error(zip_source_error(buffer)); },
                             std::numeric_limits<std::uint64_t>::max());
    zip_source_close(buffer);
    return bytes;
}

}  // namespace

DosTime dos_time_of(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss clock{floor<seconds>(moment - day)};
    const int y = static_cast<int>(ymd.year());
    if (y < 1980 || y > 2107) return {};
    DosTime t;
    t.date = static_cast<std::uint16_t>(((y - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                        static_cast<unsigned>(ymd.day()));
    t.time = static_cast<std::uint16_t>((clock.hours().count() << 11) | (clock.minutes().count() << 5) |
                                        (clock.seconds().count() / 2));
    return t;
}

ZipWriter::ZipWriter(std::filesystem::path target, std::filesystem::path temporary, zip_source* buffer,
                     zip* archive, DosTime stamp)
    : target_(std::move(target)), temporary_(std::move(temporary)), buffer_(buffer), archive_(archive), stamp_(stamp) {}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      archive_(std::exchange(other.archive_, nullptr)),
      stamp_(other.stamp_),
      contents_(std::move(other.contents_)) {}

ZipWriter::~ZipWriter() { discard(); }

void ZipWriter::discard() {
    if (archive_) zip_discard(std::exchange(archive_, nullptr));
    if (buffer_) zip_source_free(std::exchange(buffer_, nullptr));
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
}

Result<ZipWriter> ZipWriter::create(std::filesystem::path target, DosTime stamp) {
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(std::string("无法创建文件: ") + std::strerror(errno));
    ::close(fd);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        std::string message = libzip_error(&error);
        zip_error_fini(&error);
        if (buffer) zip_source_free(buffer);
        std::remove(pattern.c_str());
        return fail(std::move(message));
    }
    zip_error_fini(&error);
    zip_source_keep(buffer);  // the bytes are read from it after the archive is closed
    return ZipWriter(std::move(target), pattern, buffer, archive, stamp);
}

Status ZipWriter::add(const std::string& name, std::string bytes) {
    if (!archive_) return fail("archive already finished");
    const std::string& kept = contents_.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (!source) return fail(libzip_error(zip_get_error(archive_)));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return fail(libzip_error(zip_get_error(archive_)));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, entry, ZIP_CM_DEFLATE, 0) < 0 ||
        zip_file_set_dostime(archive_, entry, stamp_.time, stamp_.date, 0) < 0) {
        return fail(libzip_error(zip_get_error(archive_)));
    }
    return {};
}

Status ZipWriter::finish() {
    if (!archive_) return fail("archive already finished");
    const bool empty = zip_get_num_entries(archive_, 0) == 0;
    if (zip_close(archive_) < 0) {
        std::string message = libzip_error(zip_get_error(archive_));
        discard();
        return fail(std::move(message));
    }
    archive_ = nullptr;
    contents_.clear();
    auto bytes = empty ? Result<std::string>(std::string(kEmptyArchive, sizeof kEmptyArchive)) : buffer_contents(buffer_);
    zip_source_free(std::exchange(buffer_, nullptr));
    if (!bytes) {
        discard();
        return fail(std::move(bytes).error());
    }
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        std::string message = std::strerror(errno);
        discard();
        return fail(std::move(message));
    }
    Status written = write_all(fd, *bytes);
    if (written && ::fsync(fd) != 0) written = fail(std::strerror(errno));
    ::close(fd);
    if (written && std::rename(temporary_.c_str(), target_.c_str()) != 0) written = fail(std::strerror(errno));
    if (!written) {
        discard();
        return written;
    }
    temporary_.clear();
    return {};
}

ZipReader::ZipReader(ZipReader&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)) {}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

Result<ZipReader> ZipReader::open(const std::filesystem::path& file) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!archive) return fail(libzip_error_code(code));
    return ZipReader(archive);
}

Result<std::optional<std::string>> ZipReader::read(std::string_view name, std::uint64_t limit) {
    const zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::optional<std::string>{};
    zip_file_t* entry = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!entry) return std::optional<std::string>{};
    auto bytes = read_to_end([entry](char* chunk, std::size_t size) { return zip_fread(entry, chunk, size); },
                             [entry] { return libzip_error(zip_file_get_error(entry)); }, limit);
    zip_fclose(entry);
    if (!bytes) return fail(std::move(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

std::optional<std::uint64_t> ZipReader::declared_size(std::string_view name) const {
    zip_stat_t st;
    if (zip_stat(archive_, std::string(name).c_str(), ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return std::nullopt;
    return st.size;
}

std::vector<std::string> ZipReader::names() const {
    std::vector<std::string> names;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names.emplace_back(name ? name : "");
    }
    return names;
}

}  // namespace orvane
