#pragma once
// Accounts (connection profiles) and their terminal fonts. Passwords are never stored here:
// they live in the credential store under the account's credential target.
#include "dov_azu_support/db_support/table.hpp"

namespace dov::db {

struct AccountInfoEntity {
    std::optional<std::int64_t> id{};
    std::optional<std::string> profile{};
    std::optional<std::string> username{};
    std::optional<std::string> uname_prompt{};
    std::optional<std::string> pass_prompt{};
    std::optional<std::string> login_suc_prompt{};
    std::optional<std::uint16_t> cache_size{};
    std::optional<std::string> server_address{};
    std::optional<std::uint16_t> server_port{};
    std::optional<orvane::DateTime> ctime{};
    std::optional<orvane::DateTime> utime{};
    std::optional<std::int32_t> login_count{};
    std::optional<std::string> description{};
    std::optional<std::int64_t> config_version{};
    std::optional<std::uint32_t> max_config_versions{};
    std::optional<std::uint8_t> toggle_timers{};   // 0 off, 1 on connect, 2 on login
    std::optional<std::uint8_t> toggle_triggers{};  // 0 off, 1 on connect
    std::optional<std::string> default_font{};      // toolkit font names separated by "|"

    bool operator==(const AccountInfoEntity&) const = default;

    // Most logins first, then the latest update.
    static Sql select_all_ordered_sql();
    static orvane::Result<std::vector<AccountInfoEntity>> select_all_ordered(Executor& executor);
};

template <>
struct Record<AccountInfoEntity> {
    using T = AccountInfoEntity;
    static constexpr std::string_view name = "AccountInfoEntity";
    static constexpr std::string_view table = "account_info";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::string>{"profile", &T::profile},
        Field<T, std::string>{"username", &T::username},
        Field<T, std::string>{"uname_prompt", &T::uname_prompt},
        Field<T, std::string>{"pass_prompt", &T::pass_prompt},
        Field<T, std::string>{"login_suc_prompt", &T::login_suc_prompt},
        Field<T, std::uint16_t>{"cache_size", &T::cache_size},
        Field<T, std::string>{"server_address", &T::server_address},
        Field<T, std::uint16_t>{"server_port", &T::server_port},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
        Field<T, orvane::DateTime>{"utime", &T::utime},
        Field<T, std::int32_t>{"login_count", &T::login_count},
        Field<T, std::string>{"description", &T::description},
        Field<T, std::int64_t>{"config_version", &T::config_version},
        Field<T, std::uint32_t>{"max_config_versions", &T::max_config_versions},
        Field<T, std::uint8_t>{"toggle_timers", &T::toggle_timers},
        Field<T, std::uint8_t>{"toggle_triggers", &T::toggle_triggers},
        Field<T, std::string>{"default_font", &T::default_font},
    };
};

// One row per account, keyed by the account's id.
struct FontConfigEntity {
    std::optional<std::int64_t> id{};
    std::optional<std::string> mp_font_name{};
    std::optional<std::int32_t> mp_font_size{};
    std::optional<std::string> cmd_font_name{};
    std::optional<std::int32_t> cmd_font_size{};
    std::optional<std::string> cmd_font_color{};  // "#RRGGBB"
    std::optional<std::string> cmd_bg_color{};    // "#RRGGBB"

    bool operator==(const FontConfigEntity&) const = default;
};

template <>
struct Record<FontConfigEntity> {
    using T = FontConfigEntity;
    static constexpr std::string_view name = "FontConfigEntity";
    static constexpr std::string_view table = "account_font_config";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::string>{"mp_font_name", &T::mp_font_name},
        Field<T, std::int32_t>{"mp_font_size", &T::mp_font_size},
        Field<T, std::string>{"cmd_font_name", &T::cmd_font_name},
        Field<T, std::int32_t>{"cmd_font_size", &T::cmd_font_size},
        Field<T, std::string>{"cmd_font_color", &T::cmd_font_color},
        Field<T, std::string>{"cmd_bg_color", &T::cmd_bg_color},
    };
};

inline FieldValues account_to_value(const AccountInfoEntity& account) { return to_value(account); }
inline FieldValues font_config_to_value(const FontConfigEntity& font) { return to_value(font); }
inline orvane::Result<AccountInfoEntity> account_from_row(const Row& row) {
    return from_row<AccountInfoEntity>(row);
}
inline orvane::Result<FontConfigEntity> font_config_from_row(const Row& row) {
    return from_row<FontConfigEntity>(row);
}
inline nlohmann::ordered_json account_to_json(const AccountInfoEntity& account) {
    return to_json(account);
}
inline orvane::Result<AccountInfoEntity> account_from_json(const nlohmann::json& json) {
    return from_json<AccountInfoEntity>(json);
}

// The account form's smallest receive cache. A cache of 0, which an import or an older database
// may hold, would keep no line on the account's display: such a record is read with this one.
inline constexpr std::uint16_t smallest_cache_size = 1;
void raise_cache_to_smallest(AccountInfoEntity& account);

// A blank profile becomes "user@address:port" (the user part only when it is not blank).
void fill_default_profile(AccountInfoEntity& account);

// Inserts a record without id (giving it id, times and toggles) or updates the row of its id.
// Returns the account's id. A new record that fails keeps no id, so saving it again inserts.
orvane::Result<std::int64_t> save_account(AccountInfoEntity& account, DbHandle* db = db_pool());

// What a delete that went through has to tell: the password it could not remove.
struct AccountDeleted {
    std::optional<std::string> warning;
};

// Deletes the account's font row, account row and aliases in one transaction, then its stored
// password unless another account keeps a password under the same target.
orvane::Result<AccountDeleted> delete_account(std::int64_t id, DbHandle* db = db_pool());

orvane::Result<std::vector<AccountInfoEntity>> list_accounts(DbHandle* db = db_pool());

// The account's password in the credential store, one entry per user and server.
inline namespace account_credential {

// "user.address:port", the key of the account's password; none without all three fields.
std::optional<std::string> credential_target(const AccountInfoEntity& account);

orvane::Status save_account_password(const AccountInfoEntity& account, std::string_view password);

// The stored password, or none when there is none (or the account has no target).
orvane::Result<std::optional<std::string>> load_account_password(const AccountInfoEntity& account);

}  // namespace account_credential

}  // namespace dov::db
