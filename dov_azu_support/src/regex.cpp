#include "dov_azu_support/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <atomic>
#include <cctype>

#include "platform/log.hpp"

namespace dov {

namespace {

constexpr std::uint32_t match_limit = 1'000'000;
constexpr std::uint32_t depth_limit = 10'000;
constexpr std::uint32_t heap_limit_kib = 20'000;

// Openings of look-ahead and look-behind groups, in both the classic and the verb spelling.
constexpr std::string_view look_around_openings[] = {
    "(?=", "(?!", "(?<=", "(?<!", "(*pla:", "(*plb:", "(*nla:", "(*nlb:",
    "(*positive_look", "(*negative_look", "(*napla:", "(*naplb:", "(*non_atomic_positive", "(?*", "(?<*"};

// Skips one escape, \Q..\E quote or character class at `i`; false when `i` is none of them.
bool skip_quoted(std::string_view pattern, std::size_t& i) {
    const char c = pattern[i];
    if (c == '\\') {
        if (pattern.substr(i, 2) == "\\Q") {
            const auto end = pattern.find("\\E", i + 2);
            i = end == std::string_view::npos ? pattern.size() : end + 2;
        } else {
            i += 2;
        }
        return true;
    }
    if (c != '[') return false;
    ++i;
    if (i < pattern.size() && pattern[i] == '^') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;
    while (i < pattern.size() && pattern[i] != ']') i += pattern[i] == '\\' ? 2 : 1;
    ++i;
    return true;
}

// Escapes, \Q..\E quoting and character classes are skipped so only real group openings count.
bool has_look_around(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size();) {
        if (skip_quoted(pattern, i)) continue;
        if (pattern[i] == '(') {
            for (const auto opening : look_around_openings)
                if (pattern.substr(i, opening.size()) == opening) return true;
        }
        ++i;
    }
    return false;
}

bool has_top_level_alternative(std::string_view pattern) {
    int depth = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        if (skip_quoted(pattern, i)) continue;
        const char c = pattern[i++];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == '|' && depth <= 0) return true;
    }
    return false;
}

bool is_meta(char c) { return std::string_view("\\.[]()*+?{}|^$").find(c) != std::string_view::npos; }

// The plain characters right after a leading "^" or "\A"; a character a quantifier makes
// optional is left out. Escaped punctuation counts as itself.
std::string literal_prefix(std::string_view pattern) {
    std::size_t i;
    if (pattern.starts_with("^")) {
        i = 1;
    } else if (pattern.starts_with("\\A")) {
        i = 2;
    } else {
        return {};
    }
    if (has_top_level_alternative(pattern)) return {};
    std::string prefix;
    std::size_t last_start = 0;  // where the last character of the prefix starts
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size() && std::ispunct(static_cast<unsigned char>(pattern[i + 1]))) {
            last_start = prefix.size();
            prefix += pattern[i + 1];
            i += 2;
            continue;
        }
        if (is_meta(c)) break;
        last_start = prefix.size();
        std::size_t length = 1;
        while (i + length < pattern.size() && (static_cast<unsigned char>(pattern[i + length]) & 0xC0) == 0x80) ++length;
        prefix.append(pattern.substr(i, length));
        i += length;
    }
    if (i < pattern.size() && std::string_view("?*{").find(pattern[i]) != std::string_view::npos)
        prefix.resize(last_start);
    return prefix;
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(std::string_view text, bool (*test)(char)) {
    for (const char c : text)
        if (!test(c)) return false;
    return !text.empty();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A code point escape `\u{h..}`, `\uhhhh`, `\U{h..}` or `\Uhhhhhhhh` at `at`, written as `\x{h..}`;
// its length in the pattern, 0 when there is none.
std::size_t code_point_escape(std::string_view pattern, std::size_t at, std::string& out) {
    const char kind = pattern[at + 1];
    if (kind != 'u' && kind != 'U') return 0;
    std::string_view digits;
    std::size_t length = 0;
    if (pattern.substr(at + 2, 1) == "{") {
        const auto close = pattern.find('}', at + 3);
        if (close == std::string_view::npos) return 0;
        digits = pattern.substr(at + 3, close - at - 3);
        length = close + 1 - at;
    } else {
        const std::size_t count = kind == 'u' ? 4 : 8;
        digits = pattern.substr(at + 2, count);
        if (digits.size() != count) return 0;
        length = 2 + count;
    }
    if (!all_of(digits, is_hex)) return 0;
    out.append("\\x{").append(digits).append("}");
    return length;
}

// An inline flag group `(?flags)` or `(?flags:` at `at`: `u` dropped (always on), `R` dropped
// and noted in `crlf`; the rest kept. Its length in the pattern, 0 when there is none.
std::size_t flag_group(std::string_view pattern, std::size_t at, std::string& out, bool& crlf) {
    std::size_t end = at + 2;
    while (end < pattern.size() && (std::isalpha(static_cast<unsigned char>(pattern[end])) || pattern[end] == '-')) ++end;
    if (end == at + 2 || end >= pattern.size() || (pattern[end] != ')' && pattern[end] != ':')) return 0;
    std::string on, off;
    bool turning_off = false;
    for (const char c : pattern.substr(at + 2, end - at - 2)) {
        if (c == '-') {
            turning_off = true;
        } else if (c == 'R') {
            crlf = crlf || !turning_off;
        } else if (c != 'u') {
            (turning_off ? off : on) += c;
        }
    }
    const std::string flags = off.empty() ? on : on + "-" + off;
    if (pattern[end] == ':') {
        out.append("(?").append(flags).append(":");
    } else if (!flags.empty()) {
        out.append("(?").append(flags).append(")");
    }
    return end + 1 - at;
}

// `{,n}` after an item: at most n times, which PCRE2 10.42 would read as the literal text.
std::size_t at_most_repeat(std::string_view pattern, std::size_t at, std::string& out) {
    if (pattern.substr(at, 2) != "{,") return 0;
    const auto close = pattern.find('}', at + 2);
    if (close == std::string_view::npos) return 0;
    const auto digits = pattern.substr(at + 2, close - at - 2);
    if (!all_of(digits, is_digit)) return 0;
    out.append("{0,").append(digits).append("}");
    return close + 1 - at;
}

}  // namespace

