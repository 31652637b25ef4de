#include "utf8_decoder.hpp"

namespace telnet {

namespace {
constexpr char replacement[] = "\xEF\xBF\xBD";
}

void Utf8Decoder::begin(std::uint8_t lead, std::string& out) {
    // Ranges exclude overlong forms, surrogates and code points above U+10FFFF.
    std::uint8_t missing = 0, lowest = 0x80, highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        missing = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        missing = 2;
        if (lead == 0xE0) lowest = 0xA0;
        if (lead == 0xED) highest = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        missing = 3;
        if (lead == 0xF0) lowest = 0x90;
        if (lead == 0xF4) highest = 0x8F;
    } else {
        out += replacement;
        return;
    }
    partial_[0] = static_cast<char>(lead);
    held_ = 1;
    missing_ = missing;
    lowest_ = lowest;
    highest_ = highest;
}

void Utf8Decoder::decode(std::span<const std::uint8_t> bytes, std::string& out) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        if (held_ == 0) {
            const std::size_t start = i;
            while (i < n && bytes[i] < 0x80) ++i;
            out.append(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
            if (i == n) break;
            begin(bytes[i++], out);
            continue;
        }
        const std::uint8_t b = bytes[i];
        if (b < lowest_ || b > highest_) {
            // The byte does not continue the character: the held part is lost, b starts afresh.
            out += replacement;
            held_ = 0;
            continue;
        }
        partial_[held_++] = static_cast<char>(b);
        lowest_ = 0x80;
        highest_ = 0xBF;
        ++i;
        if (--missing_ == 0) {
            out.append(partial_.data(), held_);
            held_ = 0;
        }
    }
}

void Utf8Decoder::decode_latin1(std::uint8_t byte, std::string& out) {
    if (held_ > 0) {
        out += replacement;
        held_ = 0;
    }
    if (byte < 0x80) {
        out += static_cast<char>(byte);
        return;
    }
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace telnet
