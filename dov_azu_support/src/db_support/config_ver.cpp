#include "dov_azu_support/db_support/config_ver.hpp"

#include "dov_azu_support/db_support/account.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;
using orvane::Status;

constexpr std::string_view config_version_table = Record<ConfigVersionEntity>::table;

// At most this many rows per insert. With the widest record that is 1800 bound values, far
// below SQLite's limit on variables, however large a version grows.
constexpr std::size_t rows_per_insert = 100;
static_assert(rows_per_insert * field_count<TriggerExpressionEntity>() < 32766);

std::string unreadable_version_text(std::int64_t version_id) {
    return "读取目标版本信息 " + std::to_string(version_id) + " 时异常!";
}

Result<std::optional<ConfigVersionEntity>> find_config_version(Executor& executor,
                                                               std::int64_t version_id) {
    auto found = select<ConfigVersionEntity>(executor, config_version_by_id_sql(version_id));
    if (!found) return fail(std::move(found).error());
    if (found->empty()) return std::optional<ConfigVersionEntity>();
    return std::optional(std::move(found->front()));
}

Result<VersionPackage> read_version_package(Executor& executor, std::int64_t a_id,
                                            const orvane::DateTime& ctime) {
    auto timers = load_version_timers(executor, a_id, ctime);
    if (!timers) return fail(std::move(timers).error());
    auto triggers = load_version_triggers(executor, a_id, ctime);
    if (!triggers) return fail(std::move(triggers).error());
    return VersionPackage{std::move(*timers), std::move(*triggers)};
}

// The account's versions oldest first: their number when `do_count`, else the rows.
Sql select_page_sql(std::int64_t a_id, bool do_count) {
    const std::string columns = do_count ? "count(1) as count" : "*";
    return {"select " + columns + " from " + std::string(config_version_table) + " where a_id = ? order by ctime asc",
            {a_id}};
}

// Fresh ids in tree order and the version's ctime on every record.
void stamp_version(std::vector<TimerGroupItem>& groups, std::vector<TriggerSetItem>& sets,
                   const orvane::DateTime& ctime) {
    auto stamp = [&](auto& record) {
        record.id = orvane::next_id();
        record.ctime = ctime;
    };
    for (auto& item : groups) {
        if (item.group) stamp(*item.group);
        for (auto& timer : item.timers) stamp(timer);
    }
    for (auto& set : sets) {
        if (set.set) stamp(*set.set);
        for (auto& trigger : set.triggers) {
            if (trigger.info) stamp(*trigger.info);
            for (auto& e : trigger.expressions) stamp(e);
        }
    }
}

void fill_write_defaults(VersionRows& rows) {
    for (auto& timer : rows.timers) {
        fill_absent<std::uint64_t>(timer.duration, 0);
        fill_absent<std::uint64_t>(timer.delay, 1000);
        // Written as the interval an absent one stands for: 0 would fire every millisecond.
        fill_absent<std::uint64_t>(timer.interval, 60000);
        fill_absent<std::uint64_t>(timer.max_times, 0);
    }
    for (auto& trigger : rows.triggers) {
        fill_absent<std::string>(trigger.action, "");
        fill_absent<std::string>(trigger.fail_action, "");
        fill_absent<std::string>(trigger.integration_sample, "");
    }
    for (auto& e : rows.expressions) {
        fill_absent<std::string>(e.expr, "");
        fill_absent<std::string>(e.test_sample, "");
        for (auto* code : {&e.effects, &e.color, &e.bg_color, &e.size, &e.strong, &e.blink, &e.underline}) {
            fill_absent<std::uint8_t>(*code, 0);
        }
    }
}

template <class T>
std::vector<bool> present_fields(const T& record) {
    std::vector<bool> present;
    for (const auto& [name, value] : to_value(record)) {
        present.push_back(!std::holds_alternative<Null>(value));
    }
    return present;
}

// One insert per run of rows that have the same fields present, each run at most
// rows_per_insert long: rows that differ only in an optional text still save together.
template <class T>
Status insert_rows(Executor& executor, std::span<const T> rows) {
    std::size_t start = 0;
    while (start < rows.size()) {
        auto present = present_fields(rows[start]);
        auto end = start + 1;
        while (end < rows.size() && end - start < rows_per_insert && present_fields(rows[end]) == present) {
            ++end;
        }
        auto done = Table<T>::insert_batch(executor, rows.subspan(start, end - start), end - start);
        if (!done) return fail(std::move(done).error());
        start = end;
    }
    return {};
}

