#include "dov_azu_support/db_support/database.hpp"

#include "platform/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;
using orvane::Status;

constexpr int busy_wait_ms = 5000;
constexpr std::size_t most_idle_connections = 8;

constexpr const char* connection_pragmas =
    "pragma page_size = 4096;"
    "pragma locking_mode = NORMAL;"
    "pragma journal_mode = WAL;"
    "pragma foreign_keys = ON;"
    "pragma synchronous = FULL;"
    "pragma auto_vacuum = NONE;";

auto logger() {
    return orvane::log::get("dov_azu_support::db_support");
}

struct Binder {
    SQLite::Statement& statement;
    int index;
    void operator()(const Null&) const { statement.bind(index); }
    void operator()(std::int64_t v) const { statement.bind(index, static_cast<int64_t>(v)); }
    void operator()(double v) const { statement.bind(index, v); }
    void operator()(const std::string& v) const { statement.bind(index, v); }
    void operator()(const Blob& v) const {
        statement.bind(index, v.bytes.data(), static_cast<int>(v.bytes.size()));
    }
};

SQLite::Statement prepare(SQLite::Database& db, const Sql& sql) {
    SQLite::Statement statement(db, sql.text);
    for (std::size_t i = 0; i < sql.params.size(); ++i) {
        std::visit(Binder{statement, static_cast<int>(i + 1)}, sql.params[i]);
    }
    return statement;
}

Value column_value(const SQLite::Column& column) {
    switch (column.getType()) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(column.getInt64());
    case SQLITE_FLOAT:
        return column.getDouble();
    case SQLITE_TEXT:
        return column.getString();
    case SQLITE_BLOB:
        return Blob{std::string(static_cast<const char*>(column.getBlob()),
                                static_cast<std::size_t>(column.getBytes()))};
    default:
        return Null{};
    }
}

Result<ExecResult> run_execute(SQLite::Database& db, const Sql& sql) {
    try {
        auto statement = prepare(db, sql);
        statement.exec();
        return ExecResult{static_cast<std::uint64_t>(db.getChanges()), db.getLastInsertRowid()};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<Row>> run_query(SQLite::Database& db, const Sql& sql) {
    try {
        auto statement = prepare(db, sql);
        std::vector<Row> rows;
        while (statement.executeStep()) {
            Row row;
            for (int i = 0; i < statement.getColumnCount(); ++i) {
                row.emplace_back(statement.getColumnName(i), column_value(statement.getColumn(i)));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

Status run_plain(SQLite::Database& db, const char* text) {
    try {
        db.exec(text);
        return {};
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

std::atomic<DbHandle*> slot{nullptr};

bool is_table_creation(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        } else if (text.substr(at, 2) == "--") {
            auto end = text.find('\n', at);
            at = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            break;
        }
    }
    return text.substr(at).starts_with("create table");
}

std::string debug_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const auto& text : texts) {
        if (out.size() > 1) out += ", ";
        out += '"';
        for (char c : text) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
            }
        }
        out += '"';
    }
    return out + "]";
}

}  // namespace

Sql& Sql::operator+=(const Sql& tail) {
    text += tail.text;
    params.insert(params.end(), tail.params.begin(), tail.params.end());
    return *this;
}

namespace {

std::unique_ptr<SQLite::Database> open_connection(const std::filesystem::path& file, Access access) {
    if (access == Access::ReadOnly) {
        return std::make_unique<SQLite::Database>(immutable_uri(file), SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    }
    auto connection = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                         busy_wait_ms);
    connection->exec(connection_pragmas);
    return connection;
}

}  // namespace

DbHandle::DbHandle(std::filesystem::path file, Access access) : file_(std::move(file)), access_(access) {}

DbHandle::~DbHandle() = default;

Result<DbHandle::Connection> DbHandle::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    try {
        return open_connection(file_, access_);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

void DbHandle::release(Connection connection) {
    if (!connection) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < most_idle_connections) idle_.push_back(std::move(connection));
}

template <class Run>
auto DbHandle::with_connection(Run&& run) -> decltype(run(std::declval<SQLite::Database&>())) {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    auto result = run(**connection);
    release(std::move(*connection));
    return result;
}

Result<ExecResult> DbHandle::execute(const Sql& sql) {
    return with_connection([&](SQLite::Database& db) { return run_execute(db, sql); });
}

Result<std::vector<Row>> DbHandle::query(const Sql& sql) {
    return with_connection([&](SQLite::Database& db) { return run_query(db, sql); });
}

Result<ExecResult> DbHandle::execute_script(const std::string& text) {
    return with_connection([&](SQLite::Database& db) -> Result<ExecResult> {
        if (auto done = run_plain(db, text.c_str()); !done) return fail(std::move(done).error());
        return ExecResult{static_cast<std::uint64_t>(db.getChanges()), db.getLastInsertRowid()};
    });
}

Result<Transaction> DbHandle::begin() {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    // IMMEDIATE takes the write lock at once, so the busy wait covers it; a deferred
    // transaction that upgrades later can fail at once when another writer holds the lock.
    if (auto begun = run_plain(**connection, "begin immediate"); !begun) {
        release(std::move(*connection));
        return fail(std::move(begun).error());
    }
    return Transaction(*this, std::move(*connection));
}

Result<Transaction> DbHandle::begin_read() {
    auto connection = acquire();
    if (!connection) return fail(std::move(connection).error());
    // Deferred and never written in: under WAL it reads its snapshot while a writer works.
    if (auto begun = run_plain(**connection, "begin deferred"); !begun) {
        release(std::move(*connection));
        return fail(std::move(begun).error());
    }
    return Transaction(*this, std::move(*connection));
}

Transaction::Transaction(DbHandle& pool, DbHandle::Connection connection)
    : pool_(&pool), connection_(std::move(connection)) {}

Transaction::Transaction(Transaction&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)), open_(other.open_) {
    other.open_ = false;
}

