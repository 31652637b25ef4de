#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dov {

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a code point at most U+10FFFF.
void append_utf8(std::string& out, char32_t cp);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace dov
