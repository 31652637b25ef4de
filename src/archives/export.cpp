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
#include <vector>
#include <span>

namespace orvane {

namespace {

constexpr const char* kExportLog = "orvane::migrate";

template <class T>
Result<std::vector<T>> read_table(dov::db::DbHandle* db) {
    if (!db) return fail("数据库连接无效！");
    return dov::db::Table<T>::select_all(*db);
}

template <class T>
std::string records_text(std::span<const T> records) {
    std::vector<nlohmann::ordered_json> objects;
    objects.reserve(records.size());
    for (const T& record : records) objects.push_back(dov::db::to_json(record));
    return records_json(objects);
}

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
    auto writer = ZipWriter::create(path, dos_time_of(std::chrono::system_clock::now()));
    if (!writer) {
        log::get(kExportLog)->error("在导出数据过程中，创建导出文件时出错：{}", quoted(writer.error()));
        export_failed(writer.error());
        return;
    }
    constexpr float total = 10;
    float step = 0;
    std::optional<GeneralError> failed;
    (void)for_each_archive_table([&](const auto& table) {
        using T = typename std::decay_t<decltype(table)>::Entity;
        auto records = read_table<T>(db);
        if (!records) {
            log::get(kExportLog)->error("在导出数据过程中，读取{}信息时出错：{}", table.noun, quoted(records.error()));
            failed = records.error();
            return false;
        }
        if (auto added = writer->add(std::string(table.entry), records_text<T>(*records)); !added) {
            log::get(kExportLog)->error("在导出数据过程中，写入{}信息时出错：{}", table.noun, quoted(added.error()));
            failed = added.error();
            return false;
        }
        step = report_progress(step, total, "导出: ");
        return true;
    });
    auto finished = writer->finish();
    if (!finished) log::get(kExportLog)->error("在导出数据过程中，写入导出文件时出错：{}", quoted(finished.error()));
    if (failed) {
        export_failed(*failed);
    } else if (!finished) {
        export_failed(finished.error());
    } else {
        report_progress(step, total, "导出: ");
    }
}

void start_export(std::string path) {
    runtime().spawn_blocking([path = std::move(path)] { export_job(path, dov::db::db_pool()); });
}

}  // namespace orvane
