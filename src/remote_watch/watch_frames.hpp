#pragma once
// The binary frames exchanged with the watch server: one kind byte, then the payload. Output
// of a tab goes out deflated; everything else small goes out as it is.
#include "dov_azu_support/remote_types.hpp"
#include "platform/result.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

using WatchBytes = std::vector<std::uint8_t>;

enum class WatchFrameKind : std::uint8_t {
    Control = 2,   // in: a deflated command for a tab
    Visible = 3,   // out: a tab's output, deflated
    Greeting = 4,  // out: the encrypted greeting
    Status = 7,
    TabList = 9,  // in: the watcher asks for the tabs
    Tabs = 10,
    AddTab = 11,
    DelTab = 12,
};

WatchBytes make_watch_frame(WatchFrameKind kind, std::span<const std::uint8_t> payload);

// Raw deflate at level 1; one per sender, its buffers reused for every payload.
class WatchCompressor {
public:
    WatchCompressor();
    ~WatchCompressor();
    WatchCompressor(const WatchCompressor&) = delete;
    WatchCompressor& operator=(const WatchCompressor&) = delete;

    // One finished raw-deflate stream of `text`; the bytes stay valid until the next call.
    Result<std::span<const std::uint8_t>> compress_watch_payload(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Inflates a watcher's command into a buffer of 262,144 bytes; a longer text is cut there.
class WatchInflater {
public:
    WatchInflater();
    ~WatchInflater();
    WatchInflater(const WatchInflater&) = delete;
    WatchInflater& operator=(const WatchInflater&) = delete;

    struct Failure {
        bool no_progress = false;  // nothing came out at all
        std::string message;
    };
    // The inflated text, valid until the next call; also what came out of a cut stream.
    Result<std::string_view, Failure> inflate(std::span<const std::uint8_t> stream);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The frame that mirrors one payload; fails only when deflating fails.
Result<WatchBytes> remote_data_frame(const dov::RemoteData& data, WatchCompressor& compressor);

// The watcher's malformed commands within one session: the first of each kind is logged as an
// error with its cause, the others are only counted, and the counts are logged at the end.
class MalformedCommands {
public:
    enum class Kind : std::uint8_t { NoOutput, Inflate, Reading };
    void report(Kind kind, std::string_view cause);
    std::uint64_t count(Kind kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    // One line for each kind seen more than once.
    void log_counts() const;

private:
    std::array<std::uint64_t, 3> counts_{};
};

// A binary frame from the server: asks for the tab list, or carries a command that goes to
// the tabs as RemoteControl. Everything else is passed over.
void handle_watch_binary(std::span<const std::uint8_t> frame, WatchInflater& inflater, MalformedCommands& malformed);

}  // namespace orvane
