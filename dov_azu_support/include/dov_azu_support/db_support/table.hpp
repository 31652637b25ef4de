#pragma once
// The accessors every stored record type has: each renders one statement with "?" placeholders
// and its bound values, runs it on an executor and converts what comes back. Only table and
// column names of the record's own description are written into statement texts.
#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/db_support/record.hpp"

#include <span>

namespace dov::db {

// Runs a query and decodes every row; the first row that fails fails the whole read.
template <class T>
orvane::Result<std::vector<T>> select(Executor& executor, const Sql& sql) {
    auto rows = executor.query(sql);
    if (!rows) return orvane::fail(std::move(rows).error());
    std::vector<T> records;
    records.reserve(rows->size());
    for (const auto& row : *rows) {
        auto record = from_row<T>(row);
        if (!record) return orvane::fail(std::move(record).error());
        records.push_back(std::move(*record));
    }
    return records;
}

// " limit ?,?" for page `page_no` (from 1; 0 reads as 1) of `page_size` rows.
Sql limit_sql(std::uint64_t page_no, std::uint64_t page_size);

template <class T>
struct Table {
    static constexpr std::string_view table_name = Record<T>::table;

    static Sql select_all_sql() { return {"select * from " + std::string(table_name) + " ", {}}; }

    static orvane::Result<std::vector<T>> select_all(Executor& executor) {
        return select<T>(executor, select_all_sql());
    }

    static Sql select_by_column_sql(std::string_view column, Value value) {
        return {"select * from " + std::string(table_name) + "  where " + std::string(column) + " = ?",
                {std::move(value)}};
    }

    static orvane::Result<std::vector<T>> select_by_column(Executor& executor,
                                                           std::string_view column, Value value) {
        if (!has_field<T>(column)) return unknown_column(column);
        return select<T>(executor, select_by_column_sql(column, std::move(value)));
    }

    static Sql delete_by_column_sql(std::string_view column, Value value) {
        return {"delete from " + std::string(table_name) + " where " + std::string(column) + " = ?",
                {std::move(value)}};
    }

    static orvane::Result<ExecResult> delete_by_column(Executor& executor, std::string_view column,
                                                       Value value) {
        if (!has_field<T>(column)) return unknown_column(column);
        return executor.execute(delete_by_column_sql(column, std::move(value)));
    }

    // Sets every field but `column` (absent ones left out when `skip_null`), in the row whose
    // `column` equals `column_value`.
    static Sql update_by_column_sql(const FieldValues& values, std::string_view column,
                                    Value column_value, bool skip_null = true) {
        Sql sql{"update " + std::string(table_name) + " set ", {}};
        for (const auto& [field, value] : values) {
            if (field == column || (skip_null && std::holds_alternative<Null>(value))) continue;
            sql.text += std::string(field) + "=?,";
            sql.params.push_back(value);
        }
        if (sql.text.ends_with(',')) sql.text.pop_back();
        sql.text += " where " + std::string(column) + " = ?";
        sql.params.push_back(std::move(column_value));
        return sql;
    }

    // Matches the row by the record's own value of `column`.
    static orvane::Result<ExecResult> update_by_column(Executor& executor, const T& record,
                                                       std::string_view column) {
        if (!has_field<T>(column)) return unknown_column(column);
        auto values = to_value(record);
        Value key;
        for (const auto& [field, value] : values) {
            if (field == column) key = value;
        }
        return executor.execute(update_by_column_sql(values, column, std::move(key)));
    }

    // Columns from the present fields; every record must have the same fields present.
    static Sql insert_batch_sql(std::span<const T> records) {
        Sql sql{"insert into " + std::string(table_name) + " ", {}};
        for (std::size_t i = 0; i < records.size(); ++i) {
            auto values = to_value(records[i]);
            if (i == 0) {
                std::string columns;
                for (const auto& [field, value] : values) {
                    if (std::holds_alternative<Null>(value)) continue;
                    if (!columns.empty()) columns += ',';
                    columns += field;
                }
                sql.text += "(" + columns + ") VALUES ";
            } else {
                sql.text += ',';
            }
            std::string marks;
            for (auto& [field, value] : values) {
                if (std::holds_alternative<Null>(value)) continue;
                if (!marks.empty()) marks += ',';
                marks += '?';
                sql.params.push_back(std::move(value));
            }
            sql.text += "(" + marks + ")";
        }
        return sql;
    }

    // One statement per slice of `batch_size` records, in order; the rows affected add up.
    static orvane::Result<ExecResult> insert_batch(Executor& executor, std::span<const T> records,
                                                   std::uint64_t batch_size) {
        if (records.empty()) return orvane::fail("insert can not insert empty array tables!");
        if (batch_size == 0) return ExecResult{};
        if (!same_fields_present(records)) {
            return orvane::fail("insert can not insert records with different fields present");
        }
        ExecResult total;
        for (std::size_t at = 0; at < records.size(); at += batch_size) {
            auto slice = records.subspan(at, std::min<std::size_t>(batch_size, records.size() - at));
            auto done = executor.execute(insert_batch_sql(slice));
            if (!done) return orvane::fail(std::move(done).error());
            total.rows_affected += done->rows_affected;
            total.last_insert_id = done->last_insert_id;
        }
        return total;
    }

private:
    static orvane::Unexpected<orvane::GeneralError> unknown_column(std::string_view column) {
        return orvane::fail("no column " + std::string(column) + " in " + std::string(table_name));
    }

    static std::vector<bool> present(const T& record) {
        std::vector<bool> mask;
        for (const auto& [field, value] : to_value(record)) {
            mask.push_back(!std::holds_alternative<Null>(value));
        }
        return mask;
    }

    static bool same_fields_present(std::span<const T> records) {
        auto first = present(records.front());
        for (const auto& record : records.subspan(1)) {
            if (present(record) != first) return false;
        }
        return true;
    }
};

}  // namespace dov::db
