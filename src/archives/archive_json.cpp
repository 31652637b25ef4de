#include "archives/archive_json.hpp"

#include "dov_azu_support/utf8_check.hpp"

#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

namespace orvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned code) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

// The length of the leading ASCII characters that are written as they are.
std::size_t plain_run(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size()) {
        const auto c = static_cast<unsigned char>(text[n]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++n;
    }
    return n;
}

// As the JSON writer of the records escapes: quotation mark, backslash and control characters;
// a byte that starts no UTF-8 character becomes its lone low surrogate.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t plain = plain_run(text.substr(i));
        out.append(text.substr(i, plain));
        i += plain;
        if (i == text.size()) break;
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

// The longest number text taken: longer ones are no number any writer gives.
constexpr std::size_t kNumberLength = 1024;

// One pass over the text as its pieces come, nothing deeper than an array of records of
// scalars; only the unread part of the current piece and the record being read are held.
class EntryReader {
public:
    EntryReader(const TextPieces& pieces, const EntryBounds& bounds) : pieces_(pieces), bounds_(bounds) {}

    Result<void, EntryError> read(const std::function<Status(const nlohmann::json&)>& take) {
        auto done = records(take);
        if (source_error_) return fail(EntryError{std::move(*source_error_), std::nullopt, true});
        return done;
    }

private:
    Result<void, EntryError> records(const std::function<Status(const nlohmann::json&)>& take) {
        skip_blanks();
        if (at_end()) return error("EOF while parsing a value");
        if (peek() != '[') return error("invalid type: expected a sequence");
        advance(1);
        skip_blanks();
        if (next_is(']')) return finish();
        for (;;) {
            record_start_ = offset_;
            auto record = this->record();
            if (!record) return fail(std::move(record).error());
            if (auto taken = take(*record); !taken) return fail(EntryError{std::move(taken).error(), std::nullopt});
            skip_blanks();
            if (next_is(']')) return finish();
            if (!next_is(',')) return error("expected `,` or `]`");
            skip_blanks();
        }
    }

