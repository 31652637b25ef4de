#include "stream_decoder.hpp"

#include "platform/log.hpp"

#include <algorithm>
#include <cstring>

namespace telnet {

void IacParser::add_payload(std::uint8_t b) {
    if (payload_.size() < max_payload) payload_.push_back(b);
}

std::optional<TelnetEvent> IacParser::next(std::span<const std::uint8_t>& input, std::string& text) {
    std::size_t i = 0;
    const std::size_t n = input.size();
    auto finish = [&](TelnetEvent event) {
        input = input.subspan(i);
        state_ = State::data;
        return std::optional<TelnetEvent>(std::move(event));
    };
    while (i < n) {
        const std::uint8_t b = input[i];
        switch (state_) {
        case State::data: {
            const auto* run = input.data() + i;
            const auto* iac = static_cast<const std::uint8_t*>(std::memchr(run, IAC, n - i));
            const std::size_t length = iac ? static_cast<std::size_t>(iac - run) : n - i;
            utf8_.decode({run, length}, text);
            i += length;
            if (iac) {
                ++i;
                state_ = State::command;
            }
            continue;
        }
        case State::command:
            ++i;
            if (b == IAC) {  // an escaped data byte 255
                utf8_.decode_latin1(IAC, text);
                state_ = State::data;
                continue;
            }
            command_ = command_from_byte(b);
            switch (command_) {
            case TelnetCommand::SB:
                state_ = State::sub_option;
                break;
            case TelnetCommand::WILL:
            case TelnetCommand::WONT:
            case TelnetCommand::DO:
            case TelnetCommand::DONT:
            case TelnetCommand::SE:  // a stray SE takes the next byte as its option
                state_ = State::option;
                break;
            default:  // NOP, GA and the rest carry nothing for a text client
                state_ = State::data;
            }
            continue;
        case State::option:
            ++i;
            return finish(Negotiation{command_, b});
        case State::sub_option:
            ++i;
            sub_option_ = option_from_code(b);
            sub_code_ = b;
            payload_.clear();
            state_ = State::sub_data;
            continue;
        case State::sub_data: {
            const auto* run = input.data() + i;
            const auto* iac = static_cast<const std::uint8_t*>(std::memchr(run, IAC, n - i));
            const std::size_t length = iac ? static_cast<std::size_t>(iac - run) : n - i;
            const std::size_t room = max_payload - std::min(max_payload, payload_.size());
            payload_.insert(payload_.end(), run, run + std::min(length, room));
            i += length;
            if (iac) {
                ++i;
                state_ = State::sub_iac;
            }
            continue;
        }
        case State::sub_iac:
            ++i;
            if (b == SE) {
                Subnegotiation done{sub_option_, std::move(payload_), sub_code_};
                payload_.clear();
                return finish(std::move(done));
            }
            // IAC IAC is a payload byte 255; any other IAC pair loses its IAC.
            add_payload(b);
            state_ = State::sub_data;
            continue;
        }
    }
    input = input.subspan(n);
    return std::nullopt;
}

void StreamDecoder::inflate_more() {
    auto step = inflater_.inflate(raw_);
    raw_ = raw_.subspan(step.consumed);
    inflated_ = step.output;
    output_full_ = step.output.size() == Inflater::buffer_size;
    switch (step.status) {
    case Inflater::Status::ok:
        // No progress while input is left (cannot happen with a sane zlib): drop the rest.
        if (step.consumed == 0 && step.output.empty()) raw_ = {};
        break;
    case Inflater::Status::stream_end:
        orvane::log::get("telnet_client")->warn("解压结束！");
        inflater_.reset();
        inflating_ = false;
        output_full_ = false;
        compression_.store(false);
        break;
    case Inflater::Status::error:
        failure_ = inflater_.error_text();
        SPDLOG_LOGGER_ERROR(orvane::log::get("telnet_client"), "解压数据时出错 {}", *failure_);
        raw_ = {};
        output_full_ = false;
        break;
    }
}

std::optional<TelnetEvent> StreamDecoder::next(std::string& text) {
    for (;;) {
        if (!inflated_.empty()) {
            auto event = parser_.next(inflated_, text);
            if (event) return event;
            return std::nullopt;  // one inflated piece is one run of text
        }
        if (!inflating_ && compression_.load()) inflating_ = true;
        if (inflating_) {
            if (raw_.empty() && !output_full_) return std::nullopt;
            inflate_more();
            continue;
        }
        if (raw_.empty()) return std::nullopt;
        auto event = parser_.next(raw_, text);
        if (event) return event;
        return std::nullopt;
    }
}

}  // namespace telnet
