#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "database_check.hpp"
#include "open_files.hpp"
#include "orvane_restore/restore.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using EntryReader = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

struct Entry {
    fs::path relative;  // below the data folder
    bool folder = false;
    zip_uint64_t size = 0;
    zip_uint64_t compressed_size = 0;
    zip_uint64_t index = 0;
};

std::string errno_text() { return std::strerror(errno); }

Result<Archive> open_archive(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return fail("无法读取备份文件: " + error.message());
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (size == 0) return fail("备份文件是空的");
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        zip_error_t zip_error;
        zip_error_init_with_code(&zip_error, code);
        std::string text = zip_error_strerror(&zip_error);
        zip_error_fini(&zip_error);
        return fail("无法打开备份文件: " + text);
    }
    return Archive(archive, zip_discard);
}

bool is_drive(std::string_view part) { return part.size() == 2 && part[1] == ':'; }

// The entry's name as a path below the data folder, or why it may not be written there.
Result<fs::path> safe_relative_path(std::string_view name) {
    if (name.empty()) return fail("条目名为空");
    if (name.front() == '/') return fail("条目名是绝对路径: " + std::string(name));
    if (name.find('\\') != std::string_view::npos) return fail("条目名含反斜杠: " + std::string(name));
    fs::path relative;
    bool first = true;
    while (!name.empty()) {
        const auto slash = name.find('/');
        const auto part = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
        if (first && is_drive(part)) return fail("条目名带盘符: " + std::string(part));
        first = false;
        if (part == "..") return fail("条目名含“..”");
        if (!part.empty() && part != ".") relative /= std::string(part);
    }
    return relative;
}

Result<Entry> inspect_entry(zip_t* archive, zip_uint64_t index) {
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) != 0) return fail(std::string("读取条目失败: ") + zip_strerror(archive));
    if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
        return fail("条目缺少名称或大小");
    const std::string_view name = st.name;
    auto relative = safe_relative_path(name);
    if (!relative) return fail(std::move(relative).error());
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return fail("条目已加密: " + std::string(name));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return fail(std::string("读取条目属性失败: ") + zip_strerror(archive));
    const mode_t type = system == ZIP_OPSYS_UNIX ? (attributes >> 16) & S_IFMT : 0;
    if (type == S_IFLNK) return fail("条目是符号链接: " + std::string(name));
    if (type != 0 && type != S_IFREG && type != S_IFDIR) return fail("条目是特殊文件: " + std::string(name));
    const bool folder = name.back() == '/' || type == S_IFDIR;
    if (!folder && relative->empty()) return fail("条目名为空");
    return Entry{std::move(*relative), folder, st.size, st.comp_size, index};
}

// The folders a restore made, removed again deepest first unless the restore went through: a
// refused archive leaves no folder behind. Only empty folders go, so nothing else is lost.
class MadeFolders {
public:
    MadeFolders() = default;
    MadeFolders(const MadeFolders&) = delete;
    MadeFolders& operator=(const MadeFolders&) = delete;
    ~MadeFolders() {
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) ::rmdir(folder->c_str());
    }

    void add(fs::path folder) { made_.push_back(std::move(folder)); }
    void keep() { made_.clear(); }

private:
    std::vector<fs::path> made_;
};

// Creates the folders of `relative` below `base` one by one; an existing part that is not a
// real folder (a link could lead anywhere) stops it.
Result<void> make_folders(const fs::path& base, const fs::path& relative, MadeFolders& made) {
    fs::path at = base;
    for (const auto& part : relative) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return fail("不是文件夹: " + at.string());
            continue;
        }
        if (errno != ENOENT || ::mkdir(at.c_str(), 0777) != 0) return fail("无法创建文件夹: " + at.string() + ": " + errno_text());
        made.add(at);
    }
    return {};
}

Result<void> make_data_folder(const fs::path& folder, MadeFolders& made) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) made.add(*at);
    fs::create_directories(folder, error);
    if (error) return fail("无法创建数据文件夹: " + error.message());
    return {};
}

// The name of a file that replaces `target`: hidden beside it, with six letters or digits of
// its own in place of the Xs.
std::string replacement_pattern(const fs::path& target) { return "." + target.filename().string() + ".XXXXXX"; }