    // Makes `n` bytes from the read position on available, as far as the text reaches.
    bool fill(std::size_t n) {
        while (buffer_.size() - at_ < n && !ended_) {
            buffer_.erase(0, at_);
            at_ = 0;
            auto piece = pieces_();
            if (!piece) {
                source_error_ = std::move(piece).error();
                ended_ = true;
            } else if (piece->empty()) {
                ended_ = true;
            } else {
                buffer_.append(*piece);
            }
        }
        return buffer_.size() - at_ >= n;
    }
    std::string_view ahead(std::size_t n) {
        fill(n);
        return std::string_view(buffer_).substr(at_, n);
    }
    bool at_end() { return !fill(1); }
    char peek() const { return buffer_[at_]; }
    void advance(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer_[at_ + i] == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
        }
        at_ += n;
        offset_ += n;
    }
    bool next_is(char c) {
        if (at_end() || peek() != c) return false;
        advance(1);
        return true;
    }
    void skip_blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) advance(1);
    }
    bool too_wide() const { return offset_ - record_start_ > bounds_.record_bytes; }

    std::string where() const { return " at line " + std::to_string(line_) + " column " + std::to_string(column_); }
    Unexpected<EntryError> error(const std::string& what) const {
        return fail(EntryError{GeneralError(what + where()), std::nullopt});
    }
    Unexpected<EntryError> refuse(std::string reason, const std::string& what) const {
        return fail(EntryError{GeneralError(what + where()), std::move(reason)});
    }
    Unexpected<EntryError> refuse_width() const {
        const std::string mib = std::to_string(bounds_.record_bytes >> 20);
        return refuse("一条记录超过 " + mib + " MiB", "a record of more than " + mib + " MiB");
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
        advance(1);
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
                if (too_wide()) return refuse_width();
                if (at_end() || peek() != '"') return error("key must be a string");
                auto read_key = string();
                if (!read_key) return fail(std::move(read_key).error());
                key = std::move(*read_key);
                if (!keys.insert(key).second) return error("duplicate field `" + key + "`");
                skip_blanks();
                if (!next_is(':')) return error("expected `:`");
            }
            skip_blanks();
            if (too_wide()) return refuse_width();
            if (!at_end() && (peek() == '{' || peek() == '[')) {
                return refuse("嵌套超过两层", "nested deeper than the records' two levels");
            }
            auto value = scalar();
            if (!value) return value;
            if (open == '{') {
                record[key] = std::move(*value);
            } else {
                record.push_back(std::move(*value));
            }
            skip_blanks();
            if (too_wide()) return refuse_width();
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
            const std::string_view w(word);
            if (ahead(w.size()) == w) {
                advance(w.size());
                return value;
            }
        }
        return error("expected value");
    }

    std::optional<unsigned> hex4() {
        const std::string_view digits = ahead(4);
        if (digits.size() < 4) return std::nullopt;
        unsigned code = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + 4, code, 16);
        if (ec != std::errc() || end != digits.data() + 4) return std::nullopt;
        advance(4);
        return code;
    }

    // After "\u": a character, a surrogate pair, or a lone low surrogate standing for the byte
    // that is not UTF-8.
    Result<void, EntryError> unicode_escape(std::string& out) {
        auto code = hex4();
        if (!code) return error("invalid escape");
        if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (ahead(2) != "\\u") return error("lone leading surrogate in hex escape");
            advance(2);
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
        advance(1);  // the opening quotation mark
        std::string out;
        while (!at_end()) {
            if (too_wide()) return refuse_width();
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                advance(1);
                return out;
            }
            if (c < 0x20) return error("control character in string");
            if (c < 0x80 && c != '\\') {
                take_plain_run(out);
                if (too_wide()) return refuse_width();
                continue;
            }
            if (c != '\\') {
                const std::string_view rest = ahead(4);
                const std::size_t length = dov::utf8_sequence_length(rest);
                if (length == 0) return error("invalid UTF-8 in string");
                out.append(rest.substr(0, length));
                advance(length);
                continue;
            }
            advance(1);
            if (at_end()) break;
            const char escaped = peek();
            advance(1);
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
        std::string token;
        take_if(token, '-');
        if (take_if(token, '0')) {
        } else if (!digits(token)) {
            return error("invalid number");
        }
        bool integral = true;
        if (take_if(token, '.')) {
            integral = false;
            if (!digits(token)) return error("invalid number");
        }
        if (take_if(token, 'e') || take_if(token, 'E')) {
            integral = false;
            if (!take_if(token, '+')) take_if(token, '-');
            if (!digits(token)) return error("invalid number");
        }
        if (token.size() > kNumberLength) return error("number too long");
        const char* first = token.data();
        const char* last = token.data() + token.size();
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

    // The plain characters from the read position on, as far as the buffer holds them: ASCII
    // but the quotation mark, the backslash and the control characters, none of them a line
    // break.
    void take_plain_run(std::string& out) {
        std::size_t end = at_;
        while (end < buffer_.size()) {
            const auto c = static_cast<unsigned char>(buffer_[end]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
            ++end;
        }
        out.append(buffer_, at_, end - at_);
        column_ += end - at_;
        offset_ += end - at_;
        at_ = end;
    }

    bool take_if(std::string& token, char c) {
        if (!next_is(c)) return false;
        token += c;
        return true;
    }

    bool digits(std::string& token) {
        const std::size_t start = token.size();
        while (!at_end() && peek() >= '0' && peek() <= '9' && token.size() <= kNumberLength) {
            token += peek();
            advance(1);
        }
        return token.size() > start;
    }

    const TextPieces& pieces_;
    const EntryBounds& bounds_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false;
    std::optional<GeneralError> source_error_;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    std::uint64_t offset_ = 0;        // of the read position in the whole text
    std::uint64_t record_start_ = 0;  // the offset where the current record began
};

}  // namespace

void append_record_json(std::string& out, const nlohmann::ordered_json& record) {
    if (record.empty()) {
        out += "  {}";
        return;
    }
    out += "  {\n";
    bool first = true;
    for (const auto& [key, value] : record.items()) {
        if (!first) out += ",\n";
        first = false;
        out += "    ";
        append_string(out, key);
        out += ": ";
        append_value(out, value);
    }
    out += "\n  }";
}

std::string records_json(const std::vector<nlohmann::ordered_json>& records) {
    if (records.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r > 0) out += ",\n";
        append_record_json(out, records[r]);
    }
    return out + "\n]";
}

Result<void, EntryError> read_records_json(const TextPieces& pieces, const EntryBounds& bounds,
                                           const std::function<Status(const nlohmann::json&)>& take) {
    return EntryReader(pieces, bounds).read(take);
}

Result<void, EntryError> read_records_json(std::string_view text, const EntryBounds& bounds,
                                           const std::function<Status(const nlohmann::json&)>& take) {
    bool given = false;
    const TextPieces whole = [&]() -> Result<std::string_view> {
        return std::exchange(given, true) ? std::string_view() : text;
    };
    return read_records_json(whole, bounds, take);
}

}  // namespace orvane
