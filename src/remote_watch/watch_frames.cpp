#include "remote_watch/watch_frames.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/overloaded.hpp"

#include <zlib.h>

#include <charconv>

namespace orvane {
namespace {

constexpr std::size_t work_buffer_size = 256 * 1024;
constexpr std::size_t inflate_buffer_size = 262'144;

auto& frames_log() { return *log::get("orvane::remote_data"); }

std::string zlib_error(const z_stream& stream, int code) {
    return stream.msg ? stream.msg : zError(code);
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::uint64_t> decimal_tab_id(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

void forward_command(std::span<const std::uint8_t> stream, WatchInflater& inflater, MalformedCommands& malformed) {
    if (!dov::control_channel()) return;
    auto text = inflater.inflate(stream);
    if (!text) {
        malformed.report(text.error().no_progress ? MalformedCommands::Kind::NoOutput : MalformedCommands::Kind::Inflate,
                         text.error().message);
        return;
    }
    auto command = dov::read_remote_control_data(*text);
    if (!command) {
        malformed.report(MalformedCommands::Kind::Reading, command.error().message);
        return;
    }
    const auto tab_id = decimal_tab_id(command->tid);
    if (!tab_id) return;
    (void)dov::send_control_message(dov::control::RemoteControl{*tab_id, std::move(command->c)});
}

// What the first of each kind logs, and what the count at the end names.
constexpr std::array<std::string_view, 3> malformed_texts = {"解压缩出错", "解压缩观察者的控制消息出错",
                                                              "反序列化观察者的控制消息时出错"};

}  // namespace

WatchBytes make_watch_frame(WatchFrameKind kind, std::span<const std::uint8_t> payload) {
    WatchBytes frame;
    frame.reserve(payload.size() + 1);
    frame.push_back(static_cast<std::uint8_t>(kind));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

struct WatchCompressor::State {
    z_stream stream{};
    int init = Z_OK;
    std::vector<std::uint8_t> work = std::vector<std::uint8_t>(work_buffer_size);
    std::vector<std::uint8_t> output;
};

WatchCompressor::WatchCompressor() : state_(std::make_unique<State>()) {
    state_->init = deflateInit2(&state_->stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
}

WatchCompressor::~WatchCompressor() {
    if (state_->init == Z_OK) deflateEnd(&state_->stream);
}

Result<std::span<const std::uint8_t>> WatchCompressor::compress_watch_payload(std::string_view text) {
    z_stream& stream = state_->stream;
    if (state_->init != Z_OK) return fail(zlib_error(stream, state_->init));
    if (const int reset = deflateReset(&stream); reset != Z_OK) return fail(zlib_error(stream, reset));
    state_->output.clear();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        stream.next_out = state_->work.data();
        stream.avail_out = static_cast<uInt>(state_->work.size());
        code = deflate(&stream, Z_FINISH);
        if (code != Z_OK && code != Z_STREAM_END) return fail(zlib_error(stream, code));
        state_->output.insert(state_->output.end(), state_->work.data(), stream.next_out);
    }
    return std::span<const std::uint8_t>(state_->output);
}

struct WatchInflater::State {
    z_stream stream{};
    int init = Z_OK;
    std::vector<char> output = std::vector<char>(inflate_buffer_size);
};

WatchInflater::WatchInflater() : state_(std::make_unique<State>()) {
    state_->init = inflateInit2(&state_->stream, -MAX_WBITS);
}

WatchInflater::~WatchInflater() {
    if (state_->init == Z_OK) inflateEnd(&state_->stream);
}

Result<std::string_view, WatchInflater::Failure> WatchInflater::inflate(std::span<const std::uint8_t> stream_bytes) {
    z_stream& stream = state_->stream;
    if (state_->init != Z_OK) return fail(Failure{false, zlib_error(stream, state_->init)});
    if (const int reset = inflateReset(&stream); reset != Z_OK)
        return fail(Failure{false, zlib_error(stream, reset)});
    stream.next_in = const_cast<Bytef*>(stream_bytes.data());
    stream.avail_in = static_cast<uInt>(stream_bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(state_->output.data());
    stream.avail_out = static_cast<uInt>(state_->output.size());
    const int code = ::inflate(&stream, Z_FINISH);
    const std::size_t produced = state_->output.size() - stream.avail_out;
    // A full buffer or a cut stream still hands on what came out; the reader then refuses it.
    if (code == Z_BUF_ERROR && produced == 0) return fail(Failure{true, "BufError"});
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
        return fail(Failure{false, zlib_error(stream, code)});
    return std::string_view(state_->output.data(), produced);
}

Result<WatchBytes> remote_data_frame(const dov::RemoteData& data, WatchCompressor& compressor) {
    auto framed = [](WatchFrameKind kind, std::string_view json) -> Result<WatchBytes> {
        return make_watch_frame(kind, text_bytes(json));
    };
    return std::visit(
        Overloaded{
            [&](const dov::remote::Visible& v) -> Result<WatchBytes> {
                const std::string json = dov::visible_data_json(v.data);
                auto packed = compressor.compress_watch_payload(json);
                if (!packed) return fail(packed.error());
                return make_watch_frame(WatchFrameKind::Visible, *packed);
            },
            [&](const dov::remote::Status& s) { return framed(WatchFrameKind::Status, dov::status_json(s.status)); },
            [&](const dov::remote::Tabs& t) { return framed(WatchFrameKind::Tabs, dov::tabs_json(t.tabs)); },
            [&](const dov::remote::AddTab& t) {
                return framed(WatchFrameKind::AddTab, dov::remote_tab_data_json(t.tab));
            },
            [&](const dov::remote::DelTab& t) {
                return framed(WatchFrameKind::DelTab, dov::remote_tab_data_json(t.tab));
            },
        },
        data);
}

void MalformedCommands::report(Kind kind, std::string_view cause) {
    const auto index = static_cast<std::size_t>(kind);
    if (counts_[index]++ == 0) frames_log().error("{} {}", malformed_texts[index], cause);
}

void MalformedCommands::log_counts() const {
    for (std::size_t index = 0; index < counts_.size(); ++index) {
        if (counts_[index] > 1) {
            frames_log().warn("本次会话{}共 {} 次，只记录了第一次", malformed_texts[index], counts_[index]);
        }
    }
}

void handle_watch_binary(std::span<const std::uint8_t> frame, WatchInflater& inflater, MalformedCommands& malformed) {
    if (frame.empty()) return;
    switch (static_cast<WatchFrameKind>(frame[0])) {
        case WatchFrameKind::TabList:
            if (dov::ui_channel_exists()) dov::send_ui_message(dov::ui::SendTabListToWatcher{});
            return;
        case WatchFrameKind::Control: forward_command(frame.subspan(1), inflater, malformed); return;
        default: return;
    }
}

}  // namespace orvane
