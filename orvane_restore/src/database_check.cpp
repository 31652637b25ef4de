#include "database_check.hpp"

#include <sqlite3.h>

#include <memory>
#include <set>
#include <system_error>

#include "dov_azu_support/db_support/database.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The first column of every row `sql` gives, or SQLite's word on why it cannot.
Result<std::vector<std::string>> first_column(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return fail(sqlite3_errmsg(db));
    Statement statement(raw, sqlite3_finalize);
    std::vector<std::string> values;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(raw, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    if (step != SQLITE_DONE) return fail(sqlite3_errmsg(db));
    return values;
}

Result<void> reads_whole(sqlite3* db) {
    auto verdict = first_column(db, "pragma quick_check(1)");
    if (!verdict) return fail(std::move(verdict).error());
    if (*verdict != std::vector<std::string>{"ok"}) return fail(verdict->empty() ? "检查无结果" : verdict->front());
    return {};
}

bool holds_exactly_the_clients_tables(sqlite3* db) {
    auto names = first_column(db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%'");
    if (!names) return false;
    const std::set<std::string> found(names->begin(), names->end());
    const std::set<std::string> clients(std::begin(dov::db::OWN_TABLES), std::end(dov::db::OWN_TABLES));
    return found == clients;
}

Result<void> is_the_clients(sqlite3* db) {
    auto mark = first_column(db, "pragma application_id");
    if (!mark) return fail(std::move(mark).error());
    if (*mark == std::vector<std::string>{std::to_string(dov::db::APPLICATION_ID)}) return {};
    if (*mark == std::vector<std::string>{"0"} && holds_exactly_the_clients_tables(db)) return {};
    return fail("不是本程序的数据库");
}

Result<void> check_database_file(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) return fail(error.message());
    // SQLite takes an empty file for an empty database; the client would start with no data.
    if (size == 0) return fail("文件是空的");
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(dov::db::immutable_uri(file).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    Connection db(raw, sqlite3_close);
    if (opened != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
    if (auto whole = reads_whole(db.get()); !whole) return whole;
    return is_the_clients(db.get());
}

}  // namespace

bool is_database(const fs::path& relative) { return relative.extension() == ".db"; }

Result<void> check_restored_database(const fs::path& file, const std::string& shown_name) {
    auto checked = check_database_file(file);
    if (!checked) return fail(shown_name + " 不是有效的数据库（" + checked.error().message + "）");
    return {};
}

}  // namespace orvane
