#pragma once
// Account passwords in the desktop's Secret Service (gnome-keyring and the like): one item per
// target text such as "user.host:port". There is no fallback: without a Secret Service every
// call fails. Secrets never reach the log.
#include "platform/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Stores or replaces the secret of `target`.
Status write_credential(std::string_view target, std::string_view secret);

// The secret of `target`, or nothing when no such credential is stored.
Result<std::optional<std::string>> read_credential(std::string_view target);

// Removes the credential of `target`; nothing to remove is no error.
Status delete_credential(std::string_view target);

}  // namespace orvane
