#include "dov_azu_support/text_escapes.hpp"

#include <charconv>
#include <cstdint>

#include "dov_azu_support/regex.hpp"
#include "utf8_check.hpp"

namespace dov {

namespace {

// Only the fixed patterns below come here, and they compile (the tests run every one).
Regex fixed(std::string_view text, RegexEngine engine) { return Regex::compile(text, engine).value(); }

const Regex& hex_escape() {
    static const Regex regex = fixed(R"((?<!\\)\\x([0-9A-Fa-f]{2}))", RegexEngine::Extended);
    return regex;
}
const Regex& unicode_escape() {
    static const Regex regex = fixed(R"(\\u\{(?<code>[0-9A-Fa-f]+)\})", RegexEngine::Extended);
    return regex;
}
const Regex& carriage_return_escape() {
    static const Regex regex = fixed(R"((?<!\\)\\r)", RegexEngine::Extended);
    return regex;
}
const Regex& line_feed_escape() {
    static const Regex regex = fixed(R"((?<!\\)\\n)", RegexEngine::Extended);
    return regex;
}
const Regex& variable_reference() {
    static const Regex regex = fixed(R"(\$\{(.+?)})", RegexEngine::Plain);
    return regex;
}

std::string utf8_of(std::uint32_t code) {
    std::string out;
    append_utf8(out, code);
    return out;
}

bool is_scalar_value(std::uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

std::optional<std::uint32_t> hex_number(std::string_view digits) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string expand_escapes(std::string_view text) {
    std::string out = hex_escape().replace_all(text, [&](const RegexMatch& match) {
        return utf8_of(*hex_number(*match.group(text, 1)));
    });
    const auto with = [](std::string_view replacement) {
        return [replacement](const RegexMatch&) { return std::string(replacement); };
    };
    out = line_feed_escape().replace_all(out, with("\n"));
    out = carriage_return_escape().replace_all(out, with("\r"));
    const std::size_t code_group = *unicode_escape().group_index("code");
    return unicode_escape().replace_all(out, [&](const RegexMatch& match) {
        const auto code = hex_number(*match.group(out, code_group));
        return code && is_scalar_value(*code) ? utf8_of(*code) : std::string();
    });
}

std::string expand_global_vars(std::string_view text, const GlobalVarText& lookup) {
    return variable_reference().replace_all(text, [&](const RegexMatch& match) {
        const auto value = lookup(std::string(*match.group(text, 1)));
        return value ? utf8_lossy(*value) : std::string();
    });
}

}  // namespace dov
