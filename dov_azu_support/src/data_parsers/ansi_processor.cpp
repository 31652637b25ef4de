#include "dov_azu_support/data_parsers/ansi_processor.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "dov_azu_support/server_template.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"
#include "platform/runtime.hpp"
#include "utf8_check.hpp"

namespace dov {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

const std::shared_ptr<orvane::log::Logger>& logger() {
    static const auto log = orvane::log::get("dov_azu_support::data_parsers::ansi_processor");
    return log;
}

// Bytes outside printable ASCII as \xNN, so a log record stays one readable line.
std::string printable(std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return out;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal number as the server wrote it, saturated at the largest value: a server's number is
// never wrapped or taken for a missing one.
std::optional<std::uint64_t> saturating_number(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (top - digit) / 10) return top;
        value = value * 10 + digit;
    }
    return value;
}

// Cursor counts: 1 when empty or not a number; 0 stays 0.
std::uint64_t count_param(std::string_view text) { return saturating_number(text).value_or(1); }

// Erase modes: 0 when empty or not an 8-bit number.
std::uint8_t erase_param(std::string_view text) {
    return parse_unsigned<std::uint8_t>(text).value_or(0);
}

vistra::packet::CursorPosition cursor_position(std::string_view params) {
    const auto semicolon = params.find(';');
    const auto row = params.substr(0, semicolon);
    const auto column = semicolon == std::string_view::npos ? std::string_view{}
                                                             : params.substr(semicolon + 1);
    const auto piece = [](std::string_view text) {
        return saturating_number(text.substr(0, text.find(';'))).value_or(1);
    };
    return {piece(row), piece(column)};
}

bool kept_control(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == static_cast<unsigned char>(kEsc); }

// Most text is printable ASCII and line breaks: it needs neither cleaning nor a UTF-8 check.
bool is_shown_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return (c >= 0x20 && c < 0x80) || kept_control(c); });
}