Transaction::~Transaction() {
    if (!connection_) return;
    if (open_) (void)rollback();
    // A connection whose rollback failed may still be inside the transaction: close it.
    if (!open_) pool_->release(std::move(connection_));
}

Result<ExecResult> Transaction::execute(const Sql& sql) {
    return run_execute(*connection_, sql);
}

Result<std::vector<Row>> Transaction::query(const Sql& sql) {
    return run_query(*connection_, sql);
}

Status Transaction::commit() {
    auto done = run_plain(*connection_, "commit");
    if (done) open_ = false;
    return done;
}

Status Transaction::rollback() {
    auto done = run_plain(*connection_, "rollback");
    if (done) open_ = false;
    return done;
}

DbHandle* db_pool() {
    return slot.load(std::memory_order_acquire);
}

namespace {

// Columns that files of earlier releases have in place of today's (`now`), or dropped since
// (`now` empty).
struct EarlierColumn {
    std::string_view table, column, now;
};
constexpr EarlierColumn EARLIER_COLUMNS[] = {
    {"account_info", "password", ""},
    {"account_info", "desc", "description"},
    {"trigger_info", "pre_match", "after_decoded"},
};

using Columns = std::set<std::string>;

Columns columns_of(SQLite::Database& db, const std::string& table) {
    SQLite::Statement statement(db, "select name from pragma_table_info(?)");
    statement.bind(1, table);
    Columns columns;
    while (statement.executeStep()) columns.insert(statement.getColumn(0).getString());
    return columns;
}

// Today's columns of each table of ours, as the start-up texts make them in a scratch database.
std::map<std::string, Columns> own_columns() {
    SQLite::Database scratch(":memory:", SQLite::OPEN_READWRITE);
    for (auto text : SCHEMA_SCRIPTS) {
        try {
            scratch.exec(std::string(text));
        } catch (const std::exception&) {
            // the texts that bring earlier files up to date fail on a new one
        }
    }
    std::map<std::string, Columns> tables;
    for (auto table : OWN_TABLES) tables[std::string(table)] = columns_of(scratch, std::string(table));
    return tables;
}

// A table's columns under today's names.
Columns present_names(const std::string& table, Columns columns) {
    for (const auto& earlier : EARLIER_COLUMNS) {
        if (earlier.table != table || !columns.erase(std::string(earlier.column))) continue;
        if (!earlier.now.empty()) columns.insert(std::string(earlier.now));
    }
    return columns;
}

// An unmarked file is an older one of ours when every table in it is one of ours with our
// columns: a foreign file that merely uses our table names is not.
bool holds_only_our_tables(SQLite::Database& db) {
    const auto ours = own_columns();
    SQLite::Statement tables(db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%'");
    while (tables.executeStep()) {
        const std::string name = tables.getColumn(0).getString();
        const auto own = ours.find(name);
        if (own == ours.end() || present_names(name, columns_of(db, name)) != own->second) return false;
    }
    return true;
}

// Whether the file is ours, and when it cannot be read, SQLite's extended code of the failure.
struct OwnerVerdict {
    Status status;
    int failure_code = SQLITE_OK;
};

OwnerVerdict owner_verdict(const std::filesystem::path& file, Access access) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return {};
    try {
        // Read-only and without the connection settings: a foreign file stays as it is.
        const auto db = access == Access::ReadOnly
                            ? open_connection(file, Access::ReadOnly)
                            : std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READONLY, busy_wait_ms);
        const auto mark = db->execAndGet("pragma application_id").getInt64();
        if (mark == APPLICATION_ID) return {};
        if (mark == 0 && holds_only_our_tables(*db)) return {};
    } catch (const SQLite::Exception& e) {
        return {fail("数据库文件无法读取：" + file.string() + " " + e.what()), e.getExtendedErrorCode()};
    } catch (const std::exception& e) {
        return {fail("数据库文件无法读取：" + file.string() + " " + e.what()), SQLITE_ERROR};
    }
    return {fail("数据库文件不属于本程序，未作任何改动：" + file.string())};
}

// Every SQLite connection holds a lock on its file while open, so a lock of another process
// means another program (or a second client) has it open. Only before a connection of ours is
// open on the file: closing this descriptor drops the process's own locks on it.
bool open_in_another_process(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool asked = ::fcntl(fd, F_GETLK, &probe) == 0;
    ::close(fd);
    return !asked || probe.l_type != F_UNLCK;
}

