#pragma once
// Test peers' side of MCCP2: a zlib stream made piece by piece, as a server writes it.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace telnet::testing {

class Deflater {
public:
    Deflater() { deflateInit(&stream_, Z_BEST_SPEED); }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // `flush`: Z_SYNC_FLUSH for a piece the reader can inflate at once, Z_FINISH to end the stream.
    std::string deflate(const std::string& text, int flush = Z_SYNC_FLUSH) {
        std::string out;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = static_cast<uInt>(text.size());
        int code;
        do {
            unsigned char buffer[16384];
            stream_.next_out = buffer;
            stream_.avail_out = sizeof buffer;
            code = ::deflate(&stream_, flush);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream_.avail_out);
        } while (stream_.avail_out == 0 || (flush == Z_FINISH && code != Z_STREAM_END));
        return out;
    }

private:
    z_stream stream_{};
};

inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

}  // namespace telnet::testing
