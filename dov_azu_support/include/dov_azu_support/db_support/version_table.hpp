#pragma once
// The tables whose rows belong to one configuration version: a row's version is the pair of its
// account id and its ctime text, which every row of the version shares.
#include "dov_azu_support/db_support/table.hpp"

#include <span>

namespace dov::db {

// Specialised per table: what follows the table name in the select of one version.
template <class T>
struct VersionOrder;

template <class T>
struct VersionTable : Table<T> {
    static Sql select_by_version_sql(std::int64_t a_id, const orvane::DateTime& ctime) {
        return {"select * from " + std::string(Table<T>::table_name) + std::string(VersionOrder<T>::tail),
                {a_id, orvane::format_date_time(ctime)}};
    }

    static orvane::Result<std::vector<T>> select_by_version(Executor& executor, std::int64_t a_id,
                                                            const orvane::DateTime& ctime) {
        return select<T>(executor, select_by_version_sql(a_id, ctime));
    }

    // Every ctime is a bound value of its own.
    static Sql delete_by_versions_sql(std::int64_t a_id, std::span<const orvane::DateTime> ctimes) {
        Sql sql{"delete from " + std::string(Table<T>::table_name) + " where a_id = ? and ctime in (", {a_id}};
        for (const auto& ctime : ctimes) {
            sql.text += sql.params.size() == 1 ? "?" : ",?";
            sql.params.emplace_back(orvane::format_date_time(ctime));
        }
        sql.text += ")";
        return sql;
    }

    static orvane::Result<ExecResult> delete_by_versions(Executor& executor, std::int64_t a_id,
                                                         std::span<const orvane::DateTime> ctimes) {
        if (ctimes.empty()) return orvane::fail("delete can not delete an empty list of versions!");
        return executor.execute(delete_by_versions_sql(a_id, ctimes));
    }
};

// Gives an absent field its default; a present one keeps its value.
template <class V>
void fill_absent(std::optional<V>& field, V value) {
    if (!field) field = std::move(value);
}

// Runs `read` inside one transaction, so all its statements see the same state of the file: a
// version deleted meanwhile is read whole or not at all.
template <class Read>
auto read_in_one_transaction(DbHandle* db, std::string_view unset_text, Read&& read)
    -> decltype(read(std::declval<Executor&>())) {
    if (!db) return orvane::fail(std::string(unset_text));
    auto tx = db->begin_read();
    if (!tx) return orvane::fail(std::move(tx).error());
    return read(*tx);
}

}  // namespace dov::db
