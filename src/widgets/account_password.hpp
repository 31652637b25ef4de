#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The account's stored password; none when there is none or the store cannot be read (logged).
std::optional<std::string> load_account_password(const std::string& address, std::uint16_t port,
                                                 const std::string& user_name);

}  // namespace orvane
