#pragma once
// One saved configuration version of an account. Its a_id and ctime text are the key every row
// of the version carries.
#include "dov_azu_support/db_support/table.hpp"

namespace dov::db {

struct ConfigVersionEntity {
    std::optional<std::int64_t> id{};
    std::optional<std::int64_t> a_id{};
    std::optional<std::string> ver_name{};
    std::optional<orvane::DateTime> ctime{};

    bool operator==(const ConfigVersionEntity&) const = default;
};

template <>
struct Record<ConfigVersionEntity> {
    using T = ConfigVersionEntity;
    static constexpr std::string_view name = "ConfigVersionEntity";
    static constexpr std::string_view table = "config_version";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::string>{"ver_name", &T::ver_name},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
    };
};

}  // namespace dov::db
