#pragma once
// Escapes and ${NAME} references in texts a user or a script wrote.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dov {

// \xHH, \n and \r (each not after a backslash), then \u{HEX}, in that order; invalid code
// points vanish.
std::string expand_escapes(std::string_view text);

// The text the script engine renders for global variable `name` ("nil" when there is none),
// or nothing when its stored text does not convert to its type.
using GlobalVarText = std::function<std::optional<std::string>(const std::string& name)>;

// Every ${NAME} (up to the first "}") replaced by `lookup(NAME)`, NAME taken untrimmed; a
// reference the lookup cannot convert is removed.
std::string expand_global_vars(std::string_view text, const GlobalVarText& lookup);

}  // namespace dov