bool is_replacement_of(std::string_view name, const fs::path& target) {
    const std::string pattern = replacement_pattern(target);
    const std::size_t fixed = pattern.size() - 6;
    return name.size() == pattern.size() && name.substr(0, fixed) == std::string_view(pattern).substr(0, fixed) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(fixed), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// A file beside its target that replaces the target on commit, or disappears.
class ReplacementFile {
public:
    explicit ReplacementFile(const fs::path& target)
        : target_(target), path_(target.parent_path() / replacement_pattern(target)) {
        std::string name = path_.string();
        fd_ = ::mkstemp(name.data());
        path_ = fd_ >= 0 ? fs::path(name) : fs::path();
    }
    ~ReplacementFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool opened() const { return fd_ >= 0; }
    const fs::path& path() const { return path_; }

    Result<void> write(const char* data, std::size_t size) {
        while (size > 0) {
            const auto written = ::write(fd_, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return fail("写入文件失败: " + target_.string() + ": " + errno_text());
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return {};
    }

    // Keeps the target's permissions and flushes to disk; the target is not touched yet.
    Result<void> finish() {
        struct stat old {};
        if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd_, old.st_mode & 07777);
        if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)
            return fail("写入文件失败: " + target_.string() + ": " + errno_text());
        return {};
    }

    Result<void> commit() {
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            return fail("替换文件失败: " + target_.string() + ": " + errno_text());
        path_.clear();
        return {};
    }

private:
    fs::path target_;
    fs::path path_;
    int fd_ = -1;
};

// libzip checks the CRC-32 (and the size) when the reader reaches the entry's end.
Result<void> copy_entry(zip_t* archive, zip_uint64_t index, const Entry& entry, ReplacementFile& out) {
    EntryReader reader(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!reader) return fail(std::string("无法读取条目: ") + zip_strerror(archive));
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t total = 0;
    for (;;) {
        const auto n = zip_fread(reader.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(std::string("读取条目失败: ") + zip_file_strerror(reader.get()));
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        if (total > entry.size) return fail("条目比记录的长: " + entry.relative.string());
        if (auto written = out.write(buffer.data(), static_cast<std::size_t>(n)); !written) return written;
    }
    if (total != entry.size) return fail("条目比记录的短: " + entry.relative.string());
    return {};
}

// Every entry checked, and sizes the archive itself declares kept within the limits; the actual
// bytes are held to the declared sizes while they are copied.
Result<std::vector<Entry>> plan_restore(zip_t* archive, const RestoreLimits& limits) {
    const auto count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.entries) return fail("备份文件的条目过多");
    std::vector<Entry> plan;
    std::uint64_t total = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        auto entry = inspect_entry(archive, static_cast<zip_uint64_t>(index));
        if (!entry) return fail(std::move(entry).error());
        if (entry->size > limits.total_bytes - total) return fail("备份文件解压后过大");
        total += entry->size;
        const bool packed_too_tight = entry->size > limits.any_ratio_bytes &&
                                      entry->size / std::max<zip_uint64_t>(entry->compressed_size, 1) > limits.ratio;
        if (packed_too_tight) return fail("条目的压缩比异常: " + entry->relative.string());
        plan.push_back(std::move(*entry));
    }
    return plan;
}

std::uint64_t declared_bytes(const std::vector<Entry>& plan) {
    std::uint64_t total = 0;
    for (const auto& entry : plan) total += entry.size;
    return total;
}

// The free space where the folder is, or would be made.
Result<void> check_free_space(fs::path folder, std::uint64_t needed, const RestoreLimits& limits) {
    std::error_code error;
    while (!fs::exists(folder, error) && folder.has_parent_path() && folder.parent_path() != folder)
        folder = folder.parent_path();
    auto free = limits.free_space(folder);
    if (!free) return fail(std::move(free).error());
    if (*free < needed) return fail("磁盘空间不足");
    return {};
}

// A database is restored as a set: its write-ahead log and shared-memory file that the archive
// does not hold would be replayed over the restored file.
std::vector<fs::path> stale_companions(const std::vector<Entry>& plan) {
    std::set<fs::path> restored;
    for (const auto& entry : plan)
        if (!entry.folder) restored.insert(entry.relative);
    std::vector<fs::path> stale;
    for (const auto& entry : plan) {
        if (entry.folder || !is_database(entry.relative)) continue;
        for (const char* suffix : {"-wal", "-shm"}) {
            fs::path companion = entry.relative;
            companion += suffix;
            if (!restored.contains(companion)) stale.push_back(std::move(companion));
        }
    }
    return stale;
}

