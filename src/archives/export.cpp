#include "archives/archive_json.hpp"
#include "archives/archive_tables.hpp"
#include "archives/migrate.hpp"
#include "archives/zip_archive.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kExportLog = "orvane::migrate";
// Rows read at once, and the text gathered before it goes into the archive: what the export
// holds at a time, whatever the size of the table.
constexpr int kPageRows = 1000;
constexpr std::size_t kTextPiece = 1 << 20;

// The rows after `after` (a rowid) in the order the table keeps them, with their rowids first.
dov::db::Sql page_sql(std::string_view table, std::optional<std::int64_t> after) {
    dov::db::Sql sql{"select rowid as export_rowid, * from " + std::string(table), {}};
    if (after) {
        sql.text += " where rowid > ?";
        sql.params.emplace_back(*after);
    }
    sql.text += " order by rowid limit " + std::to_string(kPageRows);
    return sql;
}

// The configuration archive: one entry per table, a JSON array of the table's records.
class ExportArchive {
public:
    explicit ExportArchive(ZipWriter writer) : writer_(std::move(writer)) {}

    // The table's records into the entry page by page, in the records' JSON form.
    template <class T>
    Result<void, ArchiveFailure> write_table(dov::db::Executor& db, const std::string& entry) {
        if (auto begun = writer_.begin_entry(entry); !begun) return writing_failed(begun.error());
        std::string text;
        bool any = false;
        std::optional<std::int64_t> after;
        for (;;) {
            auto rows = db.query(page_sql(dov::db::Record<T>::table, after));
            if (!rows) return reading_failed(rows.error());
            if (rows->empty()) break;
            for (const auto& row : *rows) {
                auto record = dov::db::from_row<T>(row);
                if (!record) return reading_failed(record.error());
                text += any ? ",\n" : "[\n";
                any = true;
                append_record_json(text, dov::db::to_json(*record));
                if (text.size() < kTextPiece) continue;
                if (auto written = writer_.write(text); !written) return writing_failed(written.error());
                text.clear();
            }
            after = std::get<std::int64_t>(rows->back().front().second);
        }
        text += any ? "\n]" : "[]";
        if (auto written = writer_.write(text); !written) return writing_failed(written.error());
        if (auto ended = writer_.end_entry(); !ended) return writing_failed(ended.error());
        return {};
    }

    Status finish() { return writer_.finish(); }

private:
    ZipWriter writer_;
};

void export_failed(const GeneralError& reason) {
    dov::send_ui_message(dov::ui::MigrateProgress{"导出失败：" + reason.message});
}

}  // namespace

float report_progress(float step, float total, std::string_view prefix) {
    const float percent = (step + 1.0f) / total * 100.0f;
    const float limited = std::isnan(percent) ? 0.0f : std::clamp(percent, 0.0f, 255.0f);
    dov::send_ui_message(dov::ui::MigrateProgress{std::string(prefix) + std::to_string(static_cast<int>(limited)) + "%"});
    return step + 1.0f;
}

void export_job(const std::string& path, dov::db::DbHandle* db) {
    dov::send_ui_message(dov::ui::MigrateProgress{"导出: 100%"});
    auto archive = create_stamped_archive<ExportArchive>(path);
    if (!archive) {
        log::get(kExportLog)->error("在导出数据过程中，创建导出文件时出错：{}", quoted(archive.error()));
        export_failed(archive.error());
        return;
    }
    // One snapshot for all nine tables, so that they agree with each other.
    auto snapshot = db ? db->begin_read() : Result<dov::db::Transaction>(fail("数据库连接无效！"));
    constexpr float total = 10;
    float step = 0;
    std::optional<GeneralError> failed;
    (void)for_each_archive_table([&](const auto& table) {
        using T = typename std::decay_t<decltype(table)>::Entity;
        auto written = snapshot ? archive->write_table<T>(*snapshot, std::string(table.entry))
                                : reading_failed(snapshot.error());
        if (!written) {
            log::get(kExportLog)->error("在导出数据过程中，{}{}信息时出错：{}", written.error().reading ? "读取" : "写入",
                                     table.noun, quoted(written.error().error));
            failed = written.error().error;
            return false;
        }
        step = report_progress(step, total, "导出: ");
        return true;
    });
    if (snapshot) (void)snapshot->rollback();
    // A failed export leaves the file at the path as it was: the archive drops its temporary.
    if (failed) return export_failed(*failed);
    if (auto finished = archive->finish(); !finished) {
        log::get(kExportLog)->error("在导出数据过程中，写入导出文件时出错：{}", quoted(finished.error()));
        return export_failed(finished.error());
    }
    report_progress(step, total, "导出: ");
}

void start_export(std::string path) {
    runtime().spawn_blocking([path = std::move(path)] { export_job(path, dov::db::db_pool()); });
}

}  // namespace orvane
