#pragma once
// Turns the raw received text into styled text items and the display's cursor, erase, mode
// and cursor-report packets. Sequences it does not support are logged and dropped.
#include <utility>

#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "telnet_client/telnet_sender.hpp"
#include "vistra_richdisplay/display_item.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dov {

// The current SGR state.
struct AnsiStyle {
    std::string fg_code = "37";  // "30".."37"
    std::string bg_code = "30";  // looked up only while bg_set
    bool fg_bright = false;
    bool bg_bright = false;
    bool bg_set = false;
    bool underline = false;
    bool blink = false;
    bool active = false;  // false: items take the display's default colours, no attributes
    bool operator==(const AnsiStyle&) const = default;
};

// Applies one SGR parameter.
void apply_sgr_code(AnsiStyle& style, std::string_view code);
// Applies the parameters of one SGR sequence ("" is "0") in the order they stand; the
// sub-parameters of extended colours (38;5;n, 38;2;r;g;b, and 48 alike) are skipped.
void apply_sgr_params(AnsiStyle& style, std::string_view params);

struct SgrColor {
    vistra::Color color;
    std::uint8_t number;  // 1..8
    bool operator==(const SgrColor&) const = default;
};
// The colour of code "30".."37" (by fg_bright) or "40".."47" (by bg_bright); other codes
// give black, number 1.
SgrColor sgr_color(std::string_view code, bool fg_bright, bool bg_bright);

// A text item in the colours and attributes of `style`.
vistra::DisplayItem ansi_text_item(std::string text, const AnsiStyle& style);

class AnsiProcessor final : public ContentProcessor {
public:
    // Longest parameter text of a control sequence, and longest string content kept for the
    // log; longer sequences are dropped whole.
    static constexpr std::size_t kMaxEscapeLength = 64;

    // `ignore_list`: the parameter texts whose cursor moves and mode switches are dropped.
    // `template_key`: the server template that gives the chat prefixes and suffix ("" none).
    // `sender` answers cursor-position requests; without one the answers go nowhere.
    // `chat_switch` null: never any chat marks.
    AnsiProcessor(std::optional<std::vector<std::string>> ignore_list,
                  std::optional<telnet::TelnetSender> sender, std::string_view template_key,
                  ReadOnlyFlag chat_switch);

    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "ANSI Processor"; }

    const AnsiStyle& style() const { return style_; }

private:
    enum class State : std::uint8_t {
        Text,
        Escape,        // after ESC
        Designation,   // ESC and intermediate bytes, before the final byte
        Csi,           // after ESC [
        CsiOverflow,   // a control sequence longer than the buffer: dropped at its final byte
        String,        // OSC, DCS, SOS, PM or APC content, up to BEL or ESC backslash
        StringEscape,  // ESC inside a string
    };
    enum class StringKind : std::uint8_t { Osc, Dcs, Other };

    void on_text_byte(char byte);
    void keep_line_break(char byte);
    void on_escape_byte(char byte);
    void on_csi_byte(char byte, std::vector<MarkedPacket>& packets);
    void on_string_byte(char byte);
    void dispatch_csi(char final_byte, std::vector<MarkedPacket>& packets);
    void apply_sgr();
    bool ignored(const char* warning) const;
    // Each kind of sequence that is not understood is logged once per connection.
    void warn_once(std::string kind, const std::string& warning);
    void append_control(vistra::DisplayPacket packet, std::vector<MarkedPacket>& packets);
    void start_escape(std::vector<MarkedPacket>& packets);
    void end_string();
    void flush(std::vector<MarkedPacket>& packets);
    bool chat_on() const;
    vistra::CprCallback make_cpr_callback() const;

    std::string escape_;
    std::string text_;
    std::vector<std::string> chat_prefixes_;
    std::string chat_suffix_;
    std::string last_text_;
    std::optional<std::vector<std::string>> ignore_list_;
    AnsiStyle style_;
    std::optional<telnet::TelnetSender> sender_;
    ReadOnlyFlag chat_switch_;
    std::int64_t chat_mark_ = 0;
    State state_ = State::Text;
    StringKind string_kind_ = StringKind::Other;
    std::set<std::string> warned_;
};

// Queues `reply` on the connection from any thread without waiting for room; a failed send is
// logged.
void send_cursor_report(const telnet::TelnetSender& sender, std::string reply);

}  // namespace dov
