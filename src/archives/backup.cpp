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
#include <iterator>
#include <optional>
#include <variant>

namespace orvane {

namespace {

constexpr const char* kBackupLog = "orvane::migrate";
constexpr std::array<const char*, 3> kDatabaseFiles = {"orvane.db", "orvane.db-shm", "orvane.db-wal"};

struct Missing {};
struct Unreadable {};
using FileCopy = std::variant<std::string, Missing, Unreadable>;

FileCopy read_file(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return Missing{};
    std::ifstream in(file, std::ios::binary);
    if (!in) return Unreadable{};
    try {
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return Unreadable{};
        return bytes;
    } catch (const std::ios_base::failure&) {
        return Unreadable{};  // a read error (a folder in the file's place) throws from the buffer
    }
}

// The three files of one state of the database: the log is folded into the main file first,
// and writers wait while the files are read. Files copied while a writer may change them would
// not be one state: without the lock nothing is read.
Result<std::array<FileCopy, 3>> read_database_files(const std::filesystem::path& folder, dov::db::DbHandle* db) {
    std::optional<dov::db::Transaction> hold;
    if (db) {
        (void)db->query(dov::db::Sql{"pragma wal_checkpoint(TRUNCATE)", {}});
        auto begun = db->begin();
        if (!begun) return fail("数据库正忙，无法锁定：" + begun.error().message);
        hold.emplace(std::move(*begun));
    }
    std::array<FileCopy, 3> copies;
    for (std::size_t i = 0; i < kDatabaseFiles.size(); ++i) copies[i] = read_file(folder / kDatabaseFiles[i]);
    if (hold) (void)hold->rollback();
    return copies;
}

void backup_failed() { dov::send_ui_message(dov::ui::MigrateProgress{"备份失败"}); }
void backup_failed(const GeneralError& reason) {
    dov::send_ui_message(dov::ui::MigrateProgress{"备份失败：" + reason.message});
}

}  // namespace

void backup_job(const std::string& path, const std::filesystem::path& data_folder, dov::db::DbHandle* db) {
    dov::send_ui_message(dov::ui::MigrateProgress{"备份: 100%"});
    auto writer = ZipWriter::create(path, dos_time_of(std::chrono::system_clock::now()));
    if (!writer) {
        log::get(kBackupLog)->error("在备份数据过程中，创建备份文件时出错：{}", quoted(writer.error()));
        backup_failed(writer.error());
        return;
    }
    constexpr float total = 4;
    float step = 0;
    auto read = read_database_files(data_folder, db);
    if (!read) {
        log::get(kBackupLog)->error("在备份数据过程中，读取数据库文件时出错：{}", quoted(read.error()));
        backup_failed(read.error());
        return;
    }
    auto& copies = *read;
    // After a failure no percentage follows: "备份失败" stays the last word.
    bool failed = false;
    for (std::size_t i = 0; i < kDatabaseFiles.size(); ++i) {
        if (std::holds_alternative<Missing>(copies[i])) {
            backup_failed();
            (void)writer->finish();
            return;
        }
        if (std::holds_alternative<Unreadable>(copies[i])) {
            if (!failed) backup_failed();
            failed = true;
            continue;
        }
        if (auto added = writer->add(kDatabaseFiles[i], std::move(std::get<std::string>(copies[i]))); !added) {
            log::get(kBackupLog)->error("在备份数据过程中，写入数据库文件时出错：{}", quoted(added.error()));
            backup_failed();
            (void)writer->finish();
            return;
        }
        if (!failed) step = report_progress(step, total, "备份: ");
    }
    if (auto finished = writer->finish(); !finished) {
        log::get(kBackupLog)->error("在备份数据过程中，写入备份文件时出错：{}", quoted(finished.error()));
        backup_failed(finished.error());
        return;
    }
    if (!failed) report_progress(step, total, "备份: ");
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
