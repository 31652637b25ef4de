#include "archives/zip_archive.hpp"

#include <zip.h>
#include <zlib.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFull;  // no ZIP64 records are written
constexpr std::size_t kChunk = 1 << 16;

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return fail(std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

// Names as `ZipWriter::create` makes them: "NAME.zip." and six letters or digits.
bool is_writer_temporary(const std::string& name) {
    const std::size_t dot = name.rfind(".zip.");
    if (dot == std::string::npos || name.size() - dot != 11) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 5, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// What a writer that was killed leaves: nothing yet, or the start of an archive without the
// end record that finishing writes (a whole archive, such as a user's copy, has it).
bool holds_unfinished_archive(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (st.st_size == 0) return true;
    char head[4] = {};
    char end[4] = {};
    if (st.st_size < 22 || ::pread(fd, head, sizeof head, 0) != 4) return false;
    if (::pread(fd, end, sizeof end, st.st_size - 22) != 4) return false;
    return std::memcmp(head, "PK\3\4", 4) == 0 && std::memcmp(end, "PK\5\6", 4) != 0;
}

// A living writer holds the lock on its temporary; one that is free was left by a writer that
// was killed.
void remove_stale_temporaries(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
    if (error) return;
    for (const auto& entry : it) {
        const std::filesystem::path file = entry.path();
        if (!is_writer_temporary(file.filename().string()) || !entry.is_regular_file(error)) continue;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && holds_unfinished_archive(fd)) ::unlink(file.c_str());
        ::close(fd);
    }
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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

struct ZipWriter::Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;

    std::uint16_t flags() const { return is_ascii(name) ? 0 : 1u << 11; }  // bit 11: UTF-8 name
};

struct ZipWriter::State {
    std::filesystem::path target;
    std::filesystem::path temporary;
    int fd = -1;
    DosTime stamp;
    std::uint64_t offset = 0;  // bytes written to the file so far
    std::vector<Entry> entries;
    bool in_entry = false;
    z_stream stream{};
    std::string out;  // compressed bytes not yet written
    std::optional<GeneralError> broken;  // the first failure; nothing is written after it

    ~State() {
        if (in_entry) deflateEnd(&stream);
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    Status broke(GeneralError error) {
        if (!broken) broken = error;
        return fail(std::move(error));
    }
    Status usable() const {
        if (broken) return fail(*broken);
        return {};
    }

    Status append(std::string_view bytes) {
        if (offset + bytes.size() > kZip32Limit) return broke(GeneralError("archive larger than 4 GiB"));
        if (auto done = write_all(fd, bytes); !done) return broke(std::move(done).error());
        offset += bytes.size();
        return {};
    }

    std::string header(std::uint32_t signature, const Entry& entry, bool central) const {
        std::string h;
        put32(h, signature);
        if (central) put16(h, 20);  // made by
        put16(h, 20);               // needed to extract: deflate
        put16(h, entry.flags());
        put16(h, 8);
        put16(h, stamp.time);
        put16(h, stamp.date);
        put32(h, entry.crc);
        put32(h, static_cast<std::uint32_t>(entry.compressed));
        put32(h, static_cast<std::uint32_t>(entry.size));
        put16(h, static_cast<std::uint32_t>(entry.name.size()));
        put16(h, 0);  // extra field
        if (central) {
            put16(h, 0);  // comment
            put16(h, 0);  // disk
            put16(h, 0);  // internal attributes
            put32(h, 0);  // external attributes
            put32(h, static_cast<std::uint32_t>(entry.offset));
        }
        return h + entry.name;
    }

    // Runs deflate over `bytes` (with Z_FINISH, to the end of the stream) and writes what it gives.
    Status deflate_in(std::string_view bytes, int flush) {
        Entry& entry = entries.back();
        if (!bytes.empty()) {  // without bytes crc32_z gives its starting value, not `crc`
            entry.crc = static_cast<std::uint32_t>(
                crc32_z(entry.crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
        }
        entry.size += bytes.size();
        if (entry.size > kZip32Limit) return broke(GeneralError("entry larger than 4 GiB"));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = static_cast<uInt>(bytes.size());
        char chunk[kChunk];
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(chunk);
            stream.avail_out = sizeof chunk;
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) return broke(GeneralError("deflate failed"));
            const std::size_t produced = sizeof chunk - stream.avail_out;
            entry.compressed += produced;
            if (auto done = append(std::string_view(chunk, produced)); !done) return done;
            if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_out != 0) return {};
        }
    }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&& other) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(std::filesystem::path target, DosTime stamp) {
    remove_stale_temporaries(target.parent_path());
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(std::string("无法创建文件: ") + std::strerror(errno));
    auto state = std::make_unique<State>();
    state->target = std::move(target);
    state->temporary = pattern;
    state->fd = fd;
    state->stamp = stamp;
    (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(std::string("无法锁定文件: ") + std::strerror(errno));
    return ZipWriter(std::move(state));
}

Status ZipWriter::begin_entry(const std::string& name) {
    if (!state_) return fail("archive already finished");
    if (auto usable = state_->usable(); !usable) return usable;
    if (state_->in_entry) return state_->broke(GeneralError("an entry is still open"));
    if (name.size() > 0xFFFF) return state_->broke(GeneralError("entry name too long"));
    if (deflateInit2(&state_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return state_->broke(GeneralError("deflate could not start"));
    }
    state_->in_entry = true;
    Entry& entry = state_->entries.emplace_back(Entry{name, static_cast<std::uint32_t>(crc32_z(0, nullptr, 0))});
    entry.offset = state_->offset;
    return state_->append(state_->header(0x04034b50, entry, false));
}

Status ZipWriter::write(std::string_view bytes) {
    if (!state_ || !state_->in_entry) return fail("no entry is open");
    if (auto usable = state_->usable(); !usable) return usable;
    if (bytes.empty()) return {};
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        if (auto done = state_->deflate_in(bytes.substr(at, kChunk), Z_NO_FLUSH); !done) return done;
    }
    return {};
}

Status ZipWriter::end_entry() {
    if (!state_ || !state_->in_entry) return fail("no entry is open");
    if (auto usable = state_->usable(); !usable) return usable;
    auto finished = state_->deflate_in({}, Z_FINISH);
    deflateEnd(&state_->stream);
    state_->in_entry = false;
    if (!finished) return finished;
    // The sizes and the checksum go into the local header written before the data.
    const Entry& entry = state_->entries.back();
    std::string fields;
    put32(fields, entry.crc);
    put32(fields, static_cast<std::uint32_t>(entry.compressed));
    put32(fields, static_cast<std::uint32_t>(entry.size));
    if (auto done = write_all_at(state_->fd, fields, entry.offset + 14); !done) return state_->broke(done.error());
    return {};
}

Status ZipWriter::add(const std::string& name, std::string_view bytes) {
    if (auto done = begin_entry(name); !done) return done;
    if (auto done = write(bytes); !done) return done;
    return end_entry();
}

Status ZipWriter::finish() {
    if (!state_) return fail("archive already finished");
    if (auto usable = state_->usable(); !usable) return usable;
    if (state_->in_entry) return fail("an entry is still open");
    State& s = *state_;
    const std::uint64_t directory_at = s.offset;
    std::string directory;
    for (const Entry& entry : s.entries) directory += s.header(0x02014b50, entry, true);
    if (s.entries.size() > 0xFFFF) return s.broke(GeneralError("too many entries"));
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(s.entries.size()));
    put16(end, static_cast<std::uint32_t>(s.entries.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, static_cast<std::uint32_t>(directory_at));
    put16(end, 0);
    if (auto done = s.append(directory + end); !done) return done;
    if (::fsync(s.fd) != 0) return s.broke(GeneralError(std::strerror(errno)));
    if (std::rename(s.temporary.c_str(), s.target.c_str()) != 0) return s.broke(GeneralError(std::strerror(errno)));
    s.temporary.clear();
    state_.reset();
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

ZipEntry::ZipEntry(zip_file* file, std::uint64_t limit) : file_(file), limit_(limit), buffer_(kChunk) {}

ZipEntry::ZipEntry(ZipEntry&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      limit_(other.limit_),
      read_(other.read_),
      buffer_(std::move(other.buffer_)) {}

ZipEntry::~ZipEntry() {
    if (file_) zip_fclose(file_);
}

Result<std::string_view> ZipEntry::next() {
    const zip_int64_t n = zip_fread(file_, buffer_.data(), buffer_.size());
    if (n < 0) return fail(libzip_error(zip_file_get_error(file_)));
    read_ += static_cast<std::uint64_t>(n);
    if (read_ > limit_) return fail("entry larger than " + std::to_string(limit_) + " bytes");
    return std::string_view(buffer_.data(), static_cast<std::size_t>(n));
}

std::optional<ZipEntry> ZipReader::open_entry(std::string_view name, std::uint64_t limit) {
    const zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) return std::nullopt;
    return ZipEntry(file, limit);
}

Result<std::optional<std::string>> ZipReader::read(std::string_view name, std::uint64_t limit) {
    auto entry = open_entry(name, limit);
    if (!entry) return std::optional<std::string>{};
    std::string bytes;
    for (;;) {
        auto piece = entry->next();
        if (!piece) return fail(std::move(piece).error());
        if (piece->empty()) return std::optional<std::string>(std::move(bytes));
        bytes.append(*piece);
    }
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
