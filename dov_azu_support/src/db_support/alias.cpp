#include "dov_azu_support/db_support/alias.hpp"

#include "platform/log.hpp"
#include "platform/record_id.hpp"

#include <cstdio>

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;
using orvane::Status;

constexpr std::string_view upsert_text =
    "insert into cmd_alias (id, a_id, alias_name, alias_value, utime) values (?, ?, ?, ?, ?)\n"
    "                on conflict (a_id, alias_name) do update set alias_value = ?, utime = ?";

Status logged(Status status, std::string_view prefix) {
    if (!status) orvane::log::get("dov_azu_support")->error("{}{}", prefix, status.error().message);
    return status;
}

Status upsert(std::string_view alias_name, std::string_view alias_value, std::int64_t a_id,
              DbHandle* db) {
    if (!db) return fail("新增或更新别名时异常!");
    // A name the account already has keeps its row and id.
    auto id = orvane::next_id();
    auto time = alias_time_text(orvane::now_local());
    std::string name(alias_name), value(alias_value);
    auto done = db->execute({std::string(upsert_text), {id, a_id, name, value, time, value, time}});
    if (!done) return fail(std::move(done).error());
    return {};
}

Status remove(std::string_view alias_name, std::int64_t a_id, DbHandle* db) {
    if (!db) return fail("删除别名时异常!");
    auto done = CmdAliasEntity::delete_one(*db, a_id, alias_name);
    if (!done) return fail(std::move(done).error());
    return {};
}

}  // namespace

Sql CmdAliasEntity::select_by_account_sql(std::int64_t a_id) {
    return {"select * from " + std::string(Record<CmdAliasEntity>::table) +
                " where a_id = ? order by alias_name asc",
            {a_id}};
}

Result<std::vector<CmdAliasEntity>> CmdAliasEntity::select_by_account(Executor& executor,
                                                                      std::int64_t a_id) {
    return select<CmdAliasEntity>(executor, select_by_account_sql(a_id));
}

Sql CmdAliasEntity::delete_by_account_sql(std::int64_t a_id) {
    return {"delete from " + std::string(Record<CmdAliasEntity>::table) + " where a_id = ?", {a_id}};
}

Result<ExecResult> CmdAliasEntity::delete_by_account(Executor& executor, std::int64_t a_id) {
    return executor.execute(delete_by_account_sql(a_id));
}

Sql CmdAliasEntity::delete_one_sql(std::int64_t a_id, std::string_view name) {
    return {"delete from " + std::string(Record<CmdAliasEntity>::table) +
                " where a_id = ? and alias_name = ?",
            {a_id, std::string(name)}};
}

Result<ExecResult> CmdAliasEntity::delete_one(Executor& executor, std::int64_t a_id,
                                              std::string_view name) {
    return executor.execute(delete_one_sql(a_id, name));
}

std::string alias_time_text(const orvane::DateTime& time) {
    using namespace std::chrono;
    year_month_day date{time.date};
    auto of_day = hh_mm_ss<nanoseconds>(time.time_of_day);
    auto offset = time.offset.count();
    auto magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06lld%c%02lld:%02lld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(of_day.hours().count()),
                  static_cast<int>(of_day.minutes().count()),
                  static_cast<int>(of_day.seconds().count()),
                  static_cast<long long>(duration_cast<microseconds>(of_day.subseconds()).count()),
                  offset < 0 ? '-' : '+', static_cast<long long>(magnitude / 3600),
                  static_cast<long long>(magnitude % 3600 / 60));
    return text;
}

Status save_alias(std::string_view alias_name, std::string_view alias_value, std::int64_t a_id,
                  DbHandle* db) {
    return logged(upsert(alias_name, alias_value, a_id, db), "保存别名时出错");
}

Status delete_alias_task(std::string_view alias_name, std::int64_t a_id, DbHandle* db) {
    return logged(remove(alias_name, a_id, db), "删除别名时出错");
}

Result<std::vector<CmdAliasEntity>> account_aliases(std::int64_t a_id, DbHandle* db) {
    if (!db) return fail("查询所有别名时异常!");
    return CmdAliasEntity::select_by_account(*db, a_id);
}

}  // namespace dov::db
