#include "archives/archive_json.hpp"
#include "archives/archive_tables.hpp"
#include "archives/migrate.hpp"
#include "archives/zip_archive.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/date_time.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <span>
#include <type_traits>

namespace orvane {

namespace {

constexpr const char* kImportLog = "orvane::migrate";
constexpr std::size_t kBatch = 10;
// An entry past this is refused unread: no table of a real configuration holds that much text.
constexpr std::uint64_t kEntryLimit = 64ull << 20;

// Local time as 14 digits; it names this run's copy tables.
std::string copy_stamp() { return local_time_text(std::time(nullptr), "%Y%m%d%H%M%S"); }

template <class T>
Result<std::vector<T>, EntryError> parse_records(const std::string& text) {
    std::vector<T> records;
    auto read = read_records_json(text, EntryBounds{}, [&](const nlohmann::json& element) -> Status {
        auto record = dov::db::from_json<T>(element);
        if (!record) return fail(std::move(record).error());
        records.push_back(std::move(*record));
        return {};
    });
    if (!read) return fail(std::move(read).error());
    return records;
}

Status run(dov::db::Executor& executor, std::string text) {
    auto done = executor.execute(dov::db::Sql{std::move(text), {}});
    if (!done) return fail(std::move(done).error());
    return {};
}

// An imported account whose profile a stored account of another id keeps takes a free profile
// instead of pushing that account (and with it its versions) out.
Status make_room(dov::db::Executor& executor, std::vector<dov::db::AccountInfoEntity>& records) {
    auto stored = dov::db::select<dov::db::AccountInfoEntity>(executor, {"select id, profile from account_info", {}});
    if (!stored) return fail(std::move(stored).error());
    std::set<std::int64_t> imported_ids;
    std::set<std::string> imported_profiles;
    for (const auto& record : records) {
        if (record.id) imported_ids.insert(*record.id);
        if (record.profile) imported_profiles.insert(*record.profile);
    }
    std::set<std::string> kept_profiles;
    for (const auto& account : *stored) {
        if (account.profile && !(account.id && imported_ids.contains(*account.id))) kept_profiles.insert(*account.profile);
    }
    for (auto& record : records) {
        if (!record.profile || !kept_profiles.contains(*record.profile)) continue;
        std::string renamed = *record.profile + "(导入)";
        for (int n = 2; kept_profiles.contains(renamed) || imported_profiles.contains(renamed); ++n) {
            renamed = *record.profile + "(导入" + std::to_string(n) + ")";
        }
        log::get(kImportLog)->warn("导入的账号配置名称“{}”已被占用，改名为“{}”", *record.profile, renamed);
        imported_profiles.insert(renamed);
        record.profile = std::move(renamed);
    }
    return {};
}

// Imported rows replace the stored rows they clash with on any key; the other stored rows stay.
// Runs inside the import's transaction: a failure anywhere leaves every table as it was.
template <class T>
Status merge_imported_table(const ArchiveTable<T>& table, std::vector<T> records, const std::string& stamp,
                            const DateTime& now, dov::db::Transaction& transaction) {
    const std::string name(dov::db::Record<T>::table);
    const std::string copy = name + "_" + stamp;
    table.fill(records, now);
    if constexpr (std::is_same_v<T, dov::db::AccountInfoEntity>) {
        if (auto made = make_room(transaction, records); !made) return made;
    }
    if (auto done = run(transaction, "create table " + copy + " as select * from " + name); !done) return done;
    if (auto done = run(transaction, "delete from " + name); !done) return done;
    while (!records.empty()) {
        const std::size_t n = std::min(kBatch, records.size());
        std::span<const T> batch(records.data() + records.size() - n, n);
        auto inserted = dov::db::Table<T>::insert_batch(transaction, batch, n);
        if (!inserted) return fail(std::move(inserted).error());
        records.resize(records.size() - n);
    }
    if (auto done = run(transaction, "insert or ignore into " + name + " select * from " + copy); !done) return done;
    return run(transaction, "drop table " + copy);
}

void post_status(std::string text, std::optional<vistra::Color> colour = std::nullopt) {
    dov::send_ui_message(dov::ui::MigrateStatus{std::move(text), colour});
}

// An entry refused for its size or shape: the user is told which file it was and why.
void notify_refused(std::string_view entry, const std::string& reason) {
    dov::send_ui_message(
        dov::ui::ShowServiceNotice{"导入失败：" + std::string(entry) + " " + reason, fsw::NoticeKind::Error});
}

}  // namespace

void import_job(const std::string& path, dov::db::DbHandle* db) {
    auto archive = ZipReader::open(path);
    if (!archive) return;
    if (!db) {
        log::get(kImportLog)->error("在导入数据过程中，打开数据库时出错：{}", quoted(GeneralError("数据库连接无效！")));
        return;
    }
    // One transaction for every table: all of the archive goes in, or none of it.
    auto transaction = db->begin();
    if (!transaction) {
        log::get(kImportLog)->error("在导入数据过程中，打开数据库时出错：{}", quoted(transaction.error()));
        return;
    }
    const std::string stamp = copy_stamp();
    const DateTime now = now_local();
    float merged = 0;
    const bool complete = for_each_archive_table([&](const auto& table) {
        using T = typename std::decay_t<decltype(table)>::Entity;
        if (archive->declared_size(table.entry).value_or(0) > kEntryLimit) {
            log::get(kImportLog)->error("在导入数据过程中，解压缩{}信息时出错：{}", table.noun,
                                     quoted(GeneralError("entry larger than " + std::to_string(kEntryLimit) + " bytes")));
            notify_refused(table.entry, "超过 " + std::to_string(kEntryLimit >> 20) + " MiB");
            return false;
        }
        auto content = archive->read(table.entry, kEntryLimit);
        if (!content) {
            log::get(kImportLog)->error("在导入数据过程中，解压缩{}信息时出错：{}", table.noun, quoted(content.error()));
            return false;
        }
        auto records = parse_records<T>(content->value_or(std::string()));
        if (!records) {
            log::get(kImportLog)->error("在导入数据过程中，解析{}信息时出错：{}", table.noun, quoted(records.error().error));
            if (records.error().refusal) notify_refused(table.entry, *records.error().refusal);
            return false;
        }
        if (auto done = merge_imported_table(table, std::move(*records), stamp, now, *transaction); !done) {
            log::get(kImportLog)->error("在导入数据过程中，合并{}信息时出错：{}", table.noun, quoted(done.error()));
            return false;
        }
        merged += 1;
        const float percent = std::clamp(merged / static_cast<float>(kArchiveTableCount) * 100.0f, 0.0f, 255.0f);
        post_status("导入: " + std::to_string(static_cast<int>(percent)) + "%");
        return true;
    });
    if (!complete) return;
    if (auto committed = transaction->commit(); !committed) {
        log::get(kImportLog)->error("在导入数据过程中，提交数据时出错：{}", quoted(committed.error()));
        return;
    }
    post_status("导入数据已完成，\n请重启应用！", 127);
}

void start_import(std::string path) {
    post_status("导入: 100%");
    runtime().spawn_blocking([path = std::move(path)] { import_job(path, dov::db::db_pool()); });
}

}  // namespace orvane
