#include "widgets/account_password.hpp"

#include "dov_azu_support/db_support/account.hpp"
#include "platform/log.hpp"

namespace orvane {

std::optional<std::string> load_account_password(const std::string& address, std::uint16_t port,
                                                 const std::string& user_name) {
    dov::db::AccountInfoEntity account;
    account.server_address = address;
    account.server_port = port;
    account.username = user_name;
    auto password = dov::db::load_account_password(account);
    if (!password) {
        SPDLOG_LOGGER_ERROR(log::get("orvane::ui_utils"), "加载密码失败 {}:{} {}：{}", address, port, user_name,
                            password.error().message);
        return std::nullopt;
    }
    return std::move(password).value();
}

}  // namespace orvane
