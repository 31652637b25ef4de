#pragma once
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace telnet {

// A zlib stream (with its header) inflated piece by piece into one fixed output buffer.
class Inflater {
public:
    static constexpr std::size_t buffer_size = 131072;

    enum class Status { ok, stream_end, error };
    struct Step {
        std::size_t consumed = 0;
        std::span<const std::uint8_t> output;  // valid until the next call
        Status status = Status::ok;
    };

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // One inflate call with sync flush. Call again while input is left or the output came back
    // full: zlib may hold more output than one buffer takes.
    Step inflate(std::span<const std::uint8_t> input);
    // Back to the start of a new stream.
    void reset();
    std::string error_text() const;

private:
    z_stream stream_{};
    std::unique_ptr<std::uint8_t[]> output_;
    int last_code_ = Z_OK;
};

}  // namespace telnet
