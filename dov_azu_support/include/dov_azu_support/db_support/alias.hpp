#pragma once
// Command aliases of each account, kept so they survive a restart; the built-in command
// processor holds the live table.
#include "dov_azu_support/db_support/table.hpp"

namespace dov::db {

struct CmdAliasEntity {
    std::optional<std::int64_t> id{};
    std::optional<std::int64_t> a_id{};
    std::optional<std::string> alias_name{};
    std::optional<std::string> alias_value{};
    std::optional<orvane::DateTime> utime{};

    bool operator==(const CmdAliasEntity&) const = default;

    // By name, ascending.
    static Sql select_by_account_sql(std::int64_t a_id);
    static orvane::Result<std::vector<CmdAliasEntity>> select_by_account(Executor& executor,
                                                                         std::int64_t a_id);
    static Sql delete_by_account_sql(std::int64_t a_id);
    static orvane::Result<ExecResult> delete_by_account(Executor& executor, std::int64_t a_id);
    static Sql delete_one_sql(std::int64_t a_id, std::string_view name);
    static orvane::Result<ExecResult> delete_one(Executor& executor, std::int64_t a_id,
                                                 std::string_view name);
};

template <>
struct Record<CmdAliasEntity> {
    using T = CmdAliasEntity;
    static constexpr std::string_view name = "CmdAliasEntity";
    static constexpr std::string_view table = "cmd_alias";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::string>{"alias_name", &T::alias_name},
        Field<T, std::string>{"alias_value", &T::alias_value},
        Field<T, orvane::DateTime>{"utime", &T::utime},
    };
};

// "YYYY-MM-DDThh:mm:ss.ffffff+hh:mm": always six fraction digits and a numeric offset.
std::string alias_time_text(const orvane::DateTime& time);

// Stores the definition, replacing an earlier one of the same name for the account. Meant to be
// started without waiting: a failure is also logged.
orvane::Status save_alias(std::string_view alias_name, std::string_view alias_value,
                          std::int64_t a_id, DbHandle* db = db_pool());

// Deletes the account's alias of that name; a name not stored is no error. A failure is logged.
orvane::Status delete_alias_task(std::string_view alias_name, std::int64_t a_id,
                                 DbHandle* db = db_pool());

// The account's aliases by name, for the terminal tab that connects it.
orvane::Result<std::vector<CmdAliasEntity>> account_aliases(std::int64_t a_id,
                                                            DbHandle* db = db_pool());

}  // namespace dov::db
