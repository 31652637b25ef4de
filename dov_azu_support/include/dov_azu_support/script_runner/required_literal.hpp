#pragma once
// Text a pattern's every match must contain, read from the pattern's syntax, so that a line
// without it need not run the engine at all.
#include <string>
#include <string_view>

namespace dov {

// The longest literal every match of `pattern` contains somewhere; empty when the pattern
// promises none that is safe to look for (an alternative without it, a verb, free-spacing mode).
// Under case-insensitive matching only characters without another case count.
std::string required_literal(std::string_view pattern);

// Whether a case-insensitive match of this code point takes nothing but itself.
bool has_no_other_case(char32_t code_point);

}  // namespace dov