bool is_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool is_csi_byte(unsigned char c) { return c >= 0x20 && c <= 0x7e; }
// Servers wrap long output inside sequences ("ESC CR LF [1;31m"): the sequence goes on, and, as on
// a terminal, the line break still breaks the line; other controls there are dropped.
bool is_control_inside_sequence(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The parameters of one SGR sequence in the order they stand, read in place: a colour change
// costs no allocation.
class SgrCodes {
public:
    explicit SgrCodes(std::string_view params) : rest_(params) {}
    bool done() const { return done_; }
    std::string_view peek() const { return rest_.substr(0, rest_.find(';')); }
    std::string_view next() {
        const auto code = peek();
        if (code.size() == rest_.size()) {
            done_ = true;
        } else {
            rest_.remove_prefix(code.size() + 1);
        }
        return code;
    }
    void skip(std::size_t count) {
        for (; count > 0 && !done_; --count) next();
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

}  // namespace

void apply_sgr_code(AnsiStyle& style, std::string_view code) {
    style.active = true;
    if (code == "0") {
        style = AnsiStyle{};
    } else if (code == "1" || code == "01") {
        // Bold brightens the foreground wherever it stands among the colours.
        style.fg_bright = true;
    } else if (code == "2" || code == "02") {
        style.fg_bright = false;
    } else if (code == "4" || code == "04") {
        style.underline = true;
    } else if (code == "5" || code == "05") {
        style.blink = true;
    } else if (code.size() == 2 && code[0] == '3' && code[1] >= '0' && code[1] <= '7') {
        style.fg_code = code;
    } else if (code.size() == 2 && code[0] == '4' && code[1] >= '0' && code[1] <= '7') {
        style.bg_code = code;
        style.bg_set = code != "40";
    } else if (code == "10") {
        style.active = false;
    }
}

void apply_sgr_params(AnsiStyle& style, std::string_view params) {
    if (params.empty()) params = "0";
    SgrCodes codes(params);
    while (!codes.done()) {
        const auto code = codes.next();
        if ((code == "38" || code == "48") && !codes.done()) {
            // Extended colours are not drawn, but their numbers must not act as attributes.
            style.active = true;
            const auto kind = codes.peek();
            if (kind == "5") {
                codes.skip(2);
            } else if (kind == "2") {
                codes.skip(4);
            }
            continue;
        }
        apply_sgr_code(style, code);
    }
}

SgrColor sgr_color(std::string_view code, bool fg_bright, bool bg_bright) {
    struct Entry {
        vistra::Color normal, bright;
    };
    static constexpr std::array<Entry, 8> fg = {{{56, 0x7F7F7F00},
                                                 {0xC0000000, 88},
                                                 {0x00C00000, 63},
                                                 {0xC0C00000, 95},
                                                 {0x0000C000, 216},
                                                 {0xC000C000, 248},
                                                 {0x00C0C000, 223},
                                                 {0xC0C0C000, 255}}};
    static constexpr std::array<Entry, 8> bg = {{{56, 0x7F7F7F00},
                                                 {0x80000000, 0xC0000000},
                                                 {0x00800000, 0x00C00000},
                                                 {0x80800000, 0xC0C00000},
                                                 {0x00008000, 0x0000C000},
                                                 {0x80008000, 0xC000C000},
                                                 {0x00808000, 0x00C0C000},
                                                 {0xC0C0C000, 255}}};
    if (code.size() != 2 || (code[0] != '3' && code[0] != '4') || code[1] < '0' || code[1] > '7') {
        return {vistra::black_index, 1};
    }
    const auto index = static_cast<std::size_t>(code[1] - '0');
    const bool is_fg = code[0] == '3';
    const Entry& entry = is_fg ? fg[index] : bg[index];
    const bool bright = is_fg ? fg_bright : bg_bright;
    return {bright ? entry.bright : entry.normal, static_cast<std::uint8_t>(index + 1)};
}

vistra::DisplayItem ansi_text_item(std::string text, const AnsiStyle& style) {
    auto item = vistra::new_text_item(std::move(text));
    if (!style.active) return item;
    const auto fg = sgr_color(style.fg_code, style.fg_bright, style.bg_bright);
    item.fg_color = fg.color;
    item.custom_color = true;
    item.ansi_fg = fg.number;
    item.bold = style.fg_bright;
    if (style.bg_set) {
        const auto bg = sgr_color(style.bg_code, style.fg_bright, style.bg_bright);
        item.bg_color = bg.color;
        item.ansi_bg = bg.number;
    }
    item.blink = style.blink;
    item.underline = style.underline;
    return item;
}

void send_cursor_report(const telnet::TelnetSender& sender, std::string reply) {
    auto send = [](telnet::TelnetSender sender, telnet::Bytes bytes) -> boost::asio::awaitable<void> {
        const auto sent = co_await telnet::send_bytes(sender, std::move(bytes));
        if (!sent) {
            SPDLOG_LOGGER_ERROR(logger(), "向服务器报告光标位置时出错: {}", sent.error().message);
        }
    };
    // The display must not wait for room on the connection, so the send runs on the runtime.
    boost::asio::co_spawn(orvane::runtime().executor(),
                          send(sender, telnet::Bytes(reply.begin(), reply.end())),
                          boost::asio::detached);
}

AnsiProcessor::AnsiProcessor(std::optional<std::vector<std::string>> ignore_list,
                             std::optional<telnet::TelnetSender> sender,
                             std::string_view template_key, ReadOnlyFlag chat_switch)
    : ignore_list_(std::move(ignore_list)),
      sender_(std::move(sender)),
      chat_switch_(std::move(chat_switch)) {
    if (template_key.empty()) return;
    if (auto found = find_server_template(template_key)) {
        for (auto& prefix : found->chat_prefix.value_or(std::vector<std::string>{})) {
            // An empty prefix would make every line a chat line.
            if (!prefix.empty()) chat_prefixes_.push_back(std::move(prefix));
        }
        chat_suffix_ = found->chat_suffix.value_or("");
    }
}

void AnsiProcessor::process(std::string_view chunk, std::vector<MarkedPacket>& packets) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (state_ == State::Text) {
            const auto esc = chunk.find(kEsc, i);
            text_.append(chunk.substr(i, esc == std::string_view::npos ? esc : esc - i));
            if (esc == std::string_view::npos) break;
            i = esc;
        }
        const char byte = chunk[i];
        if (byte == kEsc && state_ == State::String) {
            state_ = State::StringEscape;
            continue;
        }
        if (byte == kEsc) {
            start_escape(packets);
            continue;
        }
        switch (state_) {
            case State::Text: on_text_byte(byte); break;
            case State::Escape:
            case State::Designation: on_escape_byte(byte); break;
            case State::Csi:
            case State::CsiOverflow: on_csi_byte(byte, packets); break;
            case State::String: on_string_byte(byte); break;
            case State::StringEscape:
                if (byte == '\\') {
                    end_string();
                } else {
                    // The string was cut short by a new sequence.
                    end_string();
                    start_escape(packets);
                    on_escape_byte(byte);
                }
                break;
        }
    }
    if (!text_.empty()) flush(packets);
}

