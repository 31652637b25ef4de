#pragma once
// Received bytes to text and telnet commands, inflating once the server has started MCCP2.
#include "inflater.hpp"
#include "telnet_client/telnet_option.hpp"
#include "utf8_decoder.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace telnet {

// WILL, WONT, DO, DONT, or SE outside a sub-negotiation, with the option byte as sent.
struct Negotiation {
    TelnetCommand command;
    std::uint8_t option;
    bool operator==(const Negotiation&) const = default;
};

struct Subnegotiation {
    TelnetOption option;
    std::vector<std::uint8_t> payload;
    std::uint8_t code = 0;  // the option byte as sent: options without a variant share Unknown
    bool operator==(const Subnegotiation&) const = default;
};

using TelnetEvent = std::variant<Negotiation, Subnegotiation>;

// The telnet framing alone: bytes in, text and events out.
class IacParser {
public:
    // Payload bytes beyond this are dropped; the sub-negotiation still ends at IAC SE.
    static constexpr std::size_t max_payload = 65536;

    // Consumes `input` from the front until an event completes (then `input` starts at the byte
    // after it) or `input` is used up. Text goes to `text` as valid UTF-8.
    std::optional<TelnetEvent> next(std::span<const std::uint8_t>& input, std::string& text);

private:
    enum class State { data, command, option, sub_option, sub_data, sub_iac };

    void add_payload(std::uint8_t b);

    State state_ = State::data;
    TelnetCommand command_ = TelnetCommand::UNKNOWN;
    TelnetOption sub_option_ = TelnetOption::Unknown;
    std::uint8_t sub_code_ = 0;
    std::vector<std::uint8_t> payload_;
    Utf8Decoder utf8_;
};

// The whole receive path of one connection. `compression` is set by the MCCP2 handler; the
// decoder inflates from the byte after the event during which it was set, and clears it when
// the compressed stream ends.
class StreamDecoder {
public:
    explicit StreamDecoder(std::atomic<bool>& compression) : compression_(compression) {}

    // The next chunk as read from the socket; it must stay alive until drained(). Once the
    // compressed stream has failed nothing more is taken: its bytes mean nothing any more.
    void feed(std::span<const std::uint8_t> chunk) {
        if (!failure_) raw_ = chunk;
    }

    // The next event, with the text before it appended to `text`; nullopt when a run of input
    // is used up (pass the text on then, and call again unless drained()).
    std::optional<TelnetEvent> next(std::string& text);
    bool drained() const { return raw_.empty() && inflated_.empty() && !output_full_; }
    bool inflating() const { return inflating_; }
    // zlib's account of a corrupt compressed stream (logged once when found); the connection
    // cannot go on after it.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void inflate_more();

    std::atomic<bool>& compression_;
    IacParser parser_;
    Inflater inflater_;
    std::span<const std::uint8_t> raw_;
    std::span<const std::uint8_t> inflated_;
    bool inflating_ = false;
    bool output_full_ = false;  // the last inflate filled the buffer: more may be held
    std::optional<std::string> failure_;
};

}  // namespace telnet
