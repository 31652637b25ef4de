#pragma once
// PCRE2 patterns (UTF + UCP) with match, depth and heap limits. A subject that makes a match
// hit a limit counts as not matched; each pattern logs that once.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace dov {

enum class RegexEngine {
    Plain,     // refuses look-around and back-references when compiled
    Extended,  // everything PCRE2 accepts
};

struct RegexSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Group 0 is the whole match; a group that took no part is empty.
struct RegexMatch {
    std::vector<std::optional<RegexSpan>> groups;

    RegexSpan whole() const { return *groups.at(0); }
    // The text of group `index` inside `subject`, empty when that group took no part.
    std::optional<std::string_view> group(std::string_view subject, std::size_t index) const;
};

// The pattern in PCRE2's terms: inline flag `u` dropped (Unicode is always on), `R` as CR LF
// aware newlines for the whole pattern, `\u{..}` and `\U{..}` code point escapes as `\x{..}`,
// and `{,n}` as `{0,n}`.
std::string pcre2_pattern(std::string_view pattern);

// Whether the caller already knows the subject is valid UTF-8; the engine checks it otherwise,
// reading it to its end on every call.
enum class Utf8 { unchecked, valid };

class Regex {
public:
    static orvane::Result<Regex> compile(std::string_view pattern, RegexEngine engine);

    // The first match at or after byte `start`.
    std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
    // Whether the subject holds a match; allocates nothing.
    bool matches(std::string_view subject, Utf8 subject_is = Utf8::unchecked) const;
    // Literal text every match starts with, at the start of the subject (the pattern opens with
    // "^" or "\A" and then plain characters); empty when the pattern promises no such text.
    std::string_view anchored_prefix() const;
    // Every non-overlapping match, leftmost first; an empty match steps over one character.
    // An attempt that hits a limit ends the walk with the engine's description; the matches
    // before it were visited.
    orvane::Result<void> for_each_match(std::string_view subject,
                                        const std::function<void(const RegexMatch&)>& visit,
                                        Utf8 subject_is = Utf8::unchecked) const;
    // Every non-overlapping match replaced by what `replacement` makes of it.
    std::string replace_all(std::string_view subject,
                            const std::function<std::string(const RegexMatch&)>& replacement) const;
    std::optional<std::size_t> group_index(std::string_view name) const;
    std::size_t group_count() const;
    // The name of each group from group 0 on; unnamed groups have none.
    std::vector<std::optional<std::string>> group_names() const;

    struct Code;

private:
    explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
    std::shared_ptr<const Code> code_;
};

}  // namespace dov