// A journal beside the file may hold commits (WAL) or the undo of a half-written one (rollback
// journal): reading the file without it would show the wrong data.
bool has_journal_content(const std::filesystem::path& file) {
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code error;
        const auto size = std::filesystem::file_size(std::filesystem::path(file) += suffix, error);
        if (!error && size > 0) return true;
    }
    return false;
}

// A file that cannot be opened for writing is read as it stands only when the failure is the
// disk's (full, or writes failing) and the file alone holds all its data with nobody writing
// it: a file busy or locked by another program keeps its error.
bool may_read_as_it_stands(const std::filesystem::path& file, int failure_code) {
    const int primary = failure_code & 0xff;
    if (primary != SQLITE_IOERR && primary != SQLITE_FULL) return false;
    return !has_journal_content(file) && !open_in_another_process(file);
}

// Read as it stands, a damaged file would show wrong data without a word: it is checked whole.
Status check_whole(const std::filesystem::path& file) {
    try {
        const auto db = open_connection(file, Access::ReadOnly);
        const std::string verdict = db->execAndGet("pragma quick_check(1)").getString();
        if (verdict == "ok") return {};
        return fail("数据库文件已损坏：" + file.string() + " " + verdict);
    } catch (const std::exception& e) {
        return fail("数据库文件已损坏：" + file.string() + " " + e.what());
    }
}

Result<std::unique_ptr<DbHandle>> open_read_only(const std::filesystem::path& file, const std::string& cause) {
    if (auto owned = owner_verdict(file, Access::ReadOnly); !owned.status) return fail(std::move(owned.status).error());
    if (auto whole = check_whole(file); !whole) return fail(std::move(whole).error());
    logger()->warn("数据库文件无法写入，以只读方式打开：{}", cause);
    return std::make_unique<DbHandle>(file, Access::ReadOnly);
}

}  // namespace

Status check_schema_owner(const std::filesystem::path& file) {
    return owner_verdict(file, Access::ReadWrite).status;
}

namespace {

// Written only when missing: a start on a full disk, or beside a long save, must not fail on a
// mark that is already there. Without it the file stays ours by its columns, so a failed write
// waits for the next start.
void mark_as_ours(DbHandle& db) {
    auto mark = db.query({"pragma application_id", {}});
    const Value* value = mark && mark->size() == 1 && mark->front().size() == 1 ? &mark->front().front().second : nullptr;
    if (value && std::get_if<std::int64_t>(value) && *std::get_if<std::int64_t>(value) == APPLICATION_ID) return;
    if (auto marked = db.execute_script("pragma application_id = " + std::to_string(APPLICATION_ID)); !marked) {
        logger()->warn("标记数据库失败：{}", marked.error().message);
    }
}

}  // namespace

Result<std::vector<std::string>> run_schema_scripts(DbHandle& db) {
    if (auto owned = check_schema_owner(db.file()); !owned) return fail(std::move(owned).error());
    logger()->debug("开始自动建表");
    std::vector<std::string> ignored;
    for (auto text : SCHEMA_SCRIPTS) {
        auto done = db.execute_script(std::string(text));
        if (done) continue;
        if (is_table_creation(text)) return fail("创建表失败：" + done.error().message);
        ignored.emplace_back(text);
    }
    mark_as_ours(db);
    logger()->debug("自动建表完成");
    if (!ignored.empty()) logger()->debug("可忽略的失败脚本：{}", debug_list(ignored));
    return ignored;
}

Result<std::unique_ptr<DbHandle>> open_database(const std::filesystem::path& file) {
    auto verdict = owner_verdict(file, Access::ReadWrite);
    if (!verdict.status) {
        if (may_read_as_it_stands(file, verdict.failure_code)) return open_read_only(file, verdict.status.error().message);
        return fail(std::move(verdict.status).error());
    }
    auto handle = std::make_unique<DbHandle>(file);
    auto scripts = run_schema_scripts(*handle);
    if (!scripts) return fail(std::move(scripts).error());
    return handle;
}

// The folder goes on a line of its own: the first line stays whole however long the path is.
std::string read_only_notice(const DbHandle& db) {
    return "数据库只读打开（磁盘已满？），改动不会保存\n" + db.file().parent_path().string();
}

Status init_database(const std::optional<std::string>& data_dir) {
    if (db_pool()) return fail("数据库连接已经初始化过");
    std::string folder = ".";
    if (data_dir && !data_dir->empty()) {
        folder = *data_dir;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            logger()->error("Failed to create data directory {}: {}", folder, error.message());
        }
    }
    auto handle = open_database(std::filesystem::path(folder) / "orvane.db");
    if (!handle) return fail(std::move(handle).error());
    logger()->debug("初始化数据库连接完成");
    DbHandle* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, handle->get(), std::memory_order_acq_rel)) {
        return fail("数据库连接已经初始化过");
    }
    // Lives as long as the process: every worker may still hold it at exit.
    (void)handle->release();
    return {};
}

}  // namespace dov::db
