#include "archives/migrate.hpp"
#include "archives/archive_tables.hpp"
#include "archives/zip_archive.hpp"

#include "app/folders.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/process.hpp"
#include "platform/runtime.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kBackupLog = "orvane::migrate";
constexpr std::array<const char*, 3> kDatabaseFiles = {"orvane.db", "orvane.db-shm", "orvane.db-wal"};

constexpr std::size_t kPiece = 1 << 16;


// The backup: byte-exact copies of the database files, each under its own name.
class BackupArchive {
public:
    explicit BackupArchive(ZipWriter writer) : writer_(std::move(writer)) {}

    // The three files of one state of the database: the log is folded into the main file
    // first, and writers wait while the files are copied. Files copied while a writer may change
    // them would not be one state: without the lock nothing is copied. Each copied file
    // advances the progress.
    Result<void, ArchiveFailure> copy_database_files(const std::filesystem::path& folder, dov::db::DbHandle* db,
                                                  float& step, float total) {
        std::optional<dov::db::Transaction> hold;
        if (db) {
            (void)db->query(dov::db::Sql{"pragma wal_checkpoint(TRUNCATE)", {}});
            auto begun = db->begin();
            if (!begun) return reading_failed(GeneralError("数据库正忙，无法锁定：" + begun.error().message));
            hold.emplace(std::move(*begun));
        }
        Result<void, ArchiveFailure> copied;
        for (const char* name : kDatabaseFiles) {
            copied = copy_file(folder / name);
            if (!copied) break;
            step = report_progress(step, total, "备份: ");
        }
        if (hold) (void)hold->rollback();
        return copied;
    }

    Status finish() { return writer_.finish(); }

private:
    // Copies one file into the archive as an entry of its name, a piece at a time.
    Result<void, ArchiveFailure> copy_file(const std::filesystem::path& file) {
        const GeneralError unreadable("无法读取文件 " + file.filename().string());
        std::error_code error;
        if (!std::filesystem::exists(file, error)) return reading_failed(GeneralError("找不到文件 " + file.filename().string()));
        std::ifstream in(file, std::ios::binary);
        if (!in) return reading_failed(unreadable);
        if (auto begun = writer_.begin_entry(file.filename().string()); !begun) return writing_failed(begun.error());
        std::vector<char> piece(kPiece);
        try {
            while (in) {
                in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
                const auto n = static_cast<std::size_t>(in.gcount());
                if (auto written = writer_.write(std::string_view(piece.data(), n)); !written) return writing_failed(written.error());
            }
        } catch (const std::ios_base::failure&) {
            in.setstate(std::ios::badbit);  // a read error (a folder in the file's place) throws from the buffer
        }
        if (in.bad()) return reading_failed(unreadable);
        if (auto ended = writer_.end_entry(); !ended) return writing_failed(ended.error());
        return {};
    }

    ZipWriter writer_;
};

void backup_failed(const GeneralError& reason) {
    dov::send_ui_message(dov::ui::MigrateProgress{"备份失败：" + reason.message});
}

}  // namespace

// A failed backup leaves the file at the path as it was: the archive drops its temporary.
void backup_job(const std::string& path, const std::filesystem::path& data_folder, dov::db::DbHandle* db) {
    dov::send_ui_message(dov::ui::MigrateProgress{"备份: 100%"});
    auto archive = create_stamped_archive<BackupArchive>(path);
    if (!archive) {
        log::get(kBackupLog)->error("在备份数据过程中，创建备份文件时出错：{}", quoted(archive.error()));
        return backup_failed(archive.error());
    }
    constexpr float total = 4;
    float step = 0;
    if (auto copied = archive->copy_database_files(data_folder, db, step, total); !copied) {
        log::get(kBackupLog)->error("在备份数据过程中，{}数据库文件时出错：{}", copied.error().reading ? "读取" : "写入",
                                    quoted(copied.error().error));
        return backup_failed(copied.error().error);
    }
    if (auto finished = archive->finish(); !finished) {
        log::get(kBackupLog)->error("在备份数据过程中，写入备份文件时出错：{}", quoted(finished.error()));
        return backup_failed(finished.error());
    }
    report_progress(step, total, "备份: ");
}

void start_backup(std::string path) {
    runtime().spawn_blocking([path = std::move(path)] { backup_job(path, data_dir(), dov::db::db_pool()); });
}

Result<std::filesystem::path> restore_tool_path() {
    auto folder = own_program_folder();
    if (!folder) return fail(std::move(folder).error());
    return *folder / "orvane_restore";
}

void launch_restore_tool(const Result<std::filesystem::path>& tool, const std::string& archive,
                         const std::string& data_folder) {
    auto started = [&]() -> Result<pid_t> {
        if (!tool) return fail(tool.error());
        std::printf("restore_bin_path: %s\n", tool->c_str());
        std::fflush(stdout);
        return start_program(*tool, {archive, data_folder});
    }();
    if (!started) {
        log::get(kBackupLog)->error("在恢复数据过程中，启动恢复程序时出错：{}", quoted(started.error()));
        dov::send_ui_message(dov::ui::MigrateStatus{"启动恢复程序失败！", 172});
        return;
    }
    dov::send_ui_message(dov::ui::QuitForRestore{});
}

void start_restore(std::string path) {
    dov::send_ui_message(dov::ui::MigrateStatus{"开始恢复数据，\n请勿连接任何档案！", std::nullopt});
    runtime().spawn_blocking([path = std::move(path)] { launch_restore_tool(restore_tool_path(), path, data_dir()); });
}

}  // namespace orvane
