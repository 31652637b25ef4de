#pragma once
// Stored records as data: every field optional, absent distinct from 0 and "". A record type
// describes its fields once (Record<T>); the row, argument and JSON forms follow from that.
#include "dov_azu_support/db_support/database.hpp"
#include "platform/date_time.hpp"
#include "platform/result.hpp"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace dov::db {

template <class T, class V>
struct Field {
    std::string_view name;
    std::optional<V> T::*member;
};

// Specialised per record type: `name` (for errors), `table`, and `fields` in declaration order.
template <class T>
struct Record;

// A record as the argument value of a statement: every field by name, in field order.
using FieldValues = std::vector<std::pair<std::string_view, Value>>;

// How one field type converts. Specialised for enumerations beside their type.
template <class V>
struct Codec;

namespace detail {

std::string describe(const Value& value);
std::string describe(const nlohmann::json& value);
bool is_utf8(std::string_view bytes);
orvane::GeneralError field_error(std::string_view field, const std::string& message);

// Stores a decoded field, or keeps the field's error.
template <class Member, class Decoded>
void store_decoded(Member& member, Decoded decoded, std::string_view field,
                   std::optional<orvane::GeneralError>& error) {
    if (decoded) {
        member = std::move(*decoded);
    } else {
        error = field_error(field, decoded.error().message);
    }
}

template <class V, class S>
orvane::Result<V> integer_in_range(S v, std::string_view kind) {
    if (!std::in_range<V>(v)) {
        return orvane::fail("invalid value: integer `" + std::to_string(v) + "`, expected " +
                            std::string(kind));
    }
    return static_cast<V>(v);
}

template <class V>
constexpr std::string_view integer_kind() {
    if constexpr (std::same_as<V, std::int64_t>) return "i64";
    if constexpr (std::same_as<V, std::uint64_t>) return "u64";
    if constexpr (std::same_as<V, std::int32_t>) return "i32";
    if constexpr (std::same_as<V, std::uint32_t>) return "u32";
    if constexpr (std::same_as<V, std::uint16_t>) return "u16";
    if constexpr (std::same_as<V, std::uint8_t>) return "u8";
}

}  // namespace detail

template <class V>
    requires std::integral<V>
struct Codec<V> {
    static constexpr std::string_view kind = detail::integer_kind<V>();
    // SQLite keeps 64-bit signed integers: an unsigned 64-bit value goes in as its bit pattern,
    // so every value comes back, those above 2^63 - 1 included.
    static Value to_value(V v) { return static_cast<std::int64_t>(v); }
    static nlohmann::ordered_json to_json(V v) { return v; }
    static orvane::Result<V> from_value(const Value& value) {
        if (auto* v = std::get_if<std::int64_t>(&value)) {
            if constexpr (std::same_as<V, std::uint64_t>) return static_cast<V>(*v);
            return detail::integer_in_range<V>(*v, kind);
        }
        return orvane::fail("invalid type: " + detail::describe(value) + ", expected " +
                            std::string(kind));
    }
    static orvane::Result<V> from_json(const nlohmann::json& json) {
        if (json.is_number_unsigned()) {
            return detail::integer_in_range<V>(json.get<std::uint64_t>(), kind);
        }
        if (json.is_number_integer()) {
            return detail::integer_in_range<V>(json.get<std::int64_t>(), kind);
        }
        return orvane::fail("invalid type: " + detail::describe(json) + ", expected " +
                            std::string(kind));
    }
};

template <>
struct Codec<std::string> {
    static Value to_value(const std::string& v) { return v; }
    static nlohmann::ordered_json to_json(const std::string& v) { return v; }
    static orvane::Result<std::string> from_value(const Value& value);
    static orvane::Result<std::string> from_json(const nlohmann::json& json);
};

template <>
struct Codec<orvane::DateTime> {
    static Value to_value(const orvane::DateTime& v) { return orvane::format_date_time(v); }
    static nlohmann::ordered_json to_json(const orvane::DateTime& v) {
        return orvane::format_date_time(v);
    }
    static orvane::Result<orvane::DateTime> from_value(const Value& value);
    static orvane::Result<orvane::DateTime> from_json(const nlohmann::json& json);
};

template <class T, class Visit>
void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, Record<T>::fields);
}

template <class T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
}

template <class T>
bool has_field(std::string_view name) {
    bool found = false;
    for_each_field<T>([&](const auto& field) { found = found || field.name == name; });
    return found;
}

template <class T>
FieldValues to_value(const T& record) {
    FieldValues values;
    for_each_field<T>([&](const auto& field) {
        const auto& v = record.*field.member;
        using V = typename std::remove_cvref_t<decltype(v)>::value_type;
        values.emplace_back(field.name, v ? Codec<V>::to_value(*v) : Value{Null{}});
    });
    return values;
}

// Columns by name; other columns are dropped, a missing column or NULL leaves a field absent.
template <class T>
orvane::Result<T> from_row(const Row& row) {
    T record{};
    std::vector<std::string_view> seen;
    for (const auto& [column, value] : row) {
        for (auto name : seen) {
            if (name == column) return orvane::fail("duplicate field `" + column + "`");
        }
        seen.push_back(column);
    }
    std::optional<orvane::GeneralError> error;
    for_each_field<T>([&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(record.*field.member)>::value_type;
        for (const auto& [column, value] : row) {
            if (error || column != field.name || std::holds_alternative<Null>(value)) continue;
            detail::store_decoded(record.*field.member, Codec<V>::from_value(value), field.name, error);
        }
    });
    if (error) return orvane::fail(std::move(*error));
    return record;
}

template <class T>
nlohmann::ordered_json to_json(const T& record) {
    auto json = nlohmann::ordered_json::object();
    for_each_field<T>([&](const auto& field) {
        const auto& v = record.*field.member;
        using V = typename std::remove_cvref_t<decltype(v)>::value_type;
        json[std::string(field.name)] = v ? Codec<V>::to_json(*v) : nlohmann::ordered_json();
    });
    return json;
}

// An object (keys in any order, unknown keys skipped, null or missing gives absent) or an array
// of exactly one value per field. Repeated keys are caught by parse_json_strict.
template <class T>
orvane::Result<T> from_json(const nlohmann::json& json) {
    const std::string expected = "struct " + std::string(Record<T>::name);
    constexpr std::size_t count = field_count<T>();
    if (json.is_array() && json.size() != count) {
        return orvane::fail("invalid length " + std::to_string(json.size()) + ", expected " +
                            expected + " with " + std::to_string(count) + " elements");
    }
    if (!json.is_object() && !json.is_array()) {
        return orvane::fail("invalid type: " + detail::describe(json) + ", expected " + expected);
    }
    T record{};
    std::optional<orvane::GeneralError> error;
    std::size_t index = 0;
    for_each_field<T>([&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(record.*field.member)>::value_type;
        const nlohmann::json* value = nullptr;
        if (json.is_array()) {
            value = &json[index];
        } else if (auto it = json.find(field.name); it != json.end()) {
            value = &*it;
        }
        ++index;
        if (error || !value || value->is_null()) return;
        detail::store_decoded(record.*field.member, Codec<V>::from_json(*value), field.name, error);
    });
    if (error) return orvane::fail(std::move(*error));
    return record;
}

// Parses JSON text; a key repeated within one object is an error (the plain reader would keep
// the last one silently), and so are arrays and objects nested deeper than `max_depth`.
orvane::Result<nlohmann::json> parse_json_strict(std::string_view text,
                                                 int max_depth = std::numeric_limits<int>::max());

}  // namespace dov::db