// Whether `relative` below `base` is a folder reached through real folders only.
bool is_real_folder(const fs::path& base, const fs::path& relative) {
    std::error_code error;
    if (!fs::is_directory(base, error)) return false;
    fs::path at = base;
    for (const auto& part : relative) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// A restore killed part-way leaves its replacement files behind, partial copies that would stay
// for ever: the next restore of the same files removes them before it needs the space.
void remove_left_replacements(const fs::path& folder, const std::vector<Entry>& plan) {
    std::vector<fs::path> targets;
    for (const auto& entry : plan)
        if (!entry.folder) targets.push_back(entry.relative);
    for (auto& companion : stale_companions(plan)) targets.push_back(std::move(companion));
    std::set<fs::path> parents;
    for (const auto& target : targets) parents.insert(target.parent_path());
    for (const auto& parent : parents) {
        if (!is_real_folder(folder, parent)) continue;
        std::error_code error;
        for (const auto& found : fs::directory_iterator(folder / parent, error)) {
            const std::string name = found.path().filename().string();
            const bool left = found.symlink_status(error).type() == fs::file_type::regular &&
                              std::any_of(targets.begin(), targets.end(), [&](const fs::path& target) {
                                  return target.parent_path() == parent && is_replacement_of(name, target);
                              });
            if (left) ::unlink(found.path().c_str());
        }
    }
}

Result<void> remove_files(const fs::path& folder, const std::vector<fs::path>& relatives) {
    for (const auto& relative : relatives) {
        const fs::path path = folder / relative;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail("无法删除文件: " + path.string() + ": " + errno_text());
    }
    return {};
}

// The files already in the folder that the restore would replace or remove.
std::vector<FileId> files_to_replace(const std::vector<Entry>& plan, const fs::path& folder) {
    std::vector<FileId> files;
    for (const auto& entry : plan) {
        if (entry.folder) continue;
        if (auto id = file_id(folder / entry.relative)) files.push_back(*id);
    }
    for (const auto& companion : stale_companions(plan))
        if (auto id = file_id(folder / companion)) files.push_back(*id);
    return files;
}

using StagedFiles = std::vector<std::unique_ptr<ReplacementFile>>;

// Every file written beside its target first: a broken entry leaves every target as it was, and
// so does a database the client could not start on.
Result<StagedFiles> stage_files(zip_t* archive, const std::vector<Entry>& plan, const fs::path& folder,
                                MadeFolders& folders) {
    StagedFiles staged;
    for (const auto& entry : plan) {
        if (entry.folder) {
            if (auto made = make_folders(folder, entry.relative, folders); !made) return fail(std::move(made).error());
            continue;
        }
        if (auto made = make_folders(folder, entry.relative.parent_path(), folders); !made)
            return fail(std::move(made).error());
        auto out = std::make_unique<ReplacementFile>(folder / entry.relative);
        if (!out->opened()) return fail("无法创建文件: " + (folder / entry.relative).string() + ": " + errno_text());
        if (auto copied = copy_entry(archive, entry.index, entry, *out); !copied) return fail(std::move(copied).error());
        if (auto finished = out->finish(); !finished) return fail(std::move(finished).error());
        if (is_database(entry.relative))
            if (auto checked = check_restored_database(out->path(), entry.relative.generic_string()); !checked)
                return fail(std::move(checked).error());
        staged.push_back(std::move(out));
    }
    return staged;
}

}  // namespace

Result<std::uint64_t> free_disk_space(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return fail("无法读取磁盘空间: " + errno_text());
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

Result<void> restore_archive(const fs::path& archive_path, const fs::path& data_folder,
                             std::chrono::milliseconds release_wait, const RestoreLimits& limits,
                             const std::function<void()>& while_held) {
    auto archive = open_archive(archive_path);
    if (!archive) return fail(std::move(archive).error());
    zip_t* zip = archive->get();
    auto plan = plan_restore(zip, limits);
    if (!plan) return fail(std::move(plan).error());
    remove_left_replacements(data_folder, *plan);
    if (auto space = check_free_space(data_folder, declared_bytes(*plan), limits); !space) return space;
    if (auto released = wait_until_released(files_to_replace(*plan, data_folder), release_wait, while_held);
        !released)
        return released;
    MadeFolders folders;  // outlives the staged files, so their folders are empty when it goes
    if (auto made = make_data_folder(data_folder, folders); !made) return made;
    auto staged = stage_files(zip, *plan, data_folder, folders);
    if (!staged) return fail(std::move(staged).error());
    if (auto removed = remove_files(data_folder, stale_companions(*plan)); !removed) return removed;
    for (auto& file : *staged)
        if (auto committed = file->commit(); !committed) return committed;
    folders.keep();
    return {};
}

UiChannel<RestoreOutcome>& restore_channel() {
    static auto* channel = new UiChannel<RestoreOutcome>;  // the detached worker may outlive main's return
    return *channel;
}

void restore_worker(fs::path archive_path, fs::path data_folder) {
    RestoreOutcome outcome = fail("恢复时出错");
    try {
        bool said = false;
        auto say_waiting = [&] {
            if (!std::exchange(said, true)) std::fprintf(stderr, "%s\n", waiting_for_release_text);
        };
        outcome = restore_archive(archive_path, data_folder, release_wait_limit, {}, say_waiting);
    } catch (const std::exception& error) {
        // Out of memory and the like: the restore failed like any other.
        outcome = fail(std::string("恢复时出错: ") + error.what());
    }
    restore_channel().send(std::move(outcome));
}

}  // namespace orvane