std::string pcre2_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool crlf = false;
    bool in_class = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        std::size_t taken = 0;
        if (c == '\\' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'Q') {
                const auto end = pattern.find("\\E", i + 2);
                taken = (end == std::string_view::npos ? pattern.size() : end + 2) - i;
                out.append(pattern.substr(i, taken));
            } else if (!(taken = code_point_escape(pattern, i, out))) {
                taken = 2;
                out.append(pattern.substr(i, 2));
            }
        } else if (in_class) {
            if (c == ']') in_class = false;
        } else if (c == '[') {
            in_class = true;
            out += c;
            taken = 1;
            // a ']' first in the class (after an optional '^') is a member
            if (pattern.substr(i + 1, 1) == "^") out += pattern[i + taken++];
            if (pattern.substr(i + taken, 1) == "]") out += pattern[i + taken++];
        } else if (c == '(' && pattern.substr(i + 1, 1) == "?") {
            taken = flag_group(pattern, i, out, crlf);
        } else if (c == '{') {
            taken = at_most_repeat(pattern, i, out);
        }
        if (taken == 0) {
            out += c;
            taken = 1;
        }
        i += taken;
    }
    return crlf ? "(*ANYCRLF)" + out : out;
}

namespace {

std::string error_text(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    pcre2_get_error_message(code, buffer.data(), buffer.size());
    return reinterpret_cast<const char*>(buffer.data());
}

}  // namespace

struct Regex::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    std::string pattern;
    std::string prefix;  // see anchored_prefix
    mutable std::atomic_flag limit_logged;

    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

std::optional<std::string_view> RegexMatch::group(std::string_view subject, std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return std::nullopt;
    return subject.substr(groups[index]->begin, groups[index]->end - groups[index]->begin);
}

orvane::Result<Regex> Regex::compile(std::string_view pattern, RegexEngine engine) {
    if (engine == RegexEngine::Plain && has_look_around(pattern))
        return orvane::fail("正则表达式不支持环视: " + std::string(pattern));
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto code = std::make_shared<Code>();
    code->pattern = pattern;
    const std::string translated = pcre2_pattern(pattern);
    code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                               PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code->code == nullptr)
        return orvane::fail("正则表达式编译失败: " + error_text(error) + " (" +
                            std::to_string(offset) + ")");
    if (engine == RegexEngine::Plain) {
        std::uint32_t backrefs = 0;
        pcre2_pattern_info(code->code, PCRE2_INFO_BACKREFMAX, &backrefs);
        if (backrefs > 0) return orvane::fail("正则表达式不支持反向引用: " + std::string(pattern));
    }
    pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);  // interpreted when JIT is unavailable
    code->prefix = literal_prefix(pattern);
    code->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(code->context, match_limit);
    pcre2_set_depth_limit(code->context, depth_limit);
    pcre2_set_heap_limit(code->context, heap_limit_kib);
    return Regex(std::move(code));
}

std::size_t Regex::group_count() const {
    std::uint32_t count = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

std::vector<std::optional<std::string>> Regex::group_names() const {
    std::vector<std::optional<std::string>> names(group_count() + 1);
    std::uint32_t count = 0, entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code_->code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(code_->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code_->code, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < count; ++i) {
        PCRE2_SPTR entry = table + i * entry_size;
        const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        if (number < names.size()) names[number] = reinterpret_cast<const char*>(entry + 2);
    }
    return names;
}

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
    const std::string zero_terminated(name);
    const int number = pcre2_substring_number_from_name(
        code_->code, reinterpret_cast<PCRE2_SPTR>(zero_terminated.c_str()));
    if (number < 0) return std::nullopt;
    return static_cast<std::size_t>(number);
}