Status write_version(Executor& executor, const ConfigVersionEntity& version,
                     const AccountInfoEntity& account, const VersionRows& rows) {
    if (auto done = Table<ConfigVersionEntity>::insert_batch(executor, std::span(&version, 1), 1); !done) {
        return fail(std::move(done).error());
    }
    if (auto done = Table<AccountInfoEntity>::update_by_column(executor, account, "id"); !done) {
        return fail(std::move(done).error());
    }
    if (auto done = insert_rows<TimerGroupInfoEntity>(executor, rows.timer_groups); !done) return done;
    if (auto done = insert_rows<TimerInfoEntity>(executor, rows.timers); !done) return done;
    if (auto done = insert_rows<TriggerSetEntity>(executor, rows.trigger_sets); !done) return done;
    if (auto done = insert_rows<TriggerInfoEntity>(executor, rows.triggers); !done) return done;
    return insert_rows<TriggerExpressionEntity>(executor, rows.expressions);
}

// Ends the transaction: COMMIT after success, otherwise ROLLBACK and the first error (or the
// ROLLBACK's own error when that fails too).
Status finish(Transaction& tx, Status outcome) {
    if (outcome) return tx.commit();
    if (auto undone = tx.rollback(); !undone) return undone;
    return outcome;
}

struct DeleteStep {
    Result<ExecResult> (*run)(Executor&, std::int64_t, std::span<const orvane::DateTime>);
    std::string_view failure_ending;
};

constexpr DeleteStep delete_steps[] = {
    {&VersionTable<TimerInfoEntity>::delete_by_versions, " 的定时器时出错！"},
    {&VersionTable<TimerGroupInfoEntity>::delete_by_versions, " 的定时器组时出错！"},
    {&VersionTable<TriggerExpressionEntity>::delete_by_versions, " 的触发器表达式时出错！"},
    {&VersionTable<TriggerInfoEntity>::delete_by_versions, " 的触发器时出错！"},
    {&VersionTable<TriggerSetEntity>::delete_by_versions, " 的触发器集合包时出错！"},
    {&VersionTable<ConfigVersionEntity>::delete_by_versions, " 的版本记录时出错！"},
};

Status delete_version_rows(Executor& executor, std::int64_t a_id,
                           std::span<const orvane::DateTime> ctimes) {
    for (const auto& step : delete_steps) {
        if (auto done = step.run(executor, a_id, ctimes); !done) {
            orvane::log::get("dov_azu_support::db_support::config_ver")
                ->error("删除账号 {}{}", a_id, step.failure_ending);
            return fail(std::move(done).error());
        }
    }
    return {};
}

// The account's current version as stored; the empty package when it has none.
Result<VersionPackage> read_current_version(Executor& executor, std::int64_t a_id) {
    auto owner = select<AccountInfoEntity>(executor, {"select config_version from account_info where id = ?", {a_id}});
    if (!owner) return fail(std::move(owner).error());
    if (owner->empty() || !owner->front().config_version) return VersionPackage{};
    auto version = find_config_version(executor, *owner->front().config_version);
    if (!version) return fail(std::move(version).error());
    if (!*version || !(*version)->ctime) return VersionPackage{};
    return read_version_package(executor, a_id, *(*version)->ctime);
}

// Writes what `compose` gives as the account's new current version. `compose` runs inside the
// write transaction, so whatever it reads from storage is still current when the version lands.
template <class Compose>
Result<std::int64_t> save_in_write_transaction(DbHandle* db, std::int64_t a_id, Compose compose) {
    constexpr std::string_view unavailable = "读取指定版本信息时异常!";
    if (!db) return fail(std::string(unavailable));
    auto tx = db->begin();
    if (!tx) return fail(std::string(unavailable));
    auto package = compose(*tx);
    if (!package) return fail(std::move(package).error());
    auto version = new_config_version(a_id);
    AccountInfoEntity account;
    account.id = a_id;
    account.utime = version.ctime;
    account.config_version = version.id;
    stamp_version(package->timer_groups, package->trigger_sets, *version.ctime);
    auto rows = build_version_package(std::move(package->timer_groups), std::move(package->trigger_sets));
    fill_write_defaults(rows);
    if (auto done = finish(*tx, write_version(*tx, version, account, rows)); !done) {
        return fail(std::move(done).error());
    }
    return *version.id;
}

}  // namespace