void AnsiProcessor::start_escape(std::vector<MarkedPacket>& packets) {
    if (!text_.empty()) flush(packets);
    escape_.clear();
    state_ = State::Escape;
}

void AnsiProcessor::on_text_byte(char byte) { text_ += byte; }

void AnsiProcessor::keep_line_break(char byte) {
    if (byte == '\r' || byte == '\n') text_ += byte;
}

void AnsiProcessor::on_escape_byte(char byte) {
    const auto c = static_cast<unsigned char>(byte);
    if (is_control_inside_sequence(c)) return keep_line_break(byte);
    if (is_intermediate(c)) {
        // Character-set designations and their kin: ESC, intermediates, one final byte.
        state_ = State::Designation;
        return;
    }
    const bool ends_escape = c >= 0x30 && c <= 0x7e;
    if (state_ == State::Designation || !ends_escape) {
        // A designation is dropped at its final byte; a non-ASCII byte breaks the escape off and
        // is text.
        state_ = State::Text;
        if (!ends_escape) on_text_byte(byte);
        return;
    }
    state_ = State::String;
    switch (byte) {
        case '[': state_ = State::Csi; return;
        case ']': string_kind_ = StringKind::Osc; return;
        case 'P': string_kind_ = StringKind::Dcs; return;
        case 'X':
        case '^':
        case '_': string_kind_ = StringKind::Other; return;
        case '\\':  // a string terminator with no string
            warn_once(std::string("ESC ") + byte, fmt::format("未识别的转义序列：ESC \"{}\"", printable(escape_)));
            state_ = State::Text;
            return;
        default:
            warn_once(std::string("ESC ") + byte, fmt::format("不支持的转义序列：ESC {}", printable(std::string_view(&byte, 1))));
            state_ = State::Text;
            return;
    }
}

void AnsiProcessor::on_csi_byte(char byte, std::vector<MarkedPacket>& packets) {
    const auto c = static_cast<unsigned char>(byte);
    if (is_control_inside_sequence(c)) return keep_line_break(byte);
    if (!is_csi_byte(c)) {
        // Not part of any control sequence: the sequence is broken off, the byte is text.
        state_ = State::Text;
        escape_.clear();
        on_text_byte(byte);
        return;
    }
    if (!is_final(c)) {
        if (escape_.size() < kMaxEscapeLength) {
            escape_ += byte;
        } else {
            state_ = State::CsiOverflow;
        }
        return;
    }
    if (state_ == State::CsiOverflow) {
        warn_once(std::string("CSI ") + byte, fmt::format("不支持的CSI序列: ESC[{}{}", printable(escape_), byte));
    } else {
        dispatch_csi(byte, packets);
    }
    state_ = State::Text;
    escape_.clear();
}

void AnsiProcessor::on_string_byte(char byte) {
    if (byte == kBel) {
        end_string();
        return;
    }
    // No title or device string holds a line break: an unterminated one ends with its line, and
    // the lines after it are text.
    if (byte == '\r' || byte == '\n') {
        end_string();
        keep_line_break(byte);
        return;
    }
    if (escape_.size() < kMaxEscapeLength) escape_ += byte;
}

void AnsiProcessor::end_string() {
    if (string_kind_ == StringKind::Dcs) logger()->warn("未支持的DCS指令：{}", printable(escape_));
    escape_.clear();
    state_ = State::Text;
}

bool AnsiProcessor::ignored(const char* warning) const {
    if (!ignore_list_ || std::find(ignore_list_->begin(), ignore_list_->end(), escape_) == ignore_list_->end()) {
        return false;
    }
    logger()->warn("{}", warning);
    return true;
}

