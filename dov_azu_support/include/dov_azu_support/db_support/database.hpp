#pragma once
// The one database of the client: a pool of SQLite connections on "orvane.db", the statements
// that run on it, and the process-wide handle every storage operation takes.
#include "platform/result.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
}

namespace dov::db {

struct Null {
    bool operator==(const Null&) const = default;
};

// Bytes read from a column that holds a blob.
struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};

// A bound parameter or a column value.
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// One result row: the columns by name, in result order.
using Row = std::vector<std::pair<std::string, Value>>;

// A statement with "?" placeholders and the values bound to them, in placeholder order.
struct Sql {
    std::string text;
    std::vector<Value> params;

    Sql& operator+=(const Sql& tail);
};

struct ExecResult {
    std::uint64_t rows_affected = 0;
    std::int64_t last_insert_id = 0;
};

// Where statements run: the pool itself (one pooled connection per statement) or a transaction.
class Executor {
public:
    virtual ~Executor() = default;
    virtual orvane::Result<ExecResult> execute(const Sql& sql) = 0;
    virtual orvane::Result<std::vector<Row>> query(const Sql& sql) = 0;
};

class Transaction;

// How a pool opens its file. Read-only reads the file as it stands, without locks or a WAL
// beside it: every write is refused with an error.
enum class Access { ReadWrite, ReadOnly };

// A pool of connections on one SQLite file. Connections open on first need with WAL, foreign
// keys, synchronous FULL and a 5 s busy wait; idle ones are kept for the next statement.
// Thread-safe.
class DbHandle final : public Executor {
public:
    explicit DbHandle(std::filesystem::path file, Access access = Access::ReadWrite);
    ~DbHandle() override;
    DbHandle(const DbHandle&) = delete;
    DbHandle& operator=(const DbHandle&) = delete;

    orvane::Result<ExecResult> execute(const Sql& sql) override;
    orvane::Result<std::vector<Row>> query(const Sql& sql) override;
    // A text of one or more statements without parameters.
    orvane::Result<ExecResult> execute_script(const std::string& text);
    // A write transaction on one connection of the pool.
    orvane::Result<Transaction> begin();
    // A read transaction: one snapshot for all its statements, no write lock.
    orvane::Result<Transaction> begin_read();

    const std::filesystem::path& file() const { return file_; }
    bool read_only() const { return access_ == Access::ReadOnly; }

private:
    friend class Transaction;
    using Connection = std::unique_ptr<SQLite::Database>;

    orvane::Result<Connection> acquire();
    void release(Connection connection);
    // Runs `run` on a pooled connection and gives the connection back.
    template <class Run>
    auto with_connection(Run&& run) -> decltype(run(std::declval<SQLite::Database&>()));

    std::filesystem::path file_;
    Access access_;
    std::mutex mutex_;
    std::vector<Connection> idle_;
};

// Statements on one connection between BEGIN and COMMIT or ROLLBACK. One that is dropped while
// still open is rolled back.
class Transaction final : public Executor {
public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() override;

    orvane::Result<ExecResult> execute(const Sql& sql) override;
    orvane::Result<std::vector<Row>> query(const Sql& sql) override;
    orvane::Status commit();
    orvane::Status rollback();

private:
    friend class DbHandle;
    Transaction(DbHandle& pool, DbHandle::Connection connection);

    DbHandle* pool_;
    DbHandle::Connection connection_;
    bool open_ = true;
};

// The process-wide handle; nullptr until init_database sets it. Set once, never replaced.
DbHandle* db_pool();

// Creates the data folder, opens "orvane.db" in it (in the working folder when none is given),
// sets db_pool and brings the schema up to date. A file of ours that cannot be opened for
// writing (a full disk) is opened read-only when reading it as it stands loses nothing.
orvane::Status init_database(const std::optional<std::string>& data_dir);

// Opens `file` as init_database does, for a pool of the caller's own.
orvane::Result<std::unique_ptr<DbHandle>> open_database(const std::filesystem::path& file);

// What the player is told when the database was opened read-only.
std::string read_only_notice(const DbHandle& db);

// The start-up texts, run in order on every start. ALTER texts that fail are expected.
extern const std::array<std::string_view, 14> SCHEMA_SCRIPTS;

// The mark in the file header of every database this program made or brought up to date.
inline constexpr std::int64_t APPLICATION_ID = 0x4F52564E;  // "ORVN"
// The tables of this program: an unmarked file holding only these, each with its columns
// (under today's or an earlier release's names), is an older file of ours.
inline constexpr std::string_view OWN_TABLES[] = {
    "account_info", "config_version", "trigger_expression", "trigger_info", "trigger_set",
    "timer_info", "timer_group_info", "account_font_config", "global_var", "cmd_alias"};

// A "file:" URI of the absolute path that reads the file as it stands: no locks, no WAL, no
// shared-memory file beside it, so nothing is written. Inline, for the restore tool links none
// of the client's libraries.
inline std::string immutable_uri(const std::filesystem::path& file) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    std::string uri = "file:";
    for (const unsigned char c : (error ? file : absolute).string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "?immutable=1";
}

// Whether the file (when there is one) is this program's; read without changing it.
orvane::Status check_schema_owner(const std::filesystem::path& file);

// Refuses a file that is not this program's, untouched. Otherwise runs SCHEMA_SCRIPTS and marks
// the file when it is not marked yet (a mark that cannot be written is logged, not an error); a
// failing table creation stops it with an error, other failures are returned as the list of
// texts that failed.
orvane::Result<std::vector<std::string>> run_schema_scripts(DbHandle& db);

}  // namespace dov::db