Sql config_version_by_id_sql(std::int64_t id) {
    return {"select * from " + std::string(config_version_table) +
                " where id = ? order by ctime desc limit 1",
            {id}};
}

Sql config_versions_of_account_sql(std::int64_t a_id) {
    return {"select * from " + std::string(config_version_table) + " where a_id = ? order by ctime desc",
            {a_id}};
}

Sql config_version_count_sql(std::int64_t a_id) { return select_page_sql(a_id, true); }

Sql config_version_page_sql(std::int64_t a_id, std::uint64_t page_no, std::uint64_t page_size) {
    auto sql = select_page_sql(a_id, false);
    sql += limit_sql(page_no, page_size);
    return sql;
}

ConfigVersionEntity new_config_version(std::int64_t a_id) {
    return {orvane::next_id(), a_id, std::nullopt, orvane::now_local()};
}

Result<std::vector<ConfigVersionEntity>> list_versions(std::int64_t a_id, DbHandle* db) {
    if (!db) return fail("读取所有版本信息时异常!");
    return select<ConfigVersionEntity>(*db, config_versions_of_account_sql(a_id));
}

Result<VersionPage> config_version_page(std::int64_t a_id, std::uint64_t page_no,
                                        std::uint64_t page_size, DbHandle* db) {
    if (!db) return fail("读取分页版本信息时异常!");
    auto counted = db->query(config_version_count_sql(a_id));
    if (!counted) return fail(std::move(counted).error());
    VersionPage page;
    if (!counted->empty()) {
        for (const auto& [column, value] : counted->front()) {
            if (column != "count") continue;
            if (auto total = Codec<std::uint64_t>::from_value(value)) page.total = *total;
        }
    }
    auto records = select<ConfigVersionEntity>(*db, config_version_page_sql(a_id, page_no, page_size));
    if (!records) return fail(std::move(records).error());
    page.records = std::move(*records);
    page.page_no = page_no == 0 ? 1 : page_no;
    page.page_size = page_size == 0 ? 10 : page_size;
    return page;
}

Result<std::optional<ConfigVersionEntity>> get_config_version(std::int64_t version_id, DbHandle* db) {
    if (!db) return fail(unreadable_version_text(version_id));
    return find_config_version(*db, version_id);
}

Result<VersionPackage> load_version_package(std::int64_t a_id, const orvane::DateTime& ctime,
                                            DbHandle* db) {
    return read_in_one_transaction(db, "读取定时器时异常!", [&](Executor& executor) {
        return read_version_package(executor, a_id, ctime);
    });
}

Result<VersionPackage> load_default_version(std::int64_t a_id, std::int64_t version_id, DbHandle* db) {
    return read_in_one_transaction(
        db, unreadable_version_text(version_id), [&](Executor& executor) -> Result<VersionPackage> {
            auto version = find_config_version(executor, version_id);
            if (!version) return fail(std::move(version).error());
            if (!*version) return VersionPackage{};
            if (!(*version)->ctime) return fail("读取账号的默认版本信息时异常!");
            return read_version_package(executor, a_id, *(*version)->ctime);
        });
}

VersionRows build_version_package(std::vector<TimerGroupItem> timer_groups,
                                  std::vector<TriggerSetItem> trigger_sets) {
    auto id_of = [](auto& record) {
        if (!record.id) record.id = orvane::next_id();
        return record.id;
    };
    VersionRows rows;
    for (auto& item : timer_groups) {
        if (!item.group) continue;
        auto group_id = id_of(*item.group);
        rows.timer_groups.push_back(std::move(*item.group));
        for (auto& timer : item.timers) {
            timer.g_id = group_id;
            rows.timers.push_back(std::move(timer));
        }
    }
    for (auto& item : trigger_sets) {
        if (!item.set) continue;
        auto set_id = id_of(*item.set);
        rows.trigger_sets.push_back(std::move(*item.set));
        for (auto& trigger : item.triggers) {
            if (!trigger.info) continue;
            trigger.info->s_id = set_id;
            auto trigger_id = id_of(*trigger.info);
            rows.triggers.push_back(std::move(*trigger.info));
            for (auto& e : trigger.expressions) {
                e.trg_id = trigger_id;
                rows.expressions.push_back(std::move(e));
            }
        }
    }
    return rows;
}