void AnsiProcessor::append_control(vistra::DisplayPacket packet, std::vector<MarkedPacket>& packets) {
    packets.push_back(MarkedPacket{std::move(packet), 0});
}

void AnsiProcessor::dispatch_csi(char final_byte, std::vector<MarkedPacket>& packets) {
    namespace pk = vistra::packet;
    const std::string_view params = escape_;
    switch (final_byte) {
        case 'A':
            if (!ignored("忽略光标上移操作！")) append_control(pk::CursorUp{count_param(params)}, packets);
            return;
        case 'B':
            if (!ignored("忽略光标下移操作！")) append_control(pk::CursorDown{count_param(params)}, packets);
            return;
        case 'C':
            if (!ignored("忽略光标前移操作！")) append_control(pk::CursorForward{count_param(params)}, packets);
            return;
        case 'D':
            if (!ignored("忽略光标后移操作！")) append_control(pk::CursorBack{count_param(params)}, packets);
            return;
        case 'H': append_control(cursor_position(params), packets); return;
        case 'J': append_control(pk::EraseDisplay{erase_param(params)}, packets); return;
        case 'K': append_control(pk::EraseLine{erase_param(params)}, packets); return;
        case 'h':
            if (!ignored("忽略显示光标操作！")) append_control(pk::SetMode{escape_, true}, packets);
            return;
        case 'l':
            if (!ignored("忽略关闭光标操作！")) append_control(pk::SetMode{escape_, false}, packets);
            return;
        case 'm': apply_sgr(); return;
        case 'n': append_control(pk::ReportCursorPosition{make_cpr_callback()}, packets); return;
        case 'z':
            // The MXP mode sequence travels on inside the text, for the MXP processor, which
            // consumes it; only a line-mode number is one.
            if (escape_.empty() || escape_.size() > 2 || !saturating_number(escape_)) break;
            text_ += "\x1b[";
            text_ += escape_;
            text_ += 'z';
            return;
        default: break;
    }
    warn_once(std::string("CSI ") + final_byte, fmt::format("不支持的CSI序列: ESC[{}{}", printable(escape_), final_byte));
}

void AnsiProcessor::warn_once(std::string kind, const std::string& warning) {
    if (warned_.insert(std::move(kind)).second) logger()->warn("{}", warning);
}

void AnsiProcessor::apply_sgr() {
    if (escape_.empty()) escape_ = "0";
    apply_sgr_params(style_, escape_);
    if (chat_on() && !chat_suffix_.empty()) {
        const std::string closing = last_text_ + "\x1b[" + escape_;
        if (closing.ends_with(chat_suffix_)) chat_mark_ = 0;
    }
}

bool AnsiProcessor::chat_on() const {
    return chat_switch_ && chat_switch_->load(std::memory_order_relaxed);
}

void AnsiProcessor::flush(std::vector<MarkedPacket>& packets) {
    // Telnet's CR NUL is a carriage return, and no other control byte but TAB and LF is shown
    // (ESC here starts an MXP mode sequence, which the MXP processor consumes).
    if (!is_shown_ascii(text_)) {
        std::erase_if(text_, [](unsigned char c) { return c < 0x20 && !kept_control(c); });
        if (!is_valid_utf8(text_)) text_ = utf8_lossy(text_);
    }
    if (text_.empty()) return;
    std::string text = std::move(text_);
    text_.clear();
    if (!chat_on()) {
        chat_mark_ = 0;
    } else {
        const bool opens_chat = std::any_of(chat_prefixes_.begin(), chat_prefixes_.end(),
                                            [&](const std::string& prefix) { return text.starts_with(prefix); });
        if (opens_chat) chat_mark_ = orvane::next_id();
    }
    // Only a chat suffix looks back at the text before a colour change.
    if (!chat_suffix_.empty()) last_text_ = text;
    packets.push_back(MarkedPacket{vistra::data_packet(ansi_text_item(std::move(text), style_)), chat_mark_});
}

vistra::CprCallback AnsiProcessor::make_cpr_callback() const {
    return vistra::CprCallback([sender = sender_](std::string reply) {
        if (sender) send_cursor_report(*sender, std::move(reply));
    });
}

}  // namespace dov
