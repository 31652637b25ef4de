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
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <type_traits>

namespace orvane {

namespace {

constexpr const char* kImportLog = "orvane::migrate";
constexpr std::size_t kBatch = 10;
// An archive without ZIP64 records, as the export writes, holds no entry larger than this.
constexpr std::uint64_t kEntryLimit = 0xFFFFFFFFull;
constexpr vistra::Color kFailureColour = 172;

// Local time as 14 digits; it names this run's copy tables.
std::string copy_stamp() { return local_time_text(std::time(nullptr), "%Y%m%d%H%M%S"); }

// The stage of an entry at which its import failed, with the words its log text and notice use.
enum class Stage { read, parse, merge };

struct Failure {
    Stage stage;
    GeneralError error;
    std::optional<std::string> refusal;  // the short reason of a refused entry
};

Unexpected<Failure> merge_failure(GeneralError error) { return fail(Failure{Stage::merge, std::move(error), {}}); }

// Reads the entry's records one at a time and hands each to `take`.
template <class T, class Take>
Result<void, Failure> stream_records(const TextPieces& pieces, Take&& take) {
    std::optional<GeneralError> take_failed;
    auto read = read_records_json(pieces, EntryBounds{}, [&](const nlohmann::json& element) -> Status {
        auto record = dov::db::from_json<T>(element);
        if (!record) return fail(std::move(record).error());
        Status taken = take(std::move(*record));
        if (!taken) take_failed = taken.error();
        return taken;
    });
    if (read) return {};
    if (take_failed) return merge_failure(std::move(*take_failed));
    EntryError& error = read.error();
    return fail(Failure{error.unreadable ? Stage::read : Stage::parse, std::move(error.error), std::move(error.refusal)});
}

Status run(dov::db::Executor& executor, std::string text) {
    auto done = executor.execute(dov::db::Sql{std::move(text), {}});
    if (!done) return fail(std::move(done).error());
    return {};
}

// An imported account whose profile a stored account of another id keeps takes a free profile
// instead of pushing that account (and with it its versions) out.
class ProfileRoom {
public:
    // From the stored accounts and a first reading of the imported ones.
    static Result<ProfileRoom, Failure> make(dov::db::Executor& executor, const TextPieces& imported) {
        ProfileRoom room;
        std::set<std::int64_t> imported_ids;
        auto read = stream_records<dov::db::AccountInfoEntity>(imported, [&](dov::db::AccountInfoEntity record) -> Status {
            if (record.id) imported_ids.insert(*record.id);
            room.imported_profiles_.insert(record.profile.value_or(""));
            return {};
        });
        if (!read) return fail(std::move(read).error());
        auto stored = dov::db::select<dov::db::AccountInfoEntity>(executor, {"select id, profile from account_info", {}});
        if (!stored) return merge_failure(std::move(stored).error());
        for (const auto& account : *stored) {
            if (account.profile && !(account.id && imported_ids.contains(*account.id))) room.kept_.insert(*account.profile);
        }
        return room;
    }

