#include "archives/archive_json.hpp"

#include "dov_azu_support/utf8_check.hpp"

#include <charconv>
#include <cstdint>
#include <set>

namespace orvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// As the JSON writer of the records escapes: quotation mark, backslash and control characters;
// a byte that starts no UTF-8 character becomes its lone low surrogate.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = dov::utf8_sequence_length(text.substr(i));
        if (length == 0) {
            append_escape(out, 0xDC00u + c);
            i += 1;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                append_escape(out, c);
            } else {
                out.append(text.substr(i, length));
            }
        }
        i += length;
    }
    out += '"';
}

void append_value(std::string& out, const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        append_string(out, value.get_ref<const std::string&>());
    } else {
        out += value.dump();
    }
}

using Read = Result<nlohmann::json, EntryError>;

// One pass over the text, nothing deeper than an array of records of scalars.
class EntryReader {
public:
    // A reader that does not `build` only checks the text and its bounds, cheaply.
    EntryReader(std::string_view text, const EntryBounds& bounds, bool build)
        : text_(text), bounds_(bounds), build_(build) {}

    Result<void, EntryError> read(const std::function<Status(const nlohmann::json&)>& take) {
        skip_blanks();
        if (at_end()) return error("EOF while parsing a value");
        if (peek() != '[') return error("invalid type: expected a sequence");
        ++at_;
        std::size_t records = 0;
        skip_blanks();
        if (next_is(']')) return finish();
        for (;;) {
            if (++records > bounds_.records) {
                return refuse("记录超过 " + std::to_string(bounds_.records) + " 条",
                              "more than " + std::to_string(bounds_.records) + " records");
            }
            auto record = this->record();
            if (!record) return fail(std::move(record).error());
            if (!build_) {
            } else if (auto taken = take(*record); !taken) {
                return fail(EntryError{std::move(taken).error(), std::nullopt});
            }
            skip_blanks();
            if (next_is(']')) return finish();
            if (!next_is(',')) return error("expected `,` or `]`");
            skip_blanks();
        }
    }

private:
    bool at_end() const { return at_ >= text_.size(); }
    char peek() const { return text_[at_]; }
    bool next_is(char c) {
        if (at_end() || peek() != c) return false;
        ++at_;
        return true;
    }
    void skip_blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) ++at_;
    }

    std::string where() const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
    Unexpected<EntryError> error(const std::string& what) const {
        return fail(EntryError{GeneralError(what + where()), std::nullopt});
    }
    Unexpected<EntryError> refuse(std::string reason, const std::string& what) const {
        return fail(EntryError{GeneralError(what + where()), std::move(reason)});
    }

    Result<void, EntryError> finish() {
        skip_blanks();
        if (!at_end()) return error("trailing characters");
        return {};
    }

    // An element of the outer array: a scalar, or an object or array of scalars.
    Read record() {
        skip_blanks();
        if (at_end()) return error("EOF while parsing a value");
        const char open = peek();
        if (open != '{' && open != '[') return scalar();
        ++at_;
        const char close = open == '{' ? '}' : ']';
        auto record = open == '{' ? nlohmann::json::object() : nlohmann::json::array();
        std::set<std::string> keys;
        skip_blanks();
        if (next_is(close)) return record;
        for (std::size_t values = 1;; ++values) {
            if (values > bounds_.values_per_record) {
                return refuse("一条记录超过 " + std::to_string(bounds_.values_per_record) + " 个值",
                              "a record of more than " + std::to_string(bounds_.values_per_record) + " values");
            }
            std::string key;
            if (open == '{') {
                skip_blanks();
                if (at_end() || peek() != '"') return error("key must be a string");
                auto read_key = string();
                if (!read_key) return fail(std::move(read_key).error());
                key = std::move(*read_key);
                if (!keys.insert(key).second) return error("duplicate field `" + key + "`");
                skip_blanks();
                if (!next_is(':')) return error("expected `:`");
            }
            skip_blanks();
            if (!at_end() && (peek() == '{' || peek() == '[')) {
                return refuse("嵌套超过两层", "nested deeper than the records' two levels");
            }
            auto value = scalar();
            if (!value) return value;
            if (!build_) {
            } else if (open == '{') {
                record[key] = std::move(*value);
            } else {
                record.push_back(std::move(*value));
            }
            skip_blanks();
            if (next_is(close)) return record;
            if (!next_is(',')) return error(open == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
        }
    }

    Read scalar() {
        skip_blanks();
        if (at_end()) return error("EOF while parsing a value");
        const char c = peek();
        if (c == '"') {
            auto text = string();
            if (!text) return fail(std::move(text).error());
            return nlohmann::json(std::move(*text));
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        for (const auto& [word, value] : {std::pair{"true", nlohmann::json(true)}, std::pair{"false", nlohmann::json(false)},
                                           std::pair{"null", nlohmann::json(nullptr)}}) {
            if (text_.substr(at_).starts_with(word)) {
                at_ += std::string_view(word).size();
                return value;
            }
        }
        return error("expected value");
    }

    std::optional<unsigned> hex4() {
        if (text_.size() - at_ < 4) return std::nullopt;
        unsigned code = 0;
        const auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (ec != std::errc() || end != text_.data() + at_ + 4) return std::nullopt;
        at_ += 4;
        return code;
    }

    // After "\u": a character, a surrogate pair, or a lone low surrogate standing for the byte
    // that is not UTF-8.
    Result<void, EntryError> unicode_escape(std::string& out) {
        auto code = hex4();
        if (!code) return error("invalid escape");
        if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (!text_.substr(at_).starts_with("\\u")) return error("lone leading surrogate in hex escape");
            at_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return error("invalid surrogate pair in hex escape");
            dov::append_utf8(out, static_cast<char32_t>(0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00)));
        } else if (*code >= 0xDC80 && *code <= 0xDCFF) {
            out += static_cast<char>(*code - 0xDC00);
        } else if (*code >= 0xDC00 && *code <= 0xDFFF) {
            return error("lone trailing surrogate in hex escape");
        } else {
            dov::append_utf8(out, static_cast<char32_t>(*code));
        }
        return {};
    }

    Result<std::string, EntryError> string() {
        ++at_;  // the opening quotation mark
        std::string out;
        while (!at_end()) {
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c < 0x20) return error("control character in string");
            if (c != '\\') {
                const std::size_t length = dov::utf8_sequence_length(text_.substr(at_));
                if (length == 0) return error("invalid UTF-8 in string");
                out.append(text_.substr(at_, length));
                at_ += length;
                continue;
            }
            ++at_;
            if (at_end()) break;
            const char escaped = peek();
            ++at_;
            switch (escaped) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
                if (auto done = unicode_escape(out); !done) return fail(std::move(done).error());
                break;
            default: return error("invalid escape");
            }
        }
        return error("EOF while parsing a string");
    }

    // JSON's number form; integers stay integers (signed, then unsigned), the rest is floating.
    Read number() {
        const std::size_t start = at_;
        next_is('-');
        if (next_is('0')) {
        } else if (!digits()) {
            return error("invalid number");
        }
        bool integral = true;
        if (next_is('.')) {
            integral = false;
            if (!digits()) return error("invalid number");
        }
        if (next_is('e') || next_is('E')) {
            integral = false;
            if (!next_is('+')) next_is('-');
            if (!digits()) return error("invalid number");
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + at_;
        if (integral) {
            std::int64_t signed_value = 0;
            if (auto [end, ec] = std::from_chars(first, last, signed_value); ec == std::errc() && end == last) {
                return nlohmann::json(signed_value);
            }
            std::uint64_t unsigned_value = 0;
            if (auto [end, ec] = std::from_chars(first, last, unsigned_value); ec == std::errc() && end == last) {
                return nlohmann::json(unsigned_value);
            }
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(first, last, value);
        if (ec != std::errc() || end != last) return error("number out of range");
        return nlohmann::json(value);
    }

    bool digits() {
        const std::size_t start = at_;
        while (!at_end() && peek() >= '0' && peek() <= '9') ++at_;
        return at_ > start;
    }

    std::string_view text_;
    const EntryBounds& bounds_;
    bool build_;
    std::size_t at_ = 0;
};

}  // namespace

std::string records_json(const std::vector<nlohmann::ordered_json>& records) {
    if (records.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r > 0) out += ",\n";
        if (records[r].empty()) {
            out += "  {}";
            continue;
        }
        out += "  {\n";
        bool first = true;
        for (const auto& [key, value] : records[r].items()) {
            if (!first) out += ",\n";
            first = false;
            out += "    ";
            append_string(out, key);
            out += ": ";
            append_value(out, value);
        }
        out += "\n  }";
    }
    return out + "\n]";
}

Result<void, EntryError> read_records_json(std::string_view text, const EntryBounds& bounds,
                                           const std::function<Status(const nlohmann::json&)>& take) {
    // Checked whole first: a text past its bounds is refused before any record is built.
    if (auto checked = EntryReader(text, bounds, false).read(take); !checked) return checked;
    return EntryReader(text, bounds, true).read(take);
}

}  // namespace orvane
