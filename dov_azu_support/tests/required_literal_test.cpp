#include "dov_azu_support/regex.hpp"
#include "dov_azu_support/script_runner/required_literal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dov {
namespace {

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(RequiredLiteral, LongestTextEveryMatchHolds) {
    struct Case {
        const char* pattern;
        const char* literal;
    } cases[] = {
        {"Zzq7 (.*) marks the spot (.*)", " marks the spot "},
        {"^【闲聊】(\\S+)\\((\\w+)\\)：", "【闲聊】"},
        {"ab?cdef", "cdef"},
        {"x*yz", "yz"},
        {"a{0,3}bc|", ""},
        {"a{,3}bc", "bc"},
        {"q{2}rs", "rs"},
        {"(foo)?barbaz", "barbaz"},
        {"(?:foo|bar)+qux", "qux"},
        {"(?:hello (?:big|small) )+world", "hello "},
        {"a|bcd", ""},
        {"(?<name>gold)\\d+", "gold"},
        {"\\Qa.b(\\E+cd", "a.b("},
        {"[]x]yz", "yz"},
        {"[[:alpha:]]tail", "tail"},
        {"\\p{Han}xy", "xy"},
        {"\\x{41}{3}BC", "BC"},
        {"\\k<n>ab", "ab"},
        {"(?=abc)xy", "xy"},
        {"(?#a(b)cd", "cd"},
        {"(?i)HP: (\\d+)", ": "},
        {"(?i)中文ab", "中文"},
        {"(?i:cd)xyz", "xyz"},
        {"(?i)x(?-i)yz", "yz"},
        {"(?x) a b c", ""},
        {"(*UTF)abc", ""},
        {"\\d+ gold", " gold"},
        {"\\.\\*end", ".*end"},
    };
    for (const auto& c : cases) EXPECT_EQ(required_literal(c.pattern), c.literal) << c.pattern;
}

// Every code point said to have no other case matches nothing else case-insensitively: a
// character class of all of them takes the same code points with and without the flag.
TEST(RequiredLiteral, CaseFreeCharactersMatchOnlyThemselvesIgnoringCase) {
    std::string members;
    for (char32_t c = 1; c <= 0x10FFFF;) {
        if (!has_no_other_case(c)) {
            ++c;
            continue;
        }
        const char32_t first = c;
        while (c <= 0x10FFFF && has_no_other_case(c)) ++c;
        char range[40];
        std::snprintf(range, sizeof range, "\\x{%x}-\\x{%x}", unsigned(first), unsigned(c - 1));
        members += range;
    }
    const auto exact = Regex::compile("^[" + members + "]$", RegexEngine::Plain);
    const auto caseless = Regex::compile("(?i)^[" + members + "]$", RegexEngine::Plain);
    ASSERT_TRUE(exact && caseless);
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const auto text = utf8(c);
        ASSERT_EQ(exact->matches(text, Utf8::valid), caseless->matches(text, Utf8::valid)) << std::hex << unsigned(c);
    }
}

}  // namespace
}  // namespace dov