    void place(dov::db::AccountInfoEntity& record) {
        if (!record.profile || !kept_.contains(*record.profile)) return;
        std::string renamed = *record.profile + "(导入)";
        for (int n = 2; kept_.contains(renamed) || imported_profiles_.contains(renamed); ++n) {
            renamed = *record.profile + "(导入" + std::to_string(n) + ")";
        }
        log::get(kImportLog)->warn("导入的账号配置名称“{}”已被占用，改名为“{}”", *record.profile, renamed);
        imported_profiles_.insert(renamed);
        record.profile = std::move(renamed);
    }

private:
    std::set<std::string> kept_;
    std::set<std::string> imported_profiles_;
};

// Imported rows replace the stored rows they clash with on any key; the other stored rows stay.
// The entry is read as it is inserted, ten records at a time. Runs inside the import's
// transaction: a failure anywhere leaves every table as it was.
template <class T>
Result<void, Failure> merge_imported_table(const ArchiveTable<T>& table, const std::function<TextPieces()>& open,
                                           const std::string& stamp, const DateTime& now,
                                           dov::db::Transaction& transaction) {
    constexpr bool accounts = std::is_same_v<T, dov::db::AccountInfoEntity>;
    std::optional<ProfileRoom> room;
    if constexpr (accounts) {
        auto made = ProfileRoom::make(transaction, open());
        if (!made) return fail(std::move(made).error());
        room.emplace(std::move(*made));
    }
    const std::string name(dov::db::Record<T>::table);
    const std::string copy = name + "_" + stamp;
    if (auto done = run(transaction, "create table " + copy + " as select * from " + name); !done) {
        return merge_failure(done.error());
    }
    if (auto done = run(transaction, "delete from " + name); !done) return merge_failure(done.error());
    std::vector<T> batch;
    auto insert_batch = [&]() -> Status {
        if (batch.empty()) return {};
        table.fill(batch, now);
        if constexpr (accounts) {
            for (auto& record : batch) room->place(record);
        }
        auto inserted = dov::db::Table<T>::insert_batch(transaction, batch, batch.size());
        batch.clear();
        if (!inserted) return fail(std::move(inserted).error());
        return {};
    };
    auto read = stream_records<T>(open(), [&](T record) -> Status {
        batch.push_back(std::move(record));
        return batch.size() == kBatch ? insert_batch() : Status{};
    });
    if (!read) return read;
    if (auto done = insert_batch(); !done) return merge_failure(done.error());
    if (auto done = run(transaction, "insert or ignore into " + name + " select * from " + copy); !done) {
        return merge_failure(done.error());
    }
    if (auto done = run(transaction, "drop table " + copy); !done) return merge_failure(done.error());
    return {};
}

void post_status(std::string text, std::optional<vistra::Color> colour = std::nullopt) {
    dov::send_ui_message(dov::ui::MigrateStatus{std::move(text), colour});
}

// Every failure ends the same way: the status window says so, and a notice names the file
// (the archive, or its entry) and the cause.
void import_failed(std::string_view file, const std::string& cause) {
    post_status("导入失败", kFailureColour);
    dov::send_ui_message(
        dov::ui::ShowServiceNotice{"导入失败：" + std::string(file) + " " + cause, fsw::NoticeKind::Error});
}

std::string_view stage_words(Stage stage) {
    switch (stage) {
    case Stage::read: return "解压缩";
    case Stage::parse: return "解析";
    case Stage::merge: return "合并";
    }
    return "";
}

void entry_failed(std::string_view entry, std::string_view noun, const Failure& failure) {
    log::get(kImportLog)->error("在导入数据过程中，{}{}信息时出错：{}", stage_words(failure.stage), noun,
                             quoted(failure.error));
    import_failed(entry, failure.refusal.value_or(std::string(stage_words(failure.stage)) + "出错（" +
                                                  failure.error.message + "）"));
}

// An entry that names a size past what an archive without ZIP64 records holds was written by
// no export: refused before it is read.
std::optional<Failure> oversized(const ZipReader& archive, std::string_view entry) {
    if (archive.declared_size(entry).value_or(0) <= kEntryLimit) return std::nullopt;
    return Failure{Stage::read, GeneralError("entry larger than " + std::to_string(kEntryLimit) + " bytes"),
                   "超过 4 GiB"};
}

}  // namespace

void import_job(const std::string& path, dov::db::DbHandle* db) {
    const std::string file = std::filesystem::path(path).filename().string();
    auto archive = ZipReader::open(path);
    if (!archive) {
        import_failed(file, "不是可读的 ZIP 文件（" + archive.error().message + "）");
        return;
    }
    if (!db) {
        log::get(kImportLog)->error("在导入数据过程中，打开数据库时出错：{}", quoted(GeneralError("数据库连接无效！")));
        import_failed(file, "数据库连接无效！");
        return;
    }
    // One transaction for every table: all of the archive goes in, or none of it.
    auto transaction = db->begin();
    if (!transaction) {
        log::get(kImportLog)->error("在导入数据过程中，打开数据库时出错：{}", quoted(transaction.error()));
        import_failed(file, "数据库无法写入（" + transaction.error().message + "）");
        return;
    }
    const std::string stamp = copy_stamp();
    const DateTime now = now_local();
    float merged = 0;
    const bool complete = for_each_archive_table([&](const auto& table) {
        if (auto refused = oversized(*archive, table.entry)) {
            entry_failed(table.entry, table.noun, *refused);
            return false;
        }
        // Each reading opens the entry anew; a missing entry reads as no text.
        std::optional<ZipEntry> entry;
        const std::function<TextPieces()> open = [&]() -> TextPieces {
            entry.reset();
            if (auto opened = archive->open_entry(table.entry, kEntryLimit)) entry.emplace(std::move(*opened));
            if (!entry) return [] { return Result<std::string_view>(std::string_view()); };
            return [&entry] { return entry->next(); };
        };
        if (auto done = merge_imported_table(table, open, stamp, now, *transaction); !done) {
            entry_failed(table.entry, table.noun, done.error());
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
        import_failed(file, "数据库无法写入（" + committed.error().message + "）");
        return;
    }
    post_status("导入数据已完成，\n请重启应用！", 127);
}

void start_import(std::string path) {
    post_status("导入: 100%");
    runtime().spawn_blocking([path = std::move(path)] { import_job(path, dov::db::db_pool()); });
}

}  // namespace orvane