namespace {

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

MatchData match_data_for(const Regex::Code& code) {
    return MatchData(pcre2_match_data_create_from_pattern(code.code, nullptr), &pcre2_match_data_free);
}

// The calling thread's match data for walks, grown to the most groups it has been asked for,
// so that a walk over a text that does not match allocates nothing. Fetched again for every
// attempt: a visit may walk another pattern and grow it.
pcre2_match_data* walk_data(std::size_t groups) {
    thread_local MatchData data(nullptr, &pcre2_match_data_free);
    if (!data || pcre2_get_ovector_count(data.get()) < groups + 1)
        data.reset(pcre2_match_data_create(static_cast<std::uint32_t>(groups + 1), nullptr));
    return data.get();
}

bool starts_character(std::string_view subject, std::size_t at) {
    return at >= subject.size() || (static_cast<unsigned char>(subject[at]) & 0xC0) != 0x80;
}

// Nothing for no match; the engine's description when the attempt was aborted. `checked`: an
// earlier attempt on this subject found it valid UTF-8, so the engine need not read it all
// again (each check runs to the subject's end: a walk would cost its square).
orvane::Result<std::optional<RegexMatch>> attempt(const Regex::Code& code, std::size_t groups,
                                                  std::string_view subject, std::size_t start,
                                                  pcre2_match_data* data, bool checked) {
    using Found = std::optional<RegexMatch>;
    if (start > subject.size()) return Found();
    const std::uint32_t options = checked && starts_character(subject, start) ? PCRE2_NO_UTF_CHECK : 0;
    const int rc = pcre2_match(code.code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), start, options, data, code.context);
    if (rc == PCRE2_ERROR_NOMATCH) return Found();
    if (rc < 0) {
        auto description = error_text(rc);
        if (!code.limit_logged.test_and_set())
            orvane::log::get("dov_azu_support::regex")
                ->warn("正则表达式匹配中止: {}: {}", code.pattern, description);
        return orvane::fail(std::move(description));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexMatch match;
    match.groups.resize(groups + 1);
    for (std::size_t i = 0; i < match.groups.size(); ++i)
        if (ovector[2 * i] != PCRE2_UNSET) match.groups[i] = RegexSpan{ovector[2 * i], ovector[2 * i + 1]};
    return Found(std::move(match));
}

}  // namespace

namespace {

// The engine's verdict on one attempt from the start; a limit hit is logged once per pattern.
int run(const Regex::Code& code, std::string_view subject, pcre2_match_data* data, Utf8 subject_is) {
    const std::uint32_t options = subject_is == Utf8::valid ? PCRE2_NO_UTF_CHECK : 0;
    const int rc = pcre2_match(code.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               options, data, code.context);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH && !code.limit_logged.test_and_set())
        orvane::log::get("dov_azu_support::regex")->warn("正则表达式匹配中止: {}: {}", code.pattern, error_text(rc));
    return rc;
}

}  // namespace

bool Regex::matches(std::string_view subject, Utf8 subject_is) const {
    // One group's room is enough to learn whether there is a match.
    thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free);
    return run(*code_, subject, data.get(), subject_is) >= 0;
}

std::string_view Regex::anchored_prefix() const { return code_->prefix; }

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
    const auto data = match_data_for(*code_);
    auto found = attempt(*code_, group_count(), subject, start, data.get(), false);
    if (!found) return std::nullopt;
    return std::move(*found);
}

orvane::Result<void> Regex::for_each_match(std::string_view subject,
                                           const std::function<void(const RegexMatch&)>& visit,
                                           Utf8 subject_is) const {
    const auto groups = group_count();
    std::size_t start = 0;
    for (bool checked = subject_is == Utf8::valid;; checked = true) {
        auto found = attempt(*code_, groups, subject, start, walk_data(groups), checked);
        if (!found) return orvane::fail(found.error());
        if (!*found) return {};
        const auto& match = **found;
        visit(match);
        const RegexSpan whole = match.whole();
        if (whole.end > whole.begin) {
            start = whole.end;
            continue;
        }
        // An empty match: step over one whole character so the next search moves on.
        if (whole.end >= subject.size()) return {};
        start = whole.end + 1;
        while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80) ++start;
    }
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& replacement) const {
    std::string out;
    std::size_t copied = 0;
    // An aborted walk keeps the replacements made before it.
    (void)for_each_match(subject, [&](const RegexMatch& match) {
        const RegexSpan whole = match.whole();
        out.append(subject.substr(copied, whole.begin - copied));
        out += replacement(match);
        copied = whole.end;
    });
    out.append(subject.substr(copied));
    return out;
}

}  // namespace dov