Result<std::int64_t> save_version_package(std::vector<TimerGroupItem> timer_groups,
                                          std::vector<TriggerSetItem> trigger_sets,
                                          std::int64_t a_id, DbHandle* db) {
    return save_in_write_transaction(db, a_id, [&](Executor&) -> Result<VersionPackage> {
        return VersionPackage{std::move(timer_groups), std::move(trigger_sets)};
    });
}

Result<std::int64_t> save_version_timers(std::vector<TimerGroupItem> timer_groups, std::int64_t a_id,
                                         DbHandle* db) {
    return save_in_write_transaction(db, a_id, [&](Executor& executor) -> Result<VersionPackage> {
        auto current = read_current_version(executor, a_id);
        if (!current) return fail(std::move(current).error());
        current->timer_groups = std::move(timer_groups);
        return current;
    });
}

Result<std::int64_t> save_version_triggers(std::vector<TriggerSetItem> trigger_sets, std::int64_t a_id,
                                           DbHandle* db) {
    return save_in_write_transaction(db, a_id, [&](Executor& executor) -> Result<VersionPackage> {
        auto current = read_current_version(executor, a_id);
        if (!current) return fail(std::move(current).error());
        current->trigger_sets = std::move(trigger_sets);
        return current;
    });
}

orvane::Status delete_versions(std::int64_t a_id, std::span<const orvane::DateTime> ctimes,
                               DbHandle* db) {
    constexpr std::string_view unavailable = "删除分页版本信息时异常!";
    if (!db) return fail(std::string(unavailable));
    auto tx = db->begin();
    if (!tx) return fail(std::string(unavailable));
    return finish(*tx, delete_version_rows(*tx, a_id, ctimes));
}

orvane::Status delete_orphan_rows(DbHandle* db) {
    struct Statement {
        const char* text;
        const char* failure;
    };
    static constexpr Statement statements[] = {
        {"delete from timer_info where not exists (select a_id from account_info ai where ai.id = timer_info.a_id)",
         "删除无主定时器时出错："},
        {"delete from timer_group_info where not exists (select a_id from account_info ai where ai.id = "
         "timer_group_info.a_id)",
         "删除无主定时器组时出错："},
        {"delete from trigger_expression where not exists (select a_id from account_info ai where ai.id = "
         "trigger_expression.a_id)",
         "删除无主触发器表达式时出错："},
        {"delete from trigger_info where not exists (select a_id from account_info ai where ai.id = "
         "trigger_info.a_id)",
         "删除无主触发器时出错："},
        {"delete from trigger_set where not exists (select a_id from account_info ai where ai.id = trigger_set.a_id)",
         "删除无主触发器集合包时出错："},
        {"delete from config_version where not exists (select a_id from account_info ai where ai.id = "
         "config_version.a_id)",
         "删除无主配置版本时出错："},
        {"delete from account_font_config where not exists (select ai.id from account_info ai where ai.id = "
         "account_font_config.id)",
         "删除无主字体配置时出错："},
    };
    if (!db) return fail("删除无主数据时异常!");
    for (const Statement& statement : statements) {
        if (auto done = db->execute(Sql{statement.text, {}}); !done) {
            orvane::log::get("dov_azu_support::db_support::config_ver")
                ->error("{}{}", statement.failure, done.error().message);
        }
    }
    return {};
}

nlohmann::ordered_json config_version_to_json(std::span<const ConfigVersionEntity> records) {
    auto json = nlohmann::ordered_json::array();
    for (const auto& record : records) json.push_back(to_json(record));
    return json;
}

Result<std::vector<ConfigVersionEntity>> config_versions_from_json(const nlohmann::json& json) {
    if (!json.is_array()) {
        return fail("invalid type: " + detail::describe(json) + ", expected a sequence");
    }
    std::vector<ConfigVersionEntity> records;
    for (const auto& element : json) {
        auto record = from_json<ConfigVersionEntity>(element);
        if (!record) return fail(std::move(record).error());
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace dov::db
