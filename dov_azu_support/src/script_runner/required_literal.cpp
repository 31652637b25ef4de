#include "dov_azu_support/script_runner/required_literal.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace dov {
namespace {

constexpr std::size_t none = std::string::npos;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

char32_t decoded(std::string_view ch) {
    const auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(ch[i])); };
    switch (ch.size()) {
        case 1: return byte(0);
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// The literal runs one group (or the whole pattern) requires. A run grows while plain
// characters follow each other and ends at anything else.
struct Runs {
    std::vector<std::string> done;
    std::string current;
    std::size_t last_char = none;  // where the last atom starts in `current`, when it was a character

    void end_run() {
        if (!current.empty()) done.push_back(std::move(current));
        current.clear();
        last_char = none;
    }
    void add_char(std::string_view ch) {
        last_char = current.size();
        current.append(ch);
    }
    void take(std::vector<std::string>&& runs) {
        end_run();
        std::move(runs.begin(), runs.end(), std::back_inserter(done));
    }
    std::vector<std::string> finished() {
        end_run();
        return std::move(done);
    }
};

// A recursive reading of the pattern that errs only towards requiring less: whatever it does
// not understand ends a run and requires nothing.
class Reader {
public:
    explicit Reader(std::string_view pattern) : p_(pattern) {}

    std::string longest() {
        auto runs = alternatives(false, false);
        if (failed_) return {};
        std::string best;
        for (auto& run : runs)
            if (run.size() > best.size()) best = std::move(run);
        return best;
    }

private:
    bool at(std::string_view text) const { return p_.substr(i_, text.size()) == text; }
    bool more() const { return !failed_ && i_ < p_.size(); }

    // The runs of a sequence of alternatives up to the group's ')' (consumed) or the end: none
    // once there is a second alternative.
    std::vector<std::string> alternatives(bool caseless, bool in_group) {
        Runs runs;
        bool alternated = false;
        while (more()) {
            const char c = p_[i_];
            if (c == ')') {
                if (in_group) ++i_;
                else failed_ = true;
                break;
            }
            if (c == '|') {
                alternated = true;
                runs.end_run();
                ++i_;
                continue;
            }
            atom(runs, caseless);
        }
        auto done = runs.finished();
        if (alternated) done.clear();
        return done;
    }

    void atom(Runs& runs, bool& caseless) {
        const char c = p_[i_];
        if (c == '(') return group(runs, caseless);
        if (c == '\\') return escape(runs, caseless);
        if (c == '[') {
            skip_class();
            return other(runs);
        }
        if (std::string_view(".^$*+?{}]").find(c) != std::string_view::npos) {
            ++i_;
            return other(runs);
        }
        const auto length = std::min(utf8_length(static_cast<unsigned char>(c)), p_.size() - i_);
        const auto ch = p_.substr(i_, length);
        i_ += length;
        character(runs, caseless, ch);
    }

    // An atom that is no literal: the run ends, and a quantifier after it changes nothing more.
    void other(Runs& runs) {
        runs.end_run();
        quantifier();
    }

    void character(Runs& runs, bool caseless, std::string_view ch) {
        if (caseless && !has_no_other_case(decoded(ch))) return other(runs);
        runs.add_char(ch);
        const auto q = quantifier();
        if (q == Quantifier::none) return;
        // Repeated, the character cannot join what follows; optional, it is not required at all.
        if (q == Quantifier::optional) runs.current.resize(runs.last_char);
        runs.end_run();
    }

    enum class Quantifier { none, optional, required };

    // Reads a quantifier with its lazy or possessive mark at the reading place.
    Quantifier quantifier() {
        if (!more()) return Quantifier::none;
        Quantifier q;
        const char c = p_[i_];
        if (c == '?' || c == '*') {
            q = Quantifier::optional;
            ++i_;
        } else if (c == '+') {
            q = Quantifier::required;
            ++i_;
        } else if (c == '{' && i_ + 1 < p_.size() && (is_ascii_digit(p_[i_ + 1]) || p_[i_ + 1] == ',' || p_[i_ + 1] == ' ')) {
            std::size_t j = i_ + 1;
            while (j < p_.size() && p_[j] == ' ') ++j;
            bool positive = false;
            for (; j < p_.size() && is_ascii_digit(p_[j]); ++j) positive = positive || p_[j] != '0';
            const auto close = p_.find('}', i_);
            i_ = close == std::string_view::npos ? p_.size() : close + 1;
            q = positive ? Quantifier::required : Quantifier::optional;
        } else {
            return Quantifier::none;
        }
        if (more() && (p_[i_] == '?' || p_[i_] == '+')) ++i_;
        return q;
    }

    void skip_class() {
        ++i_;
        if (at("^")) ++i_;
        if (at("]")) ++i_;
        while (more() && p_[i_] != ']') {
            if (at("\\Q")) {
                skip_quote();
            } else if (at("[:") || at("[.") || at("[=")) {
                const auto close = p_.find(std::string{p_[i_ + 1], ']'}, i_ + 2);
                i_ = close == std::string_view::npos ? p_.size() : close + 2;
            } else {
                i_ += p_[i_] == '\\' ? 2 : 1;
            }
        }
        if (!more()) failed_ = true;
        ++i_;
    }

    void skip_quote() {
        const auto end = p_.find("\\E", i_ + 2);
        i_ = end == std::string_view::npos ? p_.size() : end + 2;
    }

    void skip_past(char close) {
        const auto end = p_.find(close, i_);
        if (end == std::string_view::npos) failed_ = true;
        i_ = end == std::string_view::npos ? p_.size() : end + 1;
    }

    void escape(Runs& runs, bool caseless) {
        if (i_ + 1 >= p_.size()) {
            failed_ = true;
            return;
        }
        const char kind = p_[i_ + 1];
        if (kind == 'Q') return quote(runs, caseless);
        if (static_cast<unsigned char>(kind) < 0x80 && std::ispunct(static_cast<unsigned char>(kind))) {
            i_ += 2;
            return character(runs, caseless, p_.substr(i_ - 1, 1));
        }
        i_ += 2;
        skip_escape_argument(kind);
        other(runs);
    }

    // The rest of an escape that takes more than its letter: \x{..}, \p{..}, \k<..>, \g-1 ...
    void skip_escape_argument(char kind) {
        if (!more()) return;
        const char next = p_[i_];
        if (std::string_view("xopPNgkuU").find(kind) != std::string_view::npos && next == '{') return skip_past('}');
        if ((kind == 'k' || kind == 'g') && next == '<') return skip_past('>');
        if ((kind == 'k' || kind == 'g') && next == '\'') {
            ++i_;
            return skip_past('\'');
        }
        if (kind == 'c') {
            i_ += utf8_length(static_cast<unsigned char>(next));
            return;
        }
        std::size_t count = 0;
        const auto skip_while = [&](auto test, std::size_t most) {
            while (more() && count < most && test(p_[i_])) {
                ++i_;
                ++count;
            }
        };
        const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (kind == 'x') skip_while(hex, 2);
        if (kind == 'u') skip_while(hex, 4);
        if (kind == 'U') skip_while(hex, 8);
        if (kind == 'p' || kind == 'P') skip_while([](char c) { return is_ascii_alpha(c) || c == '^'; }, 2);
        if (kind == 'g' && (next == '-' || next == '+')) ++i_;
        if (is_ascii_digit(kind) || kind == 'g') skip_while([](char c) { return is_ascii_digit(c); }, 8);
    }

    // \Q..\E: every character in it is a literal, and a quantifier after it takes the last one.
    void quote(Runs& runs, bool caseless) {
        i_ += 2;
        const auto end = p_.find("\\E", i_);
        const auto stop = end == std::string_view::npos ? p_.size() : end;
        while (i_ < stop) {
            const auto length = std::min(utf8_length(static_cast<unsigned char>(p_[i_])), stop - i_);
            const auto ch = p_.substr(i_, length);
            i_ += length;
            if (i_ == stop) {
                i_ = end == std::string_view::npos ? p_.size() : end + 2;
                return character(runs, caseless, ch);
            }
            if (caseless && !has_no_other_case(decoded(ch))) {
                runs.end_run();
            } else {
                runs.add_char(ch);
            }
        }
        i_ = end == std::string_view::npos ? p_.size() : end + 2;
    }

    void group(Runs& runs, bool& caseless) {
        if (at("(*") || at("(?C")) {
            failed_ = true;
            return;
        }
        if (!at("(?")) {
            ++i_;
            return required_group(runs, caseless);
        }
        if (at("(?#")) {
            skip_past(')');
            return other(runs);
        }
        if (at("(?:") || at("(?>") || at("(?|")) {
            i_ += 3;
            return required_group(runs, caseless);
        }
        if (at("(?P<") || (at("(?<") && i_ + 3 < p_.size() && p_[i_ + 3] != '=' && p_[i_ + 3] != '!')) {
            skip_past('>');
            return required_group(runs, caseless);
        }
        if (at("(?'")) {
            i_ += 3;
            skip_past('\'');
            return required_group(runs, caseless);
        }
        if (flags(runs, caseless)) return;
        // Look-around, conditions, recursion: read for their parentheses, required of nothing.
        i_ += 2;
        (void)alternatives(caseless, true);
        other(runs);
    }

    // A group whose content every match holds, unless a quantifier makes it optional.
    void required_group(Runs& runs, bool caseless) {
        auto inner = alternatives(caseless, true);
        if (quantifier() == Quantifier::optional) inner.clear();
        runs.take(std::move(inner));
    }

    // `(?flags)` changes the rest of its group; `(?flags:` opens a group with them.
    bool flags(Runs& runs, bool& caseless) {
        std::size_t end = i_ + 2;
        while (end < p_.size() && (is_ascii_alpha(p_[end]) || p_[end] == '-' || p_[end] == '^')) ++end;
        if (end == i_ + 2 || end >= p_.size() || (p_[end] != ')' && p_[end] != ':')) return false;
        bool set = true, now = caseless;
        for (const char c : p_.substr(i_ + 2, end - i_ - 2)) {
            if (c == '^') now = false;
            if (c == '-') set = false;
            if (c == 'i') now = set;
            if (c == 'x' && set) failed_ = true;
        }
        i_ = end + 1;
        if (p_[end] == ')') {
            runs.end_run();
            caseless = now;
        } else {
            required_group(runs, now);
        }
        return true;
    }

    std::string_view p_;
    std::size_t i_ = 0;
    bool failed_ = false;
};

}  // namespace

bool has_no_other_case(char32_t c) {
    if (c < 0x80) return !is_ascii_alpha(static_cast<char>(c));
    return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xFF01 && c <= 0xFF20);
}

std::string required_literal(std::string_view pattern) { return Reader(pattern).longest(); }

}  // namespace dov
