#include "inflater.hpp"

namespace telnet {

Inflater::Inflater() : output_(std::make_unique<std::uint8_t[]>(buffer_size)) { inflateInit(&stream_); }

Inflater::~Inflater() { inflateEnd(&stream_); }

void Inflater::reset() {
    inflateReset(&stream_);
    last_code_ = Z_OK;
}

Inflater::Step Inflater::inflate(std::span<const std::uint8_t> input) {
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(input.size());
    stream_.next_out = output_.get();
    stream_.avail_out = static_cast<uInt>(buffer_size);
    last_code_ = ::inflate(&stream_, Z_SYNC_FLUSH);
    Step step;
    step.consumed = input.size() - stream_.avail_in;
    step.output = {output_.get(), buffer_size - stream_.avail_out};
    switch (last_code_) {
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible: needs more input
        step.status = Status::ok;
        break;
    case Z_STREAM_END:
        step.status = Status::stream_end;
        break;
    default:
        step.status = Status::error;
    }
    return step;
}

std::string Inflater::error_text() const {
    if (stream_.msg) return stream_.msg;
    return "zlib " + std::to_string(last_code_);
}

}  // namespace telnet
