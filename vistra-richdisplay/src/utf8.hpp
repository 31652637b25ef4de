#pragma once
// Character counting over UTF-8 text.
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace vistra {

inline bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// The byte offset of character `chars` (the text's size when it has fewer).
inline std::size_t byte_offset(std::string_view text, std::size_t chars) {
    for (std::size_t i = 0, seen = 0; i < text.size(); ++i)
        if (!is_continuation(text[i]) && seen++ == chars) return i;
    return text.size();
}

}  // namespace vistra
