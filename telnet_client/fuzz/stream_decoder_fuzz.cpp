// The receive path's state machine: telnet framing, MCCP2 switching and inflation, UTF-8.
// Input: byte 0 picks the read size, byte 1 where a real zlib stream of the rest begins
// (so inflation is reached with valid data as well as garbage); the rest is the server's data.
#include "stream_decoder.hpp"

#include "platform/log.hpp"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c >= 0x80 && c < 0xC2) return false;
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size) {
    uLongf length = compressBound(size);
    std::vector<std::uint8_t> out(length);
    compress2(out.data(), &length, data, size, Z_BEST_SPEED);
    out.resize(length);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvane::log::get("telnet_client")->set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t read_size = 1 + data[0] % 64;
    const std::size_t split = std::min<std::size_t>(data[1], size - 2);
    std::vector<std::uint8_t> stream(data + 2, data + 2 + split);
    const auto tail = compress(data + 2 + split, size - 2 - split);
    const std::uint8_t start[] = {255, 250, 86, 255, 240};
    stream.insert(stream.end(), start, start + sizeof start);
    stream.insert(stream.end(), tail.begin(), tail.end());

    std::atomic<bool> compression{false};
    telnet::StreamDecoder decoder(compression);
    std::string text;
    for (std::size_t at = 0; at < stream.size(); at += read_size) {
        decoder.feed({stream.data() + at, std::min(read_size, stream.size() - at)});
        do {
            while (auto event = decoder.next(text)) {
                if (auto* s = std::get_if<telnet::Subnegotiation>(&*event)) {
                    if (s->payload.size() > telnet::IacParser::max_payload) std::abort();
                    if (s->option == telnet::TelnetOption::Compress2) compression = true;
                }
            }
            if (!valid_utf8(text)) std::abort();
            text.clear();
        } while (!decoder.drained());
    }
    return 0;
}
