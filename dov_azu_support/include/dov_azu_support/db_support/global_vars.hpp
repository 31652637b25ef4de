#pragma once
// Global variables every Lua machine sees. A value is always held as text; its type says how
// the script engine reads it.
#include "dov_azu_support/db_support/table.hpp"

namespace dov::db {

enum class VarType : std::uint8_t { String, Integer, Number, Boolean, Table, Function, Nil, Keyword };

// The stored and JSON name ("String", ...).
std::string_view var_type_name(VarType type);
// Exactly one of the eight stored names; anything else is an error listing them.
orvane::Result<VarType> var_type_from_name(std::string_view name);

template <>
struct Codec<VarType> {
    static Value to_value(VarType v) { return std::string(var_type_name(v)); }
    static nlohmann::ordered_json to_json(VarType v) { return var_type_name(v); }
    // A stored name, or (as the export's enum form) an object with one entry keyed by it.
    static orvane::Result<VarType> from_value(const Value& value);
    static orvane::Result<VarType> from_json(const nlohmann::json& json);
};

struct GlobalVar {
    std::optional<std::int64_t> id{};
    std::optional<VarType> var_type{};
    std::optional<std::string> var_name{};
    std::optional<std::string> var_value{};
    std::optional<orvane::DateTime> ctime{};
    std::optional<orvane::DateTime> utime{};

    bool operator==(const GlobalVar&) const = default;
};

template <>
struct Record<GlobalVar> {
    using T = GlobalVar;
    static constexpr std::string_view name = "GlobalVar";
    static constexpr std::string_view table = "global_var";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, VarType>{"var_type", &T::var_type},
        Field<T, std::string>{"var_name", &T::var_name},
        Field<T, std::string>{"var_value", &T::var_value},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
        Field<T, orvane::DateTime>{"utime", &T::utime},
    };
};

// A fresh id, an empty value when none is given, and no times until it is first saved.
GlobalVar new_global_var(VarType type, std::string name, std::optional<std::string> value = {});

// For error texts: every field by name, absent ones marked; the value only by its size, as
// values may hold secrets.
std::string debug_text(const GlobalVar& var);

inline FieldValues global_var_to_value(const GlobalVar& var) { return to_value(var); }
inline orvane::Result<GlobalVar> decode_global_var(const Row& row) {
    return from_row<GlobalVar>(row);
}
inline nlohmann::ordered_json global_var_to_json(const GlobalVar& var) { return to_json(var); }
inline orvane::Result<GlobalVar> global_var_from_json(const nlohmann::json& json) {
    return from_json<GlobalVar>(json);
}

// Editor list labels: a prefix such as "(User_int) " before the variable's name.
std::string_view var_type_short_name(VarType type);
std::optional<VarType> parse_var_type_short(std::string_view text);
std::string new_var_marker();
std::string user_var_label(VarType type);
std::string app_var_label(VarType type);
std::string inner_var_label(VarType type);

enum class VarLabelKind : std::uint8_t { User, App, Inner, New, Other };

struct VarLabel {
    VarLabelKind kind = VarLabelKind::Other;
    std::optional<VarType> var_type{};
    std::optional<std::string> name{};

    bool operator==(const VarLabel&) const = default;
};

VarLabel parse_var_label(std::string_view label);

// Inserts the variable, or when that fails updates the row of its id; fills the record's
// ctime and utime with what was written. Fails when neither stored anything.
orvane::Status save_global_vars(GlobalVar& var, DbHandle* db = db_pool());

// Deletes the row of the variable's id (0 when absent); no such row is no error.
orvane::Status remove_global_var(const GlobalVar& var, DbHandle* db = db_pool());

}  // namespace dov::db
